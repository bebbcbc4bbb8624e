// ShortString: a text of single-byte characters (code page 437) with a
// maximum length fixed when it is made (at most 255). Every assignment cuts
// the text to that maximum, so no setting or field can grow past its limit.
#ifndef COMMON_SHORT_STRING_H_
#define COMMON_SHORT_STRING_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace common {

inline constexpr size_t kShortStringMax = 255;

class ShortString {
 public:
  explicit ShortString(size_t max_len = kShortStringMax,
                       std::string_view text = {})
      : max_len_(max_len < kShortStringMax ? max_len : kShortStringMax) {
    Assign(text);
  }
  ShortString(const ShortString&) = default;
  // Copies the other text, cut to this string's own maximum; the maximum
  // itself stays.
  ShortString& operator=(const ShortString& other) {
    Assign(other.text_);
    return *this;
  }
  ShortString& operator=(std::string_view text) {
    Assign(text);
    return *this;
  }

  // Cuts to the maximum; true when nothing had to be cut.
  bool Assign(std::string_view text) {
    bool fits = text.size() <= max_len_;
    text_.assign(text.substr(0, max_len_));
    return fits;
  }
  // Appends what still fits.
  void Append(std::string_view text) { Assign(text_ + std::string(text)); }

  const std::string& str() const { return text_; }
  operator std::string_view() const { return text_; }
  size_t size() const { return text_.size(); }
  bool empty() const { return text_.empty(); }
  size_t max_len() const { return max_len_; }
  char operator[](size_t i) const { return text_[i]; }

  friend bool operator==(const ShortString& a, std::string_view b) {
    return a.text_ == b;
  }

 private:
  size_t max_len_;
  std::string text_;
};

}  // namespace common

#endif  // COMMON_SHORT_STRING_H_
