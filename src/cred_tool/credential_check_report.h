// How kolvadex-cred shows what it finds in a credential file: record fields,
// line numbers, the problems of CheckCredentialFile, and the note on a
// PostgreSQL service that leaves its TLS mode to libpq. Forming texts only;
// nothing here prints, and nothing fails.
#ifndef KOLVADEX_CRED_TOOL_CREDENTIAL_CHECK_REPORT_H_
#define KOLVADEX_CRED_TOOL_CREDENTIAL_CHECK_REPORT_H_

#include <string>
#include <string_view>

#include "common/diagnostic.h"
#include "cred_tool/credential_check.h"
#include "credentials/credential_file.h"

namespace kolvadex::cred_tool {

// A field of a record as it can be shown: a field runs to its line's end at
// most, never over it (a header "K;;" has the section ";").
std::string Field(std::string_view text);

// The record's lines, "3-4".
std::string Lines(const credentials::CredentialRecord& record);

// Why a record answers every request, in words.
std::string CatchAllReason(const credentials::CatchAll& why);

// "`subject` ist kein Hex-Text aus ganzen Gruppen zu 16 Ziffern": the line for
// a value or an input that is not cipher text.
std::string NotHexText(std::string_view subject);

// `problem` in the file `path` as a Diagnostic (common/diagnostic.h): the
// record's lines ("3-4") for a record that answers every key, the line of the
// value for a value, no line for a key no record answers.
Diagnostic<CredentialProblem::Kind> Diagnose(const std::string& path,
                                             const CredentialProblem& problem);

// One line of the check report for `problem` in the file `path`:
// Format(Diagnose()).
std::string DescribeProblem(const std::string& path, const CredentialProblem& problem);

// Whether a PostgreSQL service names a host reached over TCP (not a Unix
// socket folder) and leaves sslmode to libpq's "prefer": no certificate check
// and a silent fallback to plain text.
bool TcpServiceWithoutSslmode(std::string_view service);

}  // namespace kolvadex::cred_tool

#endif  // KOLVADEX_CRED_TOOL_CREDENTIAL_CHECK_REPORT_H_
