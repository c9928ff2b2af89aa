// How the parts of kolvadex-cred end a command that fails: each throws a
// Failure with the one line the tool prints on standard error (without the
// program name and the line feed); the command line turns it into status 1.
#ifndef KOLVADEX_CRED_TOOL_FAILURE_H_
#define KOLVADEX_CRED_TOOL_FAILURE_H_

#include <string>
#include <string_view>

namespace kolvadex::cred_tool {

// The name every line of the tool on standard error begins with.
inline constexpr std::string_view kProgram = "kolvadex-cred";

struct Failure {
  std::string message;
};

}  // namespace kolvadex::cred_tool

#endif  // KOLVADEX_CRED_TOOL_FAILURE_H_
