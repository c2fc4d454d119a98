#include "decimal_numbers.h"

#include <array>
#include <cmath>

namespace qnhost {

namespace {

// Room for any double in fixed notation with the decimals asked for: 309 digits before the
// point at most.
constexpr size_t kRoom = 400;

std::string written(double value, std::chars_format format, int precision) {
    std::array<char, kRoom> text{};
    const auto [end, error] =
        std::to_chars(text.data(), text.data() + text.size(), value, format, precision);
    if (error != std::errc()) {
        return "?";  // more decimals than anyone asks for
    }
    return std::string(text.data(), end);
}

// to_chars without a precision writes the shortest text that reads back to the same value.
template <typename Number>
std::string shortestText(Number value) {
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value);
    return std::string(text, written.ptr);
}

}  // namespace

std::string fixedDecimal(double value, int decimals) {
    return written(value, std::chars_format::fixed, decimals);
}

std::string significantDecimal(double value, int digits) {
    return written(value, std::chars_format::general, digits);
}

std::string floatDecimal(float value) {
    return significantDecimal(static_cast<double>(value), 9);
}

std::string shortestDecimal(float value) {
    return shortestText(value);
}

std::string shortestDecimal(double value) {
    return shortestText(value);
}

std::optional<double> readDecimal(std::string_view text) {
    const char* first = text.data();
    const char* last = first + text.size();
    // One sign at most; from_chars takes a minus sign only.
    const char* digits = first != last && (*first == '+' || *first == '-') ? first + 1 : first;
    if (first != last && *first == '+') {
        ++first;
    }
    // A digit or a point must follow the sign: no second sign, no "inf" or "nan".
    if (digits == last || !((*digits >= '0' && *digits <= '9') || *digits == '.')) {
        return std::nullopt;
    }
    double value = 0.0;
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
    if (error != std::errc() || end != last || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

}  // namespace qnhost
