#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace host::utf8 {

// Whether `bytes` is well-formed UTF-8: no overlong forms, no encoded surrogates, nothing past
// U+10FFFF, no truncated sequences.
bool is_valid(std::string_view bytes);

// The code points of well-formed UTF-8, or nothing when it is not well-formed.
std::optional<std::u32string> decode(std::string_view bytes);

// Decodes `bytes`, replacing each maximal ill-formed subsequence by U+FFFD, and re-encodes.
std::string sanitize(std::string_view bytes);

// Appends the UTF-8 form of a Unicode scalar value.
void append(std::string& out, char32_t code_point);

// The UTF-8 form of UTF-16 text, or nothing when the text holds an unpaired surrogate.
std::optional<std::string> from_utf16(std::u16string_view text);

// The UTF-16 form of well-formed UTF-8, or nothing when it is not well-formed.
std::optional<std::u16string> to_utf16(std::string_view bytes);

}  // namespace host::utf8
