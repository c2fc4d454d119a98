/*
 * Escapes text for JSON strings, XML text and attributes, POSIX shells and the Windows command
 * prompt. All but splitLines are built on walk, which decodes UTF-8 and hands each valid code
 * point with its bytes, or each byte of an invalid sequence on its own, to two callbacks. The
 * JSON, XML and shell forms write invalid bytes as \xHH; commandPromptWord checks characters
 * against its own list and copies bytes unchanged inside quotes.
 */
#include "validate/text_escape.h"

#include <cstdio>
#include <optional>
#include <sstream>

namespace qnhost::validate {

namespace {

// The code point starting at `at`, which moves past it; nothing (and one byte on) where the
// bytes are no valid UTF-8: stray continuation bytes, overlong forms, surrogates, or values
// beyond U+10FFFF.
std::optional<char32_t> decodeNext(std::string_view text, size_t& at) {
    const auto byte = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    size_t length = 0;
    char32_t value = 0;
    char32_t smallest = 0;
    // ASCII bytes are their own code point.
    if (lead < 0x80) {
        ++at;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        // For C3 A9 the lead gives 3, and the loop gives (3 << 6) | 0x29 = 0xE9.
        length = 2, value = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, smallest = 0x10000;
    } else {
        // A continuation byte as lead, or F8 to FF, is invalid.
        ++at;
        return std::nullopt;
    }
    // A sequence cut off by the end of the text is invalid.
    if (text.size() - at < length) {
        ++at;
        return std::nullopt;
    }
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            // On any failure only the lead byte is consumed, so the following bytes get their own
            // try.
            ++at;
            return std::nullopt;
        }
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    // Overlong forms fall below `smallest`: C0 80 gives 0, less than 0x80.
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        ++at;
        return std::nullopt;
    }
    at += length;
    return value;
}

std::string hexByte(unsigned char value) {
    char text[8];
    // "\xHH" is four characters plus the terminator, within the eight-byte buffer.
    std::snprintf(text, sizeof text, "\\x%02x", value);
    return text;
}

bool isControl(char32_t c) {
    // C0 controls, DEL and the C1 controls 0x80 to 0x9F.
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0);
}

// Calls `onValid(code point, its bytes)` or `onInvalid(byte)` along the text.
template <class Valid, class Invalid>
void walk(std::string_view text, Valid onValid, Invalid onInvalid) {
    size_t at = 0;
    while (at < text.size()) {
        const size_t start = at;
        if (const std::optional<char32_t> c = decodeNext(text, at)) {
            onValid(*c, text.substr(start, at - start));
        } else {
            onInvalid(static_cast<unsigned char>(text[start]));
        }
    }
}

}  // namespace

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline drops each '\n', so text ending in a newline gives no empty last line, empty text
    // gives no lines, and '\r' stays in its line.
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    walk(
        text,
        [&out](char32_t c, std::string_view bytes) {
            switch (c) {
                case '"':
                    out += "\\\"";
                    return;
                case '\\':
                    out += "\\\\";
                    return;
                case '\n':
                    out += "\\n";
                    return;
                case '\t':
                    out += "\\t";
                    return;
                default:
                    break;
            }
            if (c < 0x20 || c == 0x7F) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                out += escaped;
            } else {
                out += bytes;
            }
        },
        [&out](unsigned char byte) { out.append("\\").append(hexByte(byte)); });
    return out + "\"";
}

std::string xmlText(std::string_view text) {
    std::string out;
    walk(
        text,
        [&out](char32_t c, std::string_view bytes) {
            switch (c) {
                case '&':
                    out += "&amp;";
                    return;
                case '<':
                    out += "&lt;";
                    return;
                case '>':
                    out += "&gt;";
                    return;
                case '"':
                    out += "&quot;";
                    return;
                case '\'':
                    out += "&apos;";
                    return;
                case '\n':
                    out += "&#10;";  // kept in attribute values too
                    return;
                default:
                    break;
            }
            // Code points XML does not allow are written byte by byte as \xHH text; surrogates
            // never get here, the decoder rejects them.
            const bool allowed =
                c == 0x09 || c == 0x0D || (c >= 0x20 && c != 0xFFFE && c != 0xFFFF);
            if (allowed) {
                out += bytes;
            } else {
                for (const char byte : bytes) {
                    out += hexByte(static_cast<unsigned char>(byte));
                }
            }
        },
        [&out](unsigned char byte) { out += hexByte(byte); });
    return out;
}

std::string shellWord(std::string_view text) {
    // Empty text is never plain, so it comes out as ''.
    bool plain = !text.empty();
    bool quotable = true;
    walk(
        text,
        [&](char32_t c, std::string_view) {
            const bool safe =
                (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                std::string_view("_-./:=+,@%").find(static_cast<char>(c)) != std::string_view::npos;
            // Plain needs every code point ASCII and in the safe set; the c < 0x80 test keeps a
            // non-ASCII value from matching through the cast to char.
            plain = plain && c < 0x80 && safe;
            // Single quotes keep everything but control characters, valid non-ASCII included.
            quotable = quotable && !isControl(c);
        },
        [&](unsigned char) { plain = quotable = false; });
    if (plain) {
        return std::string(text);
    }
    if (quotable) {
        std::string out = "'";
        for (const char c : text) {
            if (c == '\'') {
                // A quote closes the quoting, adds an escaped quote and reopens: it's becomes
                // 'it'\''s'.
                out.append("'\\''");
            } else {
                out.push_back(c);
            }
        }
        return out + "'";
    }
    // The $'...' form handles controls and invalid bytes; every byte from 0x7F on becomes \xHH
    // there, valid UTF-8 included.
    std::string out = "$'";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\'' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (byte < 0x20 || byte >= 0x7F) {
            out += hexByte(byte);
        } else {
            out += c;
        }
    }
    return out + "'";
}

std::string commandPromptWord(std::string_view text) {
    // Backslash is plain here, spaces and quotes are not.
    const bool plain = !text.empty() && text.find_first_not_of(
                                            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                            "0123456789_-./:\\+@") == std::string_view::npos;
    if (plain) {
        return std::string(text);
    }
    std::string out = "\"";
    size_t backslashes = 0;
    for (const char c : text) {
        if (c == '\\') {
            ++backslashes;
        } else {
            // Backslashes are literal unless a quote follows them.
            if (c == '"') {
                // The n backslashes already written plus n + 1 more give 2n + 1 before the quote,
                // so \" becomes \\\".
                out.append(backslashes + 1, '\\');
            }
            backslashes = 0;
        }
        out.push_back(c);
    }
    out.append(backslashes, '\\');  // before the closing quote
    return out + "\"";
}

}  // namespace qnhost::validate
