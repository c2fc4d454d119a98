// Numbers as the hosts read and write them: decimal with a point whatever the process's locale
// is or becomes, as the C library writes them in the C locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>

#include "decimal_numbers.h"

namespace {

using qnhost::fixedDecimal;
using qnhost::floatDecimal;
using qnhost::readDecimal;
using qnhost::readWholeNumber;
using qnhost::significantDecimal;

TEST(DecimalNumbers, ReadsWholeDecimalNumbersAndNothingElse) {
    const struct {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"6.6", 6.6},          {"-0.5", -0.5},
        {"+1e3", 1000.0},      {".5", 0.5},
        {"5.", 5.0},           {"044100", 44100.0},
        {"1E-2", 0.01},        {"0", 0.0},
        {"", std::nullopt},    {" 1", std::nullopt},
        {"1 ", std::nullopt},  {"0x10", std::nullopt},
        {"inf", std::nullopt}, {"-inf", std::nullopt},
        {"nan", std::nullopt}, {"+-1", std::nullopt},
        {"--1", std::nullopt}, {"1e400", std::nullopt},
        {"1,5", std::nullopt}, {"5v", std::nullopt},
        {"+", std::nullopt},   {".", std::nullopt},
        {"e5", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(readDecimal(c.text), c.value) << '"' << c.text << '"';
    }
}

TEST(DecimalNumbers, ReadsWholeNumbersAsDecimalWithinTheirType) {
    EXPECT_EQ(readWholeNumber<int32_t>("044100"), 44100);  // never octal
    EXPECT_EQ(readWholeNumber<int32_t>("-007"), -7);
    EXPECT_EQ(readWholeNumber<int32_t>("+5"), 5);
    EXPECT_EQ(readWholeNumber<int32_t>("2147483647"), INT32_MAX);
    EXPECT_EQ(readWholeNumber<int32_t>("-2147483648"), INT32_MIN);
    EXPECT_EQ(readWholeNumber<int64_t>("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(readWholeNumber<uint32_t>("4294967295"), UINT32_MAX);
    EXPECT_EQ(readWholeNumber<uint8_t>("255"), 255);
    // Unsigned types still accept a sign: "-0" reads as 0 for uint8_t, while "-1" is refused as
    // below the range.
    EXPECT_EQ(readWholeNumber<uint8_t>("-0"), 0);
    // Refused: one past each end of the int32_t range, hex, exponent and point forms, a lone or
    // doubled sign, surrounding spaces, and a value too long even for 64 bits.
    for (const char* refused : {"2147483648", "-2147483649", "0x10", "1e3", "1.0", "", "-", "+-1",
                                " 1", "1 ", "99999999999999999999"}) {
        EXPECT_EQ(readWholeNumber<int32_t>(refused), std::nullopt) << '"' << refused << '"';
    }
    EXPECT_EQ(readWholeNumber<uint8_t>("256"), std::nullopt);
    EXPECT_EQ(readWholeNumber<uint8_t>("-1"), std::nullopt);
    EXPECT_EQ(readWholeNumber<int64_t>("-9223372036854775809"), std::nullopt);
}

// printf's own text for one value, in whatever locale is in force.
std::string printed(const char* format, double value) {
    // In %.2f, 1e300 takes 301 digits before the point plus three more characters, which fits in
    // 512 bytes with the terminator.
    char text[512];  // room for 1e300 in fixed notation
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// -0.0 checks that the sign of zero is kept; 2.675 is stored just below itself, so %.2f gives
// "2.67" and fixedDecimal must round the binary value the same way.
const double kValues[] = {0.0,  -0.0, 1.5,      0.125, 2.675, 48000.0,
                          1e10, 1e-5, -123.456, 720.0, 1e300, 3.0000001192092896};

// Every form, as the C library writes it in the C locale.
void expectTheCLocalesText() {
    for (const double value : kValues) {
        // %.17g names the value in full in any failure below, so two doubles that print alike at
        // fewer digits are still told apart.
        SCOPED_TRACE(printed("%.17g", value));
        EXPECT_EQ(fixedDecimal(value, 2), printed("%.2f", value));
        EXPECT_EQ(fixedDecimal(value, 0), printed("%.0f", value));
        EXPECT_EQ(significantDecimal(value), printed("%g", value));
        EXPECT_EQ(significantDecimal(value, 9), printed("%.9g", value));
        EXPECT_EQ(significantDecimal(value, 17), printed("%.17g", value));
    }
    // "0.100000001" has nine significant digits, enough to show that the float nearest 0.1 is not
    // 0.1.
    EXPECT_EQ(floatDecimal(0.1f), "0.100000001");
}

// A locale whose decimal point is a comma, by the names systems give it.
bool switchToGermanNumbers() {
    // Names are tried in order and the first one setlocale accepts wins; a refused name returns
    // null and leaves the current locale as it was.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "German_Germany.1252"}) {
        if (std::setlocale(LC_ALL, name) != nullptr) {
            return true;
        }
    }
    return false;
}

TEST(DecimalNumbers, WriteAndReadTheSameWhateverTheLocale) {
    std::setlocale(LC_ALL, "C");
    expectTheCLocalesText();
    // The reference text is taken in the C locale before switching: "1.50" followed by "0.5" gives
    // "1.500.5".
    const std::string inC = fixedDecimal(1.5, 2) + significantDecimal(0.5);

    if (!switchToGermanNumbers()) {
#if defined(_WIN32)
        GTEST_SKIP() << "this system has no German locale";
#else
        FAIL() << "no German locale: scripts/install-deps.sh generates de_DE.UTF-8";
#endif
    }
    // This check proves the switch reached printf: if printf still wrote "1.50", the equality on
    // the next line would pass without testing anything.
    EXPECT_EQ(printed("%.2f", 1.5), "1,50") << "printf ignores the locale: the test shows nothing";
    EXPECT_EQ(fixedDecimal(1.5, 2) + significantDecimal(0.5), inC);
    EXPECT_EQ(readDecimal("7.5"), 7.5);
    // The comma is refused even though it is this locale's own decimal point, so reading never
    // follows the locale.
    EXPECT_EQ(readDecimal("7,5"), std::nullopt);
    // setlocale is process-wide, so it is put back to "C" to keep the German locale out of tests
    // that run later.
    std::setlocale(LC_ALL, "C");
}

}  // namespace
