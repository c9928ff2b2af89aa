// The state of one run: what the command line, the credential file and the
// statement file gave, passed from stage to stage by the driver.
#ifndef KOLVADEX_RUN_RUN_STATE_H_
#define KOLVADEX_RUN_RUN_STATE_H_

#include <optional>
#include <string>

#include "common/secret.h"
#include "statement/guards.h"
#include "statement/substitution.h"

namespace kolvadex {

// The parameters' list and its limit belong to the substitution.
using statement::ParameterList;

struct RunState {
  std::string section_name;     // argument 1: section of the statement file
  std::string credential_file;  // argument 2
  bool trace = false;           // "/D" or "/d"
  ParameterList parameters;     // arguments 3 and later, the trace switch left out

  // The connection values, all secret: a service may carry a password, and a
  // record that answers every key gives all four the password.
  Secret database_name;    // credential key NET8: the service
  Secret user_name;        // LOGIN
  Secret password;         // PASS
  Secret database_system;  // DB_SYSTEM: chooses the backend and the statement file

  std::string statement_text;
  std::optional<statement::RowRange> expected_rows;  // ROWS of the section
  int timeout_seconds = 0;                           // TIMEOUT of the section; 0: none
  bool rehearsal = false;                            // KOLVADEX_DRY_RUN=1: roll back at the end
  std::string run_key;  // KOLVADEX_RUN_KEY: applied at most once, noted in the journal; empty: none
};

// The application schema every session switches to.
inline constexpr const char* kApplicationSchema = "RARAZOVE";

}  // namespace kolvadex

#endif  // KOLVADEX_RUN_RUN_STATE_H_
