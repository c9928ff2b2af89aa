// Windows only: system error codes as the errno numbers the rest of the
// platform layer reports, so that a file error has the same number and text
// as on Linux (ErrorText in atomic_file.h shows either kind).
//
// ErrorNumber(code) is the errno counterpart of a system error code
// (ERROR_FILE_NOT_FOUND: ENOENT, ERROR_ACCESS_DENIED: EACCES, ...); a code
// without one is kept as kSystemErrorBase + code, which ErrorText shows with
// the system's own text.
//
// SystemMessage(code) is that text (FormatMessage) on one line as OneLine
// makes it, without a final ".", as the Linux texts (strerror, dlerror) have
// none; "Fehler <code>" when the system has no text for the code.
#ifndef KOLVADEX_PLATFORM_SYSTEM_ERROR_WINDOWS_H_
#define KOLVADEX_PLATFORM_SYSTEM_ERROR_WINDOWS_H_

#include <string>

namespace kolvadex::platform {

// Above every errno value: a system error code that has none.
constexpr int kSystemErrorBase = 100000;

int ErrorNumber(unsigned long code);

std::string SystemMessage(unsigned long code);

}  // namespace kolvadex::platform

#endif  // KOLVADEX_PLATFORM_SYSTEM_ERROR_WINDOWS_H_
