// Which vector instruction sets this process may use, read from the processor itself: the
// feature words CPUID reports, and whether the operating system saves the wider registers on a
// thread switch (XCR0, read with XGETBV). A feature the CPU has but the system does not save
// is unusable. Read when asked, so that nothing of it runs while a plug-in loads.
#pragma once

#include <cstdint>

#include "curve_simd_target.h"

#if QN_CURVE_X86
#include <cpuid.h>
#endif

namespace qn::shapers {

struct CpuVectorSupport {
    bool avx2 = false;
    bool avx512 = false;  // F and DQ, the subsets the AVX-512 kernel is built for
};

#if QN_CURVE_X86
namespace cpu_bits {
// CPUID leaf 1, ECX.
inline constexpr uint32_t kOsSavesExtendedState = 1u << 27;  // OSXSAVE: XGETBV may be used
// CPUID leaf 7 sub-leaf 0, EBX.
inline constexpr uint32_t kAvx2 = 1u << 5;
inline constexpr uint32_t kAvx512F = 1u << 16;
inline constexpr uint32_t kAvx512Dq = 1u << 17;
// XCR0: the register states the system saves.
inline constexpr uint64_t kSseAndAvxState = 0x6;  // XMM, upper halves of YMM
inline constexpr uint64_t kAvx512State = 0xE0;    // opmasks, upper halves of ZMM0-15, ZMM16-31
}  // namespace cpu_bits

inline uint64_t savedRegisterStates() noexcept {
    uint32_t low = 0;
    uint32_t high = 0;
    // XGETBV with ECX 0 reads XCR0; spelt out so that no target attribute is needed.
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (static_cast<uint64_t>(high) << 32) | low;
}
#endif

inline CpuVectorSupport readCpuVectorSupport() noexcept {
    CpuVectorSupport support;
#if QN_CURVE_X86
    using namespace cpu_bits;
    uint32_t eax = 0;
    uint32_t ebx = 0;
    uint32_t ecx = 0;
    uint32_t edx = 0;
    const uint32_t highestLeaf = __get_cpuid_max(0, nullptr);
    if (highestLeaf < 7) {
        return support;
    }
    __cpuid(1, eax, ebx, ecx, edx);
    if ((ecx & kOsSavesExtendedState) == 0) {
        return support;
    }
    const uint64_t states = savedRegisterStates();
    if ((states & kSseAndAvxState) != kSseAndAvxState) {
        return support;
    }
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    support.avx2 = (ebx & kAvx2) != 0;
    support.avx512 =
        (states & kAvx512State) == kAvx512State && (ebx & kAvx512F) != 0 && (ebx & kAvx512Dq) != 0;
#endif
    return support;
}

}  // namespace qn::shapers
