/*
 * Decodes one UTF-8 sequence at a time and needs at < text.size(), which forEachCodePoint ensures.
 * The lead byte fixes the length, the payload bits and the smallest value that length may encode.
 * On any failure only one byte is consumed, so the next call starts afresh on the byte after the
 * lead.
 */
#include "text/utf8.h"

namespace qnhost {

std::optional<char32_t> decodeUtf8(std::string_view text, size_t& at) noexcept {
    const auto byte = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    size_t length = 0;
    char32_t value = 0;
    char32_t smallest = 0;
    if (lead < 0x80) {
        ++at;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, smallest = 0x10000;
    } else {
        ++at;
        return std::nullopt;
    }
    if (text.size() - at < length) {
        ++at;
        return std::nullopt;
    }
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            ++at;
            return std::nullopt;
        }
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    // C0 AF decodes to 0x2F, which is below 0x80, so overlong forms fail here; F4 90 80 80 gives
    // 0x110000, and ED A0 80 gives the surrogate 0xD800.
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        ++at;
        return std::nullopt;
    }
    at += length;
    return value;
}

}  // namespace qnhost
