#include "cred_tool/value_input.h"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "cred_tool/failure.h"
#include "credentials/credential_writer.h"
#include "platform/terminal.h"

namespace kolvadex::cred_tool {
namespace {

// No value comes near this; the limit keeps a runaway input from filling memory.
constexpr std::size_t kMaxInputLine = std::size_t{1} << 20;

enum class LineRead { kLine, kLastLine, kEnd };

// One line of `in` without its line end (LF, or CR LF), of kMaxInputLine
// bytes at most. kLastLine: the input ended without a line feed after some
// text; kEnd: nothing was left.
LineRead ReadLine(std::istream& in, std::string& line) {
  using Traits = std::istream::traits_type;
  SecureWipe(line);
  line.reserve(256);
  const auto too_long = [&] {
    SecureWipe(line);
    return Failure{"eine Eingabezeile ist laenger als " + std::to_string(kMaxInputLine) + " Bytes"};
  };
  bool any = false;
  for (Traits::int_type c = in.get(); !Traits::eq_int_type(c, Traits::eof()); c = in.get()) {
    any = true;
    if (Traits::to_char_type(c) == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.size() > kMaxInputLine) throw too_long();
      return LineRead::kLine;
    }
    // One byte more may be the CR of a CR LF.
    if (line.size() > kMaxInputLine ||
        (line.size() == kMaxInputLine && Traits::to_char_type(c) != '\r')) {
      throw too_long();
    }
    if (line.size() == line.capacity()) {
      // Grow by hand, so that no copy of a secret is left in freed memory.
      std::string bigger;
      bigger.reserve(2 * line.capacity());
      bigger.assign(line);
      SecureWipe(line);
      line = std::move(bigger);
    }
    line.push_back(Traits::to_char_type(c));
  }
  if (line.size() > kMaxInputLine) throw too_long();
  return any ? LineRead::kLastLine : LineRead::kEnd;
}

// Hands a line over to a Secret and wipes what the move may leave behind.
Secret Take(std::string& line) {
  Secret value(std::move(line));
  SecureWipe(line);
  return value;
}

bool AtEnd(std::istream& in) {
  return std::istream::traits_type::eq_int_type(in.peek(), std::istream::traits_type::eof());
}

}  // namespace

void RequireStorable(std::string_view what, std::string_view plain) {
  switch (credentials::CheckPlainValue(plain)) {
    case credentials::PlainValueProblem::kNone:
      return;
    case credentials::PlainValueProblem::kZeroByte:
      throw Failure{std::string(what) +
                    " enthaelt ein Null-Byte und kann nicht gespeichert werden"};
    case credentials::PlainValueProblem::kLineEnd:
      throw Failure{std::string(what) +
                    " enthaelt ein Zeilenende (CR oder LF) und kann nicht gespeichert werden"};
  }
}

Secret ValueReader::ReadSingle(std::string_view prompt, bool hidden, bool confirm) {
  if (interactive_) return Prompt(prompt, hidden, confirm);
  std::string line;
  if (ReadLine(in_, line) == LineRead::kEnd) {
    throw Failure{"keine Eingabe: der Wert wird auf der Standardeingabe erwartet"};
  }
  Secret value = Take(line);
  if (!AtEnd(in_)) {
    throw Failure{"die Eingabe hat mehr als eine Zeile; ein Wert kann kein Zeilenende enthalten"};
  }
  return value;
}

Secret ValueReader::ReadField(std::string_view key, std::string_view prompt, bool hidden,
                              bool confirm) {
  if (interactive_) return Prompt(prompt, hidden, confirm);
  std::string line;
  if (ReadLine(in_, line) == LineRead::kEnd) {
    throw Failure{"die Eingabe endet vor dem Wert fuer " + std::string(key) +
                  " (erwartet: je eine Zeile fuer NET8, LOGIN, PASS, DB_SYSTEM)"};
  }
  return Take(line);
}

void ValueReader::RequireEnd() {
  if (!interactive_ && !AtEnd(in_)) {
    throw Failure{
        "die Eingabe hat mehr als vier Zeilen (erwartet: je eine Zeile fuer NET8, "
        "LOGIN, PASS, DB_SYSTEM)"};
  }
}

Secret ValueReader::Prompt(std::string_view prompt, bool hidden, bool confirm) {
  Secret value = PromptOnce(prompt, hidden);
  if (confirm) {
    const Secret again = PromptOnce("Noch einmal zur Kontrolle: ", hidden);
    if (again.view() != value.view()) throw Failure{"die beiden Eingaben sind verschieden"};
  }
  return value;
}

Secret ValueReader::PromptOnce(std::string_view prompt, bool hidden) {
  std::string line;
  LineRead read = LineRead::kEnd;
  {
    // Echo goes off before the prompt shows: nothing typed after it is seen.
    std::optional<platform::EchoOff> echo_off;
    if (hidden) echo_off.emplace();
    prompts_ << prompt << std::flush;
    read = ReadLine(in_, line);
  }
  if (read != LineRead::kLine) {
    // End of input typed at the prompt: the line was never ended.
    SecureWipe(line);
    prompts_ << "\n";
    throw Failure{"Eingabe abgebrochen"};
  }
  return Take(line);
}

}  // namespace kolvadex::cred_tool
