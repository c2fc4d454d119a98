/*
 * Appends text and numbers to a FixedText in the caller's buffer and truncates at its capacity.
 * Numbers are turned into digits by digitsOf in a local array, so nothing allocates. Each append
 * ends by writing the terminator.
 */
#include "fixed_text.h"

#include <array>

namespace qnhost {

namespace {

// The digits of `number` in `base`, most significant first.
std::array<char, 24> digitsOf(uint64_t number, unsigned base) noexcept {
    // 24 characters hold the 20 decimal digits of the largest uint64_t with room left. Because
    // count stays below 24, the zeroed tail keeps the result terminated.
    std::array<char, 24> reversed{};
    size_t count = 0;
    // do-while writes one digit even for zero, so zero prints "0".
    do {
        reversed[count++] = "0123456789abcdef"[number % base];
        number /= base;
    } while (number != 0);
    std::array<char, 24> digits{};
    for (size_t i = 0; i < count; ++i) {
        digits[i] = reversed[count - 1 - i];
    }
    return digits;
}

}  // namespace

FixedText::FixedText(std::span<char> buffer) noexcept : buffer(buffer) {
    this->buffer[0] = '\0';
}

FixedText& FixedText::operator<<(const char* part) noexcept {
    // One slot is always kept for the terminator: an 8-character buffer holds at most 7
    // characters.
    while (*part != '\0' && length + 1 < buffer.size()) {
        buffer[length++] = *part++;
    }
    buffer[length] = '\0';
    return *this;
}

FixedText& FixedText::operator<<(int64_t number) noexcept {
    if (number < 0) {
        *this << "-";
    }
    // Negating in unsigned arithmetic gives INT64_MIN's magnitude, 9223372036854775808, with no
    // signed overflow.
    const uint64_t magnitude = number < 0 ? 0 - static_cast<uint64_t>(number) : uint64_t(number);
    return *this << digitsOf(magnitude, 10).data();
}

FixedText& FixedText::appendHex(uint64_t number) noexcept {
    return *this << digitsOf(number, 16).data();
}

}  // namespace qnhost
