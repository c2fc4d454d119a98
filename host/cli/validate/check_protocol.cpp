/*
 * Frames report messages as a kind letter, the text's length in eight lowercase hex digits, then
 * the text, and parses them back. Both encoders produce the same bytes, but one writes into a
 * caller's buffer without allocating. MessageReader keeps partial input across feed calls and
 * hands out finished messages through take.
 */
#include "validate/check_protocol.h"

#include <cstdio>
#include <cstdlib>

namespace qnhost::validate {

namespace {

constexpr size_t kHeader = 9;  // the letter and eight hex digits

}  // namespace

size_t encodeMessageInto(char* out, size_t capacity, MessageKind kind, std::string_view text) {
    if (capacity < kHeader + text.size()) {
        return 0;
    }
    out[0] = static_cast<char>(kind);
    for (size_t digit = 0; digit < kHeader - 1; ++digit) {
        // Fills the digits from the last header byte backwards, lowest nibble first: a 26-byte
        // text gives "0000001a", as encodeMessage's %08zx does.
        out[kHeader - 1 - digit] = "0123456789abcdef"[(text.size() >> (4 * digit)) & 0xfu];
    }
    for (size_t i = 0; i < text.size(); ++i) {
        out[kHeader + i] = text[i];
    }
    return kHeader + text.size();
}

std::string encodeMessage(MessageKind kind, std::string_view text) {
    char header[kHeader + 1];
    std::snprintf(header, sizeof header, "%c%08zx", static_cast<char>(kind), text.size());
    return std::string(header, kHeader) + std::string(text);
}

void MessageReader::feed(std::string_view bytes) {
    pending.append(bytes);
    size_t at = 0;
    while (pending.size() - at >= kHeader) {
        const std::string digits = pending.substr(at + 1, kHeader - 1);
        char* after = nullptr;
        const unsigned long length = std::strtoul(digits.c_str(), &after, 16);
        // A non-hex character stops strtoul early, so everything still pending becomes one failure
        // and is then erased.
        if (after != digits.c_str() + digits.size()) {
            // Not our framing: keep it as one failure so that nothing is lost silently.
            complete.push_back({MessageKind::kFailed, "garbled report: " + pending.substr(at)});
            at = pending.size();
            break;
        }
        // A text that has not fully arrived stays pending until a later feed.
        if (pending.size() - at - kHeader < length) {
            break;
        }
        complete.push_back(
            {static_cast<MessageKind>(pending[at]), pending.substr(at + kHeader, length)});
        at += kHeader + length;
    }
    pending.erase(0, at);
}

std::vector<Message> MessageReader::take() {
    std::vector<Message> taken;
    taken.swap(complete);
    return taken;
}

}  // namespace qnhost::validate
