/*
 * Escapes text for JSON, XML, a POSIX shell and a Windows command line. The first three walk it
 * with forEachCodePoint, so bytes that are no valid UTF-8 are met one at a time. jsonString and
 * xmlText rewrite what their format reserves or cannot hold. shellWord first scans the whole text
 * and then chooses among three quotings. commandPromptWord works on plain bytes, since only
 * backslashes and double quotes matter to how a program splits its command line.
 */
#include "text/text_escape.h"

#include <cstdio>

#include "text/utf8.h"

namespace qnhost {

namespace {

// Byte 0x1b gives the four characters \x1b; jsonString, xmlText and shellWord all use it for bytes
// they cannot keep raw.
std::string hexByte(unsigned char value) {
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02x", value);
    return text;
}

}  // namespace

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    // An invalid byte gets a backslash before hexByte's \xnn, so the JSON text \\xff reads back as
    // the four characters \xff and not as an escape, which JSON lacks.
    forEachCodePoint(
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
    forEachCodePoint(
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
            // XML 1.0's Char production: tab, CR, LF (handled above), and everything from U+0020
            // but U+FFFE and U+FFFF. Surrogates never get here, since decodeUtf8 refuses them.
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
    bool plain = !text.empty();
    bool quotable = true;
    forEachCodePoint(
        text,
        [&](char32_t c, std::string_view) {
            const bool safe =
                (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                std::string_view("_-./:=+,@%").find(static_cast<char>(c)) != std::string_view::npos;
            // safe casts c to char, so without c < 0x80 a code point such as U+012E (low byte
            // 0x2E, '.') would pass the list.
            plain = plain && c < 0x80 && safe;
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
                // A quote cannot stand inside single quotes, so it closes them, adds an escaped
                // quote and reopens them: it's becomes 'it'\''s'.
                out.append("'\\''");
            } else {
                out.push_back(c);
            }
        }
        return out + "'";
    }
    // Every byte outside printable ASCII is written as \xnn here, valid UTF-8 included, so é (C3
    // A9) becomes \xc3\xa9.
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
                // Together with the n backslashes already written this makes 2n+1, which a program
                // reads back as n backslashes and a literal quote: a\"b becomes "a\\\"b".
                out.append(backslashes + 1, '\\');
            }
            backslashes = 0;
        }
        out.push_back(c);
    }
    out.append(backslashes, '\\');  // before the closing quote
    return out + "\"";
}

}  // namespace qnhost
