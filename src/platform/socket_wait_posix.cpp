#include <poll.h>
#include <sys/socket.h>

#include "platform/socket_wait.h"

namespace kolvadex::platform {

void WaitForSocket(int socket, bool write, int milliseconds) noexcept {
  pollfd fd{socket, static_cast<short>(POLLIN | (write ? POLLOUT : 0)), 0};
  static_cast<void>(poll(&fd, 1, milliseconds));
}

void ShutDownSocket(int socket) noexcept { static_cast<void>(shutdown(socket, SHUT_RDWR)); }

}  // namespace kolvadex::platform
