// Waiting on a network socket that a client library owns (libpq's), for a
// session that does its own waiting so that it can cancel and give up.
//
// WaitForSocket waits at most `milliseconds` until `socket` can be read (or
// written, with `write`); a signal, an error or a closed socket ends the wait
// early, and nothing is reported: the caller asks its library what came.
// ShutDownSocket shuts both directions down, so that every later read on the
// socket sees the end of the connection; the socket stays open for its owner
// to close.
#ifndef KOLVADEX_PLATFORM_SOCKET_WAIT_H_
#define KOLVADEX_PLATFORM_SOCKET_WAIT_H_

namespace kolvadex::platform {

void WaitForSocket(int socket, bool write, int milliseconds) noexcept;
void ShutDownSocket(int socket) noexcept;

}  // namespace kolvadex::platform

#endif  // KOLVADEX_PLATFORM_SOCKET_WAIT_H_
