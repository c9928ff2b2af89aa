// Profile (INI) reader with the observable rules of the Windows profile API,
// so that statement files written for Windows read the same everywhere:
//   - CR LF, LF and CR end lines; a last line without a line end counts; a
//     UTF-8 byte-order mark at the start is skipped;
//   - a line whose first non-blank character is "[" starts a section; its name
//     runs to the first "]" (or the line end) and is trimmed: "[A]B]" starts
//     section "A", and "[GETTERM" without "]" starts section "GETTERM";
//   - a line whose first non-blank character is ";" is a comment; ";" elsewhere
//     and "#" are ordinary text;
//   - a key line holds "="; the key is the trimmed text before the first "=",
//     the value the trimmed text after it, with one outer pair of matching
//     quotes (both " or both ') removed; a line without "=" is not a key;
//   - blanks, tabs and vertical tabs are trimmed;
//   - section and key names match without regard to ASCII case; only the first
//     occurrence of a section is searched, and the first occurrence of a key
//     wins.
// A missing section or key reads as the empty text.
//
// ReadProfileSection is what a run reads. OutlineProfile gives the whole file
// as the same rules read it, line by line with line numbers, for a reader
// that checks a file (which section and key a run reads, which it never does,
// and how each header and value was read). Both classify a line with the same
// code, so that they cannot disagree. Nothing here fails but by
// std::bad_alloc.
#ifndef KOLVADEX_STATEMENT_PROFILE_H_
#define KOLVADEX_STATEMENT_PROFILE_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kolvadex::statement {

struct OutlinedSection;

// The keys of one section. Values point into the text the section was read
// from, which must outlive it.
class ProfileSection {
 public:
  // The value of `key`; the empty text when the key is missing.
  [[nodiscard]] std::string_view Get(std::string_view key) const;
  [[nodiscard]] std::size_t size() const { return values_.size(); }

 private:
  friend ProfileSection ReadProfileSection(std::string_view text, std::string_view section);
  friend ProfileSection ProfileSectionOf(const OutlinedSection& section);
  std::unordered_map<std::string, std::string_view> values_;  // key in upper case
};

// Reads the first section named `section` of a profile's text in one pass.
ProfileSection ReadProfileSection(std::string_view text, std::string_view section);

// One value, as GetPrivateProfileString would give it.
std::string GetProfileString(std::string_view text, std::string_view section, std::string_view key);

// Whether a run that asks for section `asked` (as given: it is trimmed as
// ReadProfileSection trims it) reads a section whose header gives `name`,
// when it is the first of that name.
bool AsksForSection(std::string_view asked, std::string_view name);

// One line of a profile as the reader reads it. Views point into the text.
struct ProfileLine {
  enum class Kind {
    kBlank,    // empty, or blanks only
    kComment,  // the first non-blank character is ";"
    kSection,  // a section header
    kKey,      // a key line
    kOther,    // none of these (no "="): never read
  };
  Kind kind = Kind::kBlank;
  std::size_t number = 0;  // 1 for the first line of the text
  std::string_view text;   // the line, trimmed
  // kSection: the section's name; kKey: the key.
  std::string_view name;
  // kKey: the value as read (trimmed, one outer pair of quotes removed).
  std::string_view value;
  // kKey: the quote character of the pair removed from the value, '\0' for none.
  char quote = '\0';
  // kSection: whether the name ended at a "]" (otherwise at the line end).
  bool closed = false;
  // kSection: the trimmed text after the first "]", which is not read.
  std::string_view after;
};

// A key line of a section, and whether its value is the one a run reads.
struct OutlinedKey {
  ProfileLine line;
  // The line of the first key of this name in the section: line.number when
  // this value is the one read.
  std::size_t first = 0;
  [[nodiscard]] bool read() const { return first == line.number; }
};

// A section header and the lines that belong to it, up to the next header.
struct OutlinedSection {
  // The header line; for the lines before the first header a line of kind
  // kBlank with number 0.
  ProfileLine header;
  // The line of the first header of this name: header.number when this is
  // the section a run reads for the name.
  std::size_t first = 0;
  std::vector<OutlinedKey> keys;          // in file order, repeated keys included
  std::vector<ProfileLine> unread_lines;  // kOther lines, in file order
  [[nodiscard]] bool read() const { return header.number != 0 && first == header.number; }
};

struct ProfileOutline {
  OutlinedSection preamble;               // the lines before the first header: never read
  std::vector<OutlinedSection> sections;  // every header, in file order
};

// The whole text as ReadProfileSection reads it.
ProfileOutline OutlineProfile(std::string_view text);

// The keys of an outlined section as ReadProfileSection gives them: the value
// of the first key of each name. For a section that is read() it equals
// ReadProfileSection(text, section.header.name).
ProfileSection ProfileSectionOf(const OutlinedSection& section);

}  // namespace kolvadex::statement

#endif  // KOLVADEX_STATEMENT_PROFILE_H_
