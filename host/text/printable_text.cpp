/*
 * Makes module text printable by walking it with forEachCodePoint. Tab, line feed and carriage
 * return get two-character escapes, while control code points and bytes that are no valid UTF-8
 * become \xNN per byte. Any other character keeps its own bytes. quotedText puts that result
 * between double quotes and leaves any quote inside it as it is.
 */
#include "text/printable_text.h"

#include <cstdint>
#include <cstdio>

#include "text/utf8.h"

namespace qnhost {

namespace {

void appendEscape(std::string& out, unsigned char byte) {
    char escape[8];
    // %02x gives two lowercase hex digits, so byte 0x1b becomes the four characters \x1b.
    std::snprintf(escape, sizeof escape, "\\x%02x", byte);
    out += escape;
}

}  // namespace

std::string printableText(std::string_view text) {
    std::string out;
    // Every input byte yields at least one output character, so the input size is the least the
    // result needs.
    out.reserve(text.size());
    forEachCodePoint(
        text,
        [&out](char32_t c, std::string_view bytes) {
            if (c == '\t') {
                out += "\\t";
            } else if (c == '\n') {
                out += "\\n";
            } else if (c == '\r') {
                out += "\\r";
            } else if (isControl(c)) {  // a C1 control is escaped byte by byte
                for (const char byte : bytes) {
                    appendEscape(out, static_cast<unsigned char>(byte));
                }
            } else {
                out += bytes;
            }
        },
        [&out](unsigned char byte) { appendEscape(out, byte); });
    return out;
}

std::string quotedText(std::string_view text) {
    std::string out(1, '"');
    out.append(printableText(text)).push_back('"');
    return out;
}

}  // namespace qnhost
