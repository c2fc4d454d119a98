// The one UTF-8 decoder of qnhost's text handling: every escaper walks text through it, so that
// each agrees on which bytes are valid UTF-8 and which are escaped byte by byte.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace qnhost {

// The code point starting at `at`, which moves past it; nothing (and one byte on) where the
// bytes are no valid UTF-8: stray continuation bytes, overlong forms, surrogates, truncated
// sequences or values beyond U+10FFFF.
std::optional<char32_t> decodeUtf8(std::string_view text, size_t& at) noexcept;

// Calls `onValid(code point, its bytes)` or `onInvalid(byte)` along the text.
template <class Valid, class Invalid>
void forEachCodePoint(std::string_view text, Valid onValid, Invalid onInvalid) {
    size_t at = 0;
    while (at < text.size()) {
        const size_t start = at;
        if (const std::optional<char32_t> c = decodeUtf8(text, at)) {
            onValid(*c, text.substr(start, at - start));
        } else {
            onInvalid(static_cast<unsigned char>(text[start]));
        }
    }
}

// C0 controls, DEL and C1 controls: what a terminal or a document must not receive raw.
constexpr bool isControl(char32_t c) noexcept {
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0);
}

}  // namespace qnhost
