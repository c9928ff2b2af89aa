#include <winsock2.h>

#include "platform/socket_wait.h"

namespace kolvadex::platform {

void WaitForSocket(int socket, bool write, int milliseconds) noexcept {
  WSAPOLLFD fd{static_cast<SOCKET>(socket),
               static_cast<SHORT>(POLLRDNORM | (write ? POLLWRNORM : 0)), 0};
  static_cast<void>(WSAPoll(&fd, 1, milliseconds));
}

void ShutDownSocket(int socket) noexcept {
  static_cast<void>(shutdown(static_cast<SOCKET>(socket), SD_BOTH));
}

}  // namespace kolvadex::platform
