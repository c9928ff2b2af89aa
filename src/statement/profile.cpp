#include "statement/profile.h"

#include "statement/profile_lines.h"

namespace kolvadex::statement {

using namespace profile_lines;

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
    std::string_view name;
    if (SectionHeader(trimmed, name)) {
      if (inside) break;  // only the first occurrence of the section counts
      inside = SameName(name, wanted);
      continue;
    }
    std::string_view value;
    char quote = '\0';
    if (!inside || IsBlankOrComment(trimmed) || !KeyLine(trimmed, name, value, quote)) continue;
    result.values_.try_emplace(NameIdentity(name), value);
  }
  return result;
}

std::string GetProfileString(std::string_view text, std::string_view section,
                             std::string_view key) {
  return std::string(ReadProfileSection(text, section).Get(key));
}

}  // namespace kolvadex::statement
