// Secrets in memory: wiping that the compiler may not drop, and a text that
// wipes itself when it goes away.
//
// SecureWipe overwrites a byte range with zeros through a call the optimiser
// must keep. Secret holds a text (a password, a deciphered value) and wipes its
// whole storage when it is destroyed or reassigned. kSecretMask is what every
// console text shows in place of a secret, and MaskSecret decides where a
// value beside a secret is shown that way.
#ifndef KOLVADEX_COMMON_SECRET_H_
#define KOLVADEX_COMMON_SECRET_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace kolvadex {

void SecureWipe(void* data, std::size_t size) noexcept;

// Wipes the whole storage of `text` (its capacity, not only its length) and
// leaves it empty.
void SecureWipe(std::string& text) noexcept;

class Secret {
 public:
  Secret() = default;
  explicit Secret(std::string text) noexcept : text_(std::move(text)) {}
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  Secret(Secret&& other) noexcept : text_(std::move(other.text_)) { SecureWipe(other.text_); }
  Secret& operator=(Secret&& other) noexcept {
    if (this != &other) {
      SecureWipe(text_);
      text_ = std::move(other.text_);
      SecureWipe(other.text_);
    }
    return *this;
  }
  // Takes a copy of `text` (which may be a view of this secret); the text
  // held before is wiped.
  Secret& operator=(std::string_view text) {
    std::string copy(text);
    SecureWipe(text_);
    text_.swap(copy);
    SecureWipe(copy);
    return *this;
  }
  ~Secret() { SecureWipe(text_); }

  [[nodiscard]] std::string_view view() const noexcept { return text_; }
  // The text with a zero byte after it, for a C interface.
  [[nodiscard]] const char* c_str() const noexcept { return text_.c_str(); }
  [[nodiscard]] bool empty() const noexcept { return text_.empty(); }
  [[nodiscard]] std::size_t size() const noexcept { return text_.size(); }

 private:
  std::string text_;
};

// What is shown in place of a secret.
inline constexpr std::string_view kSecretMask = "********";

// `value` as it may be shown where `secret` must not be seen: kSecretMask when
// it is the non-empty secret itself, `value` otherwise. MaskSecret(s, s) is how
// a secret itself is shown: the mask, or nothing when it is empty.
constexpr std::string_view MaskSecret(std::string_view value, std::string_view secret) noexcept {
  return !secret.empty() && value == secret ? kSecretMask : value;
}

}  // namespace kolvadex

#endif  // KOLVADEX_COMMON_SECRET_H_
