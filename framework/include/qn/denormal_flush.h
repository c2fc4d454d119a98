// Flush-to-zero for the span of one process call: subnormal inputs and results read as zero,
// so that a call costs the same however quietly a signal decays towards silence (many
// processors take a slow path for every subnormal operand). The previous mode is put back on
// the way out, so the host's thread is left as it was found. Not for code whose results are
// defined to the bit for subnormal values.
#pragma once

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <xmmintrin.h>
#define QN_DENORMAL_FLUSH_SSE 1
#else
#define QN_DENORMAL_FLUSH_SSE 0
#endif

namespace qn {

class ScopedDenormalFlush {
  public:
    // MXCSR: FTZ writes subnormal results as zero, DAZ reads subnormal operands as zero.
    static constexpr unsigned kFlushBits = 0x8000u | 0x0040u;

    // Context: inside process, for the span of one call.
    ScopedDenormalFlush() noexcept {
#if QN_DENORMAL_FLUSH_SSE
        saved_ = _mm_getcsr();
        _mm_setcsr(saved_ | kFlushBits);
#endif
    }
    ~ScopedDenormalFlush() {
#if QN_DENORMAL_FLUSH_SSE
        _mm_setcsr(saved_);
#endif
    }
    ScopedDenormalFlush(const ScopedDenormalFlush&) = delete;
    ScopedDenormalFlush& operator=(const ScopedDenormalFlush&) = delete;

  private:
    // Unused where there is no SSE control register to save (a build without SSE2).
    [[maybe_unused]] unsigned saved_ = 0;
};

}  // namespace qn
