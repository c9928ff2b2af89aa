// The commands of kolvadex-cred, each once its command line is known to be
// right (cred_tool.h lists them and what they do).
//
// Each returns the exit status (kCredExitOk, or kCredExitFailed for check
// when it found problems) and throws Failure (cred_tool/failure.h) when the command
// fails; then no file has changed. Results go to `out`, warnings after a
// change (the problems of the file written) to `err`.
#ifndef KOLVADEX_CRED_TOOL_COMMANDS_H_
#define KOLVADEX_CRED_TOOL_COMMANDS_H_

#include <ostream>
#include <string>

#include "cred_tool/exit_status.h"
#include "cred_tool/value_input.h"
#include "credentials/credential_file.h"

namespace kolvadex::cred_tool {

struct Streams {
  std::ostream& out;
  std::ostream& err;
};

CredExitStatus Encrypt(ValueReader& reader, const Streams& io);
CredExitStatus Decrypt(ValueReader& reader, const Streams& io);
CredExitStatus Write(ValueReader& reader, const std::string& path, bool force, const Streams& io);
CredExitStatus Set(ValueReader& reader, const std::string& path, credentials::CredentialKey key,
                   const Streams& io);
CredExitStatus Show(const std::string& path, bool reveal, const Streams& io);
CredExitStatus Check(const std::string& path, const Streams& io);

}  // namespace kolvadex::cred_tool

#endif  // KOLVADEX_CRED_TOOL_COMMANDS_H_
