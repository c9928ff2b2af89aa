// A loopback TCP proxy between a run and the test server (pg_fixture.h), for
// tests of a connection that breaks, or a server that stops answering, at a
// chosen point of the conversation.
//
// The proxy forwards what the client sends as it comes, and what the server
// sends message by message (the protocol's type byte and length; the service
// says sslmode=disable gssencmode=disable, so that the server's stream holds
// nothing else). At the first message of the first connection whose type is
// `type` and whose body starts with `text` (for example 'C' "BEGIN": BEGIN
// completed) it acts:
//   kDropAfter   forwards that message, then closes both ends;
//   kHoldBefore  forwards nothing from that message on until Release();
//   kCutBefore   looks at the client's messages instead (those after the
//                startup message, which it then forwards message by
//                message): forwards what came before that one, then closes
//                both ends, so that the server never gets it (for example
//                'P' "\0COMMIT": the parse of COMMIT as the unnamed statement).
// Drop() closes both ends of every connection at once. When one end closes,
// the proxy closes the other. Connections after the first (the client's
// cancel requests) are only forwarded. Construction throws std::runtime_error
// when the proxy cannot listen.
#ifndef KOLVADEX_TESTS_SUPPORT_PG_PROXY_H_
#define KOLVADEX_TESTS_SUPPORT_PG_PROXY_H_

#include <atomic>
#include <string>
#include <thread>

namespace kolvadex::testing {

class PgProxy {
 public:
  enum class Action { kNone, kDropAfter, kHoldBefore, kCutBefore };

  explicit PgProxy(Action action = Action::kNone, char type = 0, std::string text = "");
  PgProxy(const PgProxy&) = delete;
  PgProxy& operator=(const PgProxy&) = delete;
  ~PgProxy();

  // A key=value service through the proxy to the test database.
  [[nodiscard]] std::string Service() const;
  // Whether the message of the rule came (and the proxy acted on it).
  [[nodiscard]] bool Acted() const { return acted_.load(); }
  // Waits until Acted(); false when that does not happen within `timeout_ms`.
  [[nodiscard]] bool WaitUntilActed(int timeout_ms) const;
  void Release();
  void Drop();

 private:
  void Serve();
  void Wake() const;

  Action action_;
  char type_;
  std::string text_;
  int listener_ = -1;
  int port_ = 0;
  int wake_[2] = {-1, -1};  // a pipe that interrupts the proxy's poll
  std::atomic<bool> acted_{false};
  std::atomic<bool> release_{false};
  std::atomic<bool> drop_{false};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace kolvadex::testing

#endif  // KOLVADEX_TESTS_SUPPORT_PG_PROXY_H_
