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

#include "cred_tool/value_input.h"
#include "credentials/credential_file.h"

namespace kolvadex::cred_tool {

struct Streams {
  std::ostream& out;
  std::ostream& err;
};

int Encrypt(ValueReader& reader, const Streams& io);
int Decrypt(ValueReader& reader, const Streams& io);
int Write(ValueReader& reader, const std::string& path, bool force, const Streams& io);
int Set(ValueReader& reader, const std::string& path, credentials::CredentialKey key,
        const Streams& io);
int Show(const std::string& path, bool reveal, const Streams& io);
int Check(const std::string& path, const Streams& io);

}  // namespace kolvadex::cred_tool

#endif  // KOLVADEX_CRED_TOOL_COMMANDS_H_
