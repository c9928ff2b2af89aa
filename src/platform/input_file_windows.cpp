// Windows implementation of input_file.h. A folder is refused by its
// attributes before anything is opened; what CreateFileA then opens must be a
// file on a disk (GetFileType: FILE_TYPE_DISK): the NUL device, a console
// (CON), a serial port or a named pipe is closed again unread. Opening a
// named pipe or a device does not wait. The handle becomes a C runtime stream
// in binary mode, so that CR LF reaches the reader as it is in the file.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// windows.h first
#include <fcntl.h>
#include <io.h>

#include "platform/input_file.h"

namespace kolvadex::platform {
namespace {

InputFile::Outcome FromSystemError(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return InputFile::Outcome::kMissing;
    default:
      return InputFile::Outcome::kUnreadable;
  }
}

}  // namespace

InputFile OpenInputFile(const std::string& path) {
  InputFile result;
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    result.outcome = InputFile::Outcome::kNotRegular;
    return result;
  }
  // Others may go on reading, writing, replacing or removing the file while it
  // is read, as on Linux.
  const HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    // A folder that took the name's place meanwhile.
    const DWORD now = GetFileAttributesA(path.c_str());
    result.outcome = now != INVALID_FILE_ATTRIBUTES && (now & FILE_ATTRIBUTE_DIRECTORY) != 0
                         ? InputFile::Outcome::kNotRegular
                         : FromSystemError(code);
    return result;
  }
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    result.outcome = InputFile::Outcome::kNotRegular;
    return result;
  }
  LARGE_INTEGER size{};
  if (GetFileSizeEx(handle, &size) == 0) {
    CloseHandle(handle);
    result.outcome = InputFile::Outcome::kUnreadable;
    return result;
  }
  result.size = static_cast<std::uint64_t>(size.QuadPart);
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    result.outcome = InputFile::Outcome::kUnreadable;
    return result;
  }
  // The stream owns the descriptor, the descriptor the handle.
  result.file.reset(_fdopen(fd, "rb"));
  if (!result.file) {
    _close(fd);
    result.outcome = InputFile::Outcome::kUnreadable;
    return result;
  }
  result.outcome = InputFile::Outcome::kOpened;
  return result;
}

}  // namespace kolvadex::platform
