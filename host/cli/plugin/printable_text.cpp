/*
 * Turns arbitrary bytes into text that prints on one line. Well-formed UTF-8 passes through
 * unchanged, tab, newline and carriage return become backslash escapes, and every other control
 * character or malformed byte becomes \xHH. utf8Sequence decodes one sequence at a time,
 * printableText walks the input with it, and quotedText wraps the result in double quotes.
 */
#include "plugin/printable_text.h"

#include <cstdint>
#include <cstdio>

namespace qnhost {

namespace {

// Length of the well-formed UTF-8 sequence at the start of `text` (overlong forms, surrogates
// and code points above U+10FFFF are not well formed), or 0; `codePoint` receives its value.
size_t utf8Sequence(std::string_view text, uint32_t& codePoint) {
    // Casting to uint8_t keeps the comparisons below correct where char is signed; the caller must
    // pass non-empty text, since byte(0) is read unchecked.
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t lead = byte(0);
    size_t length = 0;
    uint32_t minimum = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, minimum = 0x80, codePoint = lead & 0x1Fu;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, minimum = 0x800, codePoint = lead & 0x0Fu;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, minimum = 0x10000, codePoint = lead & 0x07u;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is malformed, e.g. a lone "\xE2\x82" at the end
    // gives 0.
    if (text.size() < length) {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return 0;
        }
        codePoint = codePoint << 6 | (byte(i) & 0x3Fu);
    }
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    // The minimum rejects overlong forms: C0 80 decodes to 0, below the two-byte minimum 0x80, so
    // it gives 0 and is escaped byte by byte.
    return codePoint < minimum || surrogate || codePoint > 0x10FFFF ? 0 : length;
}

void appendEscape(std::string& out, uint8_t byte) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\x%02x", byte);
    out += escape;
}

}  // namespace

std::string printableText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        uint32_t codePoint = 0;
        const size_t length = utf8Sequence(text, codePoint);
        // C0 controls, DEL and the C1 range U+0080 to U+009F.
        const bool control = codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
        if (length == 0 || control) {
            const auto byte = static_cast<uint8_t>(text.front());
            if (byte == '\t') {
                out += "\\t";
            } else if (byte == '\n') {
                out += "\\n";
            } else if (byte == '\r') {
                out += "\\r";
            } else if (length > 1) {  // a C1 control: escape each of its bytes
                for (size_t i = 0; i < length; ++i) {
                    appendEscape(out, static_cast<uint8_t>(text[i]));
                }
                text.remove_prefix(length);
                continue;
            } else {
                appendEscape(out, byte);
            }
            // A malformed byte is escaped alone and decoding restarts at the next byte, so a lone
            // 0xFF becomes \xff and what follows is still read.
            text.remove_prefix(1);
            continue;
        }
        out.append(text.substr(0, length));
        text.remove_prefix(length);
    }
    return out;
}

std::string quotedText(std::string_view text) {
    std::string out(1, '"');
    out.append(printableText(text)).push_back('"');
    return out;
}

}  // namespace qnhost
