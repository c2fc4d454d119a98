// The flush guard: subnormal values read and compute as zero inside it, and the thread's
// previous floating-point mode is back after it.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>

#include <qn/denormal_flush.h>

namespace {

// Through volatile, so that the compiler cannot fold the arithmetic at build time.
float product(float a, float b) {
    volatile float x = a;
    volatile float y = b;
    return x * y;
}

float sum(float a, float b) {
    volatile float x = a;
    volatile float y = b;
    return x + y;
}

#if QN_DENORMAL_FLUSH_SSE
// The mode bits of MXCSR, without the exception flags that arithmetic sets as it goes.
unsigned floatingPointMode() {
    return _mm_getcsr() & ~0x3Fu;
}
#endif

TEST(DenormalFlush, SubnormalsAreZeroInsideAndBackAfter) {
#if QN_DENORMAL_FLUSH_SSE
    const float smallest = FLT_MIN;          // 2^-126, the smallest normal
    const float subnormal = FLT_MIN / 4.0f;  // 2^-128
    const unsigned before = floatingPointMode();
    ASSERT_EQ(before & qn::ScopedDenormalFlush::kFlushBits, 0u) << "the thread starts flushing";
    EXPECT_EQ(product(smallest, 0.25f), subnormal);  // a subnormal result, exactly
    EXPECT_EQ(sum(subnormal, 0.0f), subnormal);      // a subnormal operand, kept
    {
        qn::ScopedDenormalFlush flush;
        EXPECT_EQ(floatingPointMode(), before | qn::ScopedDenormalFlush::kFlushBits);
        EXPECT_EQ(product(smallest, 0.25f), 0.0f);           // the result flushed
        EXPECT_EQ(sum(subnormal, 0.0f), 0.0f);               // the operand read as zero
        EXPECT_EQ(product(smallest, 2.0f), 2.0f * FLT_MIN);  // normal values untouched
    }
    EXPECT_EQ(floatingPointMode(), before);
    EXPECT_EQ(product(smallest, 0.25f), subnormal);
#else
    GTEST_SKIP() << "no SSE floating-point mode on this target";
#endif
}

}  // namespace
