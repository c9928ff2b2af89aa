// Windows implementation of standard_streams.h.
#include <fcntl.h>
#include <io.h>

#include "platform/standard_streams.h"

namespace kolvadex::platform {

void EnsureStandardStreams() noexcept {
  for (int fd = 0; fd <= 2; ++fd) {
    // -1: no handle at all; -2: the C runtime has the number but no stream
    // behind it (a process started without a console or redirection).
    const intptr_t handle = _get_osfhandle(fd);
    if (handle != -1 && handle != -2) continue;
    const int opened = _open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
    if (opened >= 0 && opened != fd) {
      _dup2(opened, fd);
      _close(opened);
    }
  }
}

// Nothing to do: Windows has neither SIGPIPE nor a file-size limit. A write to
// a pipe whose reader has gone fails with an error (ERROR_NO_DATA, EINVAL in
// the C runtime), which the console output reports as a write error like any
// other.
void IgnoreWriteSignals() noexcept {}

}  // namespace kolvadex::platform
