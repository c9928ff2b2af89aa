#include "support/pg_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "support/pg_fixture.h"

namespace kolvadex::testing {
namespace {

// One client connection and its own connection to the server.
struct Link {
  int client = -1;
  int server = -1;
  bool ruled = false;       // the first connection: the rule applies to it
  bool holding = false;     // kHoldBefore acted: nothing goes to the client
  bool started = false;     // the client's startup message went through
  std::string from_server;  // read from the server, not yet forwarded
  std::string from_client;  // read from the client, not yet forwarded (kCutBefore)
};

void Close(Link& link) {
  if (link.client >= 0) close(link.client);
  if (link.server >= 0) close(link.server);
  link.client = link.server = -1;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  return address;
}

int ConnectToServer() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in address = Loopback(std::stoi(TestServer().port));
  if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    return fd;
  }
  if (fd >= 0) close(fd);
  return -1;
}

}  // namespace

PgProxy::PgProxy(Action action, char type, std::string text)
    : action_(action), type_(type), text_(std::move(text)) {
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = Loopback(0);
  socklen_t length = sizeof address;
  auto* const generic = reinterpret_cast<sockaddr*>(&address);
  if (listener_ < 0 || bind(listener_, generic, sizeof address) != 0 ||
      listen(listener_, 16) != 0 || getsockname(listener_, generic, &length) != 0 ||
      pipe(wake_) != 0) {
    if (listener_ >= 0) close(listener_);
    throw std::runtime_error("the proxy cannot listen");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

PgProxy::~PgProxy() {
  stop_.store(true);
  Wake();
  thread_.join();
  close(listener_);
  close(wake_[0]);
  close(wake_[1]);
}

std::string PgProxy::Service() const {
  return "host=127.0.0.1 port=" + std::to_string(port_) + " dbname=" + TestServer().database +
         " sslmode=disable gssencmode=disable";
}

bool PgProxy::WaitUntilActed(int timeout_ms) const {
  for (int waited = 0; !Acted(); waited += 10) {
    if (waited >= timeout_ms) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void PgProxy::Release() {
  release_.store(true);
  Wake();
}

void PgProxy::Drop() {
  drop_.store(true);
  Wake();
}

void PgProxy::Wake() const {
  const char byte = 0;
  static_cast<void>(write(wake_[1], &byte, 1));
}

void PgProxy::Serve() {
  std::vector<Link> links;
  // Forwards the complete messages the server sent, up to the rule's.
  const auto forward = [this](Link& link) {
    std::string& pending = link.from_server;
    while (!link.holding && link.client >= 0 && !pending.empty()) {
      if (!link.ruled || action_ == Action::kNone || action_ == Action::kCutBefore ||
          acted_.load()) {
        WriteAll(link.client, pending.data(), pending.size());
        pending.clear();
        return;
      }
      if (pending.size() < 5) return;
      std::uint32_t length = 0;
      std::memcpy(&length, pending.data() + 1, sizeof length);
      length = ntohl(length);
      const std::size_t size = 1 + std::size_t{length};
      if (pending.size() < size) return;
      const bool match =
          pending[0] == type_ && std::string_view(pending).substr(5, size - 5).starts_with(text_);
      if (match && action_ == Action::kHoldBefore) {
        link.holding = true;
        acted_.store(true);
        return;
      }
      WriteAll(link.client, pending.data(), size);
      pending.erase(0, size);
      if (match) {
        acted_.store(true);
        Close(link);
      }
    }
  };
  // Forwards the complete messages the client sent, up to the rule's
  // (kCutBefore); false when the server cannot take them.
  const auto forward_client = [this](Link& link) {
    std::string& pending = link.from_client;
    while (link.server >= 0 && !pending.empty()) {
      if (!link.ruled || action_ != Action::kCutBefore || acted_.load()) {
        const bool written = WriteAll(link.server, pending.data(), pending.size());
        pending.clear();
        return written;
      }
      // The startup message has no type byte.
      const std::size_t header = link.started ? 5 : 4;
      if (pending.size() < header) return true;
      std::uint32_t length = 0;
      std::memcpy(&length, pending.data() + header - 4, sizeof length);
      const std::size_t size = header - 4 + std::size_t{ntohl(length)};
      if (pending.size() < size) return true;
      if (link.started && pending[0] == type_ &&
          std::string_view(pending).substr(5, size - 5).starts_with(text_)) {
        acted_.store(true);
        Close(link);
        return true;
      }
      if (!WriteAll(link.server, pending.data(), size)) return false;
      pending.erase(0, size);
      link.started = true;
    }
    return true;
  };
  char buffer[65536];
  while (!stop_.load()) {
    std::vector<pollfd> fds = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    for (const Link& link : links) {
      fds.push_back({link.client, POLLIN, 0});
      fds.push_back({link.server, POLLIN, 0});
    }
    if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
    if ((fds[1].revents & POLLIN) != 0) static_cast<void>(read(wake_[0], buffer, sizeof buffer));
    for (std::size_t i = 0; i < links.size(); ++i) {
      Link& link = links[i];
      if (link.client >= 0 && (fds[2 + 2 * i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        const ssize_t n = read(link.client, buffer, sizeof buffer);
        if (n > 0) link.from_client.append(buffer, static_cast<std::size_t>(n));
        if (n <= 0 || !forward_client(link)) Close(link);
      }
      if (link.server >= 0 && (fds[3 + 2 * i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        const ssize_t n = read(link.server, buffer, sizeof buffer);
        if (n > 0) link.from_server.append(buffer, static_cast<std::size_t>(n));
        forward(link);
        if (n <= 0) Close(link);
      }
    }
    if (release_.exchange(false)) {
      for (Link& link : links) {
        link.holding = false;
        forward(link);
      }
    }
    if (drop_.exchange(false)) {
      for (Link& link : links) Close(link);
    }
    if ((fds[0].revents & POLLIN) != 0) {
      Link link;
      link.client = accept(listener_, nullptr, nullptr);
      link.server = ConnectToServer();
      link.ruled = links.empty();
      if (link.client < 0 || link.server < 0) Close(link);
      links.push_back(std::move(link));
    }
  }
  for (Link& link : links) Close(link);
}

}  // namespace kolvadex::testing
