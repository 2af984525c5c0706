#pragma once

#include <compare>
#include <string>
#include <string_view>

namespace host {

// The text key by which windows and web views are found. A distinct type, so that a label is
// never confused with a title, an address or any other text.
class Label {
 public:
  Label() = default;
  explicit Label(std::string text) : text_(std::move(text)) {}
  const std::string& str() const { return text_; }
  auto operator<=>(const Label&) const = default;
  bool operator==(const Label&) const = default;
  bool operator==(std::string_view other) const { return text_ == other; }

 private:
  std::string text_;
};

}  // namespace host
