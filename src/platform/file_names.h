// File names as the platform matches them, and the line end of its text files.
#ifndef KOLVADEX_PLATFORM_FILE_NAMES_H_
#define KOLVADEX_PLATFORM_FILE_NAMES_H_

#include <string>
#include <string_view>
#include <vector>

namespace kolvadex::platform {

// The entries of the folder `folder` that are called `name` as Windows would
// find them: the exact name alone when it exists, otherwise every entry whose
// name equals it without regard to ASCII case, sorted (more than one means
// that the name does not say which file is meant). Names only, without the
// folder. `folder` is empty for the working directory, otherwise a path that
// ends in a separator ("sub/"), put before the name as it is. Empty when there
// is none, or the folder cannot be read. On Windows, whose file system
// matches names without regard to case, there is at most one.
std::vector<std::string> FindInFolder(const std::string& folder, const std::string& name);

// The platform's separator between folder and file names.
char PathSeparator();

// The line end of the text files that the platform's own tools write and
// expect: "\r\n" on Windows, "\n" elsewhere.
std::string_view TextLineEnd();

// The path of the running program's own file; empty when it cannot be found.
std::string ProgramPath();

// Whether `path` names an existing entry (a link counts by what it points to);
// false also when that cannot be found out.
bool FileExists(const std::string& path);

}  // namespace kolvadex::platform

#endif  // KOLVADEX_PLATFORM_FILE_NAMES_H_
