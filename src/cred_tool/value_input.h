// Reading the values kolvadex-cred stores or deciphers: from standard input,
// or from the terminal with prompts and, for secrets, without echo.
//
// Every value read is a Secret; a line is never copied into memory that is
// not wiped. Input lines end at LF or CR LF and hold at most 1 MiB. Each
// function below throws Failure (cred_tool/failure.h) with the tool's line when
// the input does not give what it must; RequireStorable refuses a value that
// a credential file cannot hold.
#ifndef KOLVADEX_CRED_TOOL_VALUE_INPUT_H_
#define KOLVADEX_CRED_TOOL_VALUE_INPUT_H_

#include <istream>
#include <ostream>
#include <string_view>

#include "common/secret.h"

namespace kolvadex::cred_tool {

// Fails, naming the value as `what` ("der Wert"), when `plain` holds a zero
// byte or a line end.
void RequireStorable(std::string_view what, std::string_view plain);

class ValueReader {
 public:
  // `interactive`: `in` is a terminal; prompts go to `prompts`.
  ValueReader(std::istream& in, std::ostream& prompts, bool interactive)
      : in_(in), prompts_(prompts), interactive_(interactive) {}

  // The whole input as one value: one line, with or without its line feed.
  // On a terminal: one line after `prompt`, typed without echo when `hidden`,
  // and a second time for comparison when `confirm`.
  Secret ReadSingle(std::string_view prompt, bool hidden, bool confirm);

  // The next line for `key`; kolvadex-cred write reads its values this way.
  Secret ReadField(std::string_view key, std::string_view prompt, bool hidden, bool confirm);

  // Fails when the input holds more than was read.
  void RequireEnd();

 private:
  Secret Prompt(std::string_view prompt, bool hidden, bool confirm);
  Secret PromptOnce(std::string_view prompt, bool hidden);

  std::istream& in_;
  std::ostream& prompts_;
  bool interactive_;
};

}  // namespace kolvadex::cred_tool

#endif  // KOLVADEX_CRED_TOOL_VALUE_INPUT_H_
