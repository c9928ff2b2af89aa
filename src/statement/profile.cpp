#include "statement/profile.h"

#include "common/ascii.h"

namespace kolvadex::statement {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// `value` without one outer pair of matching quotes; `quote` is the quote
// removed, or '\0'.
std::string_view Unquote(std::string_view value, char& quote) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    quote = value.front();
    return value.substr(1, value.size() - 2);
  }
  quote = '\0';
  return value;
}

// Section and key names as read (trimmed) are the same name without regard
// to ASCII case; NameIdentity gives equal names the same identity.
bool SameName(std::string_view a, std::string_view b) { return EqualsIgnoringAsciiCase(a, b); }
std::string NameIdentity(std::string_view name) { return AsciiUpper(name); }

// Hands out the lines of a text; any of CR LF, LF and CR ends a line.
class LineSplitter {
 public:
  explicit LineSplitter(std::string_view text) : rest_(text) {
    if (rest_.starts_with("\xEF\xBB\xBF")) rest_.remove_prefix(3);
  }

  bool Next(std::string_view& line) {
    if (rest_.empty()) return false;
    const std::size_t end = rest_.find_first_of("\r\n");
    if (end == std::string_view::npos) {
      line = rest_;
      rest_ = {};
      return true;
    }
    line = rest_.substr(0, end);
    const std::size_t ending = rest_.compare(end, 2, "\r\n") == 0 ? 2 : 1;
    rest_.remove_prefix(end + ending);
    return true;
  }

 private:
  std::string_view rest_;
};

// Whether a trimmed line is a section header; if so, its name, whether it
// was closed and what follows the "]" go to `line`.
bool ReadHeader(std::string_view trimmed, ProfileLine& line) {
  if (trimmed.empty() || trimmed.front() != '[') return false;
  trimmed.remove_prefix(1);
  const std::size_t close = trimmed.find(']');
  line.name = Trim(trimmed.substr(0, close));
  line.closed = close != std::string_view::npos;
  line.after = line.closed ? Trim(trimmed.substr(close + 1)) : std::string_view();
  return true;
}

bool IsBlankOrComment(std::string_view trimmed) {
  return trimmed.empty() || trimmed.front() == ';';
}

// Whether a trimmed line that is neither a header, a comment nor blank is a
// key line; if so, its key, value and removed quote go to `line`.
bool ReadKeyLine(std::string_view trimmed, ProfileLine& line) {
  const std::size_t equals = trimmed.find('=');
  if (equals == std::string_view::npos) return false;
  line.name = Trim(trimmed.substr(0, equals));
  line.value = Unquote(Trim(trimmed.substr(equals + 1)), line.quote);
  return true;
}

ProfileLine ClassifyLine(std::string_view trimmed, std::size_t number) {
  ProfileLine line;
  line.number = number;
  line.text = trimmed;
  if (ReadHeader(trimmed, line)) {
    line.kind = ProfileLine::Kind::kSection;
  } else if (trimmed.empty()) {
    line.kind = ProfileLine::Kind::kBlank;
  } else if (IsBlankOrComment(trimmed)) {
    line.kind = ProfileLine::Kind::kComment;
  } else if (ReadKeyLine(trimmed, line)) {
    line.kind = ProfileLine::Kind::kKey;
  } else {
    line.kind = ProfileLine::Kind::kOther;
  }
  return line;
}

}  // namespace

bool AsksForSection(std::string_view asked, std::string_view name) {
  return SameName(Trim(asked), name);
}

std::string_view ProfileSection::Get(std::string_view key) const {
  const auto found = values_.find(NameIdentity(Trim(key)));
  return found == values_.end() ? std::string_view() : found->second;
}

ProfileSection ReadProfileSection(std::string_view text, std::string_view section) {
  ProfileSection result;
  const std::string_view wanted = Trim(section);
  LineSplitter lines(text);
  std::string_view raw;
  bool inside = false;
  while (lines.Next(raw)) {
    const std::string_view trimmed = Trim(raw);
    ProfileLine line;
    if (ReadHeader(trimmed, line)) {
      if (inside) break;  // only the first occurrence of the section counts
      inside = SameName(line.name, wanted);
      continue;
    }
    if (!inside || IsBlankOrComment(trimmed) || !ReadKeyLine(trimmed, line)) continue;
    result.values_.try_emplace(NameIdentity(line.name), line.value);
  }
  return result;
}

std::string GetProfileString(std::string_view text, std::string_view section,
                             std::string_view key) {
  return std::string(ReadProfileSection(text, section).Get(key));
}

ProfileSection ProfileSectionOf(const OutlinedSection& section) {
  ProfileSection result;
  for (const OutlinedKey& key : section.keys) {
    if (key.read()) result.values_.try_emplace(NameIdentity(key.line.name), key.line.value);
  }
  return result;
}

ProfileOutline OutlineProfile(std::string_view text) {
  ProfileOutline outline;
  std::unordered_map<std::string, std::size_t> first_sections;
  std::unordered_map<std::string, std::size_t> first_keys;  // of the current section
  OutlinedSection* current = &outline.preamble;
  LineSplitter lines(text);
  std::string_view raw;
  for (std::size_t number = 1; lines.Next(raw); ++number) {
    const ProfileLine line = ClassifyLine(Trim(raw), number);
    switch (line.kind) {
      case ProfileLine::Kind::kSection: {
        const std::size_t first =
            first_sections.try_emplace(NameIdentity(line.name), number).first->second;
        current = &outline.sections.emplace_back(OutlinedSection{line, first, {}, {}});
        first_keys.clear();
        break;
      }
      case ProfileLine::Kind::kKey: {
        const std::size_t first =
            first_keys.try_emplace(NameIdentity(line.name), number).first->second;
        current->keys.push_back({line, first});
        break;
      }
      case ProfileLine::Kind::kOther:
        current->unread_lines.push_back(line);
        break;
      case ProfileLine::Kind::kBlank:
      case ProfileLine::Kind::kComment:
        break;
    }
  }
  return outline;
}

}  // namespace kolvadex::statement
