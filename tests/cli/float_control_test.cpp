// The floating-point control compared around every module call: which bits count and how a
// change is named. Bit positions are those of the x86 manuals (MXCSR: DAZ 6, masks 7-12,
// rounding 13-14, FTZ 15; x87 control word: masks 0-5, precision 8-9, rounding 10-11).
#include <gtest/gtest.h>

#include <string>

#include <qn/denormal_flush.h>
#include "validate/float_control.h"

namespace qnhost::validate {
namespace {

TEST(FloatControl, NamesEachChangedGroupOfBits) {
    struct Case {
        FloatControl before;
        FloatControl after;
        std::string expected;
    };
    const Case cases[] = {
        {{0x1f80, 0x037f}, {0x1f80, 0x037f}, ""},
        {{0x1f80, 0x037f}, {0x9f80, 0x037f}, "flush-to-zero off -> on (MXCSR 0x1f80 -> 0x9f80)"},
        {{0x1f80, 0x037f},
         {0x1fc0, 0x037f},
         "denormals-are-zero off -> on (MXCSR 0x1f80 -> 0x1fc0)"},
        {{0x1f80, 0x037f},
         {0xff80, 0x037f},
         "flush-to-zero off -> on, SSE rounding to nearest -> toward zero (MXCSR 0x1f80 -> "
         "0xff80)"},
        {{0x1f80, 0x037f},
         {0x3f80, 0x037f},
         "SSE rounding to nearest -> down (MXCSR 0x1f80 -> 0x3f80)"},
        {{0x1f80, 0x037f},
         {0x5f80, 0x037f},
         "SSE rounding to nearest -> up (MXCSR 0x1f80 -> 0x5f80)"},
        {{0x1f80, 0x037f},
         {0x1e80, 0x037f},
         "SSE denormal operand exception masked -> unmasked (MXCSR 0x1f80 -> 0x1e80)"},
        {{0x1d80, 0x037f},
         {0x1f80, 0x037f},
         "SSE divide by zero exception unmasked -> masked (MXCSR 0x1d80 -> 0x1f80)"},
        {{0x1f80, 0x037f},
         {0x1f80, 0x027f},
         "x87 precision extended -> double (x87 control word 0x037f -> 0x027f)"},
        {{0x1f80, 0x037f},
         {0x1f80, 0x0f7e},
         "x87 rounding to nearest -> toward zero, x87 invalid operation exception masked -> "
         "unmasked (x87 control word 0x037f -> 0x0f7e)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(describeFloatControlChange(c.before, c.after), c.expected)
            << std::hex << c.after.mxcsr << " " << c.after.x87;
    }
}

#if defined(__SSE2__)
TEST(FloatControl, SeesTheDenormalFlushAndItsRestoringButNoStatusFlags) {
    const FloatControl before = readFloatControl();
    {
        const qn::ScopedDenormalFlush flush;
        EXPECT_NE(readFloatControl(), before);
    }
    EXPECT_EQ(readFloatControl(), before);
    // A sticky flag (precision, from 1/3) is status, not control.
    volatile float one = 1.0f;
    volatile float three = 3.0f;
    volatile float third = one / three;
    static_cast<void>(third);
    EXPECT_EQ(readFloatControl(), before);
    // What was read can be put back.
    FloatControl changed = before;
    changed.mxcsr |= 0x8000u;
    writeFloatControl(changed);
    EXPECT_EQ(readFloatControl(), changed);
    writeFloatControl(before);
    EXPECT_EQ(readFloatControl(), before);
}
#endif

}  // namespace
}  // namespace qnhost::validate
