// OutlineProfile and ProfileSectionOf (profile.h): the whole file as the
// run's reader reads it, with the same line rules (profile_lines.h).
#include <unordered_map>

#include "statement/profile.h"
#include "statement/profile_lines.h"

namespace kolvadex::statement {
namespace {

using namespace profile_lines;

ProfileLine ClassifyLine(std::string_view trimmed, std::size_t number) {
  ProfileLine line;
  line.number = number;
  line.text = trimmed;
  if (SectionHeader(trimmed, line.name)) {
    line.kind = ProfileLine::Kind::kSection;
    const std::size_t close = trimmed.find(']');
    line.closed = close != std::string_view::npos;
    if (line.closed) line.after = Trim(trimmed.substr(close + 1));
  } else if (trimmed.empty()) {
    line.kind = ProfileLine::Kind::kBlank;
  } else if (IsBlankOrComment(trimmed)) {
    line.kind = ProfileLine::Kind::kComment;
  } else if (KeyLine(trimmed, line.name, line.value, line.quote)) {
    line.kind = ProfileLine::Kind::kKey;
  } else {
    line.kind = ProfileLine::Kind::kOther;
  }
  return line;
}

}  // namespace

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
