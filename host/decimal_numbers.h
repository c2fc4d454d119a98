// Numbers as people read and write them: decimal, with a point, the same bytes whatever the
// process's locale is or becomes (a module may switch it in open). Every number the hosts parse
// from text or print goes through these, never through printf's %f/%g/%e, strtod or a stream.
#pragma once

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace qnhost {

// As printf's "%.*f" writes it in the C locale: fixedDecimal(1.5, 2) is "1.50".
std::string fixedDecimal(double value, int decimals);
// As printf's "%.*g" writes it in the C locale: "48000", "0.5", "1e+10".
std::string significantDecimal(double value, int digits = 6);
// Nine significant digits, as many as tell every float apart ("%.9g").
std::string floatDecimal(float value);
// The shortest text that reads back to the same value ("0.1", not "0.100000001"), so that two
// values that differ never print alike.
std::string shortestDecimal(float value);
std::string shortestDecimal(double value);

// The whole text as a finite decimal number: an optional sign, digits with an optional point,
// an optional exponent ("6.6", "-0.5", "+1e3", ".5"). Nothing for anything else: empty text,
// spaces, hexadecimal, inf and nan, a number beyond a double's range.
std::optional<double> readDecimal(std::string_view text);

// The whole text as a decimal whole number within Integer's range: an optional sign and digits.
// Leading zeros change nothing ("044100" is 44100): no octal, no hexadecimal.
template <typename Integer>
std::optional<Integer> readWholeNumber(std::string_view text) {
    static_assert(std::numeric_limits<Integer>::is_integer);
    const char* first = text.data();
    const char* last = first + text.size();
    bool negative = false;
    if (first != last && (*first == '+' || *first == '-')) {
        negative = *first == '-';
        ++first;
    }
    if (first == last || *first < '0' || *first > '9') {
        return std::nullopt;  // no digits, or a second sign
    }
    uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(first, last, magnitude);
    if (error != std::errc() || end != last) {
        return std::nullopt;
    }
    if (negative) {
        const auto lowest = static_cast<int64_t>(std::numeric_limits<Integer>::min());
        if (magnitude > static_cast<uint64_t>(-(lowest + 1)) + 1) {
            return std::nullopt;
        }
        return static_cast<Integer>(-static_cast<int64_t>(magnitude - 1) - 1);
    }
    if (magnitude > static_cast<uint64_t>(std::numeric_limits<Integer>::max())) {
        return std::nullopt;
    }
    return static_cast<Integer>(magnitude);
}

}  // namespace qnhost
