// The vector operations the curve loop (curve_simd_loop.h) is written in, one set per width:
// SSE2 (4 lanes, the baseline of every x86 build), AVX2 (8) and AVX-512 F+DQ (16). Each set
// names its float vector, its comparison mask and its four-lane set (`Narrow`); the four-lane
// sets also a tail, the first one to three lanes, read and written without touching the memory
// past a run's end. The AVX sets are compiled by function attribute only.
#pragma once

#include <cstddef>

#include "curve_simd_target.h"

#if QN_CURVE_X86

namespace qn::shapers {

struct Sse2Ops {
    static constexpr std::size_t kLanes = 4;
    using Narrow = Sse2Ops;  // the four-lane operations of this width's code
    using Floats = __m128;
    using Mask = __m128;
    using Tail = std::size_t;  // 1 to 3 lanes

    static QN_CURVE_INLINE Tail tail(std::size_t lanes) noexcept { return lanes; }
    static QN_CURVE_INLINE Floats load(const float* from) noexcept { return _mm_loadu_ps(from); }
    // SSE2 has no masked load: one, two or two plus one floats, the rest zero.
    static QN_CURVE_INLINE Floats load(const float* from, Tail lanes) noexcept {
        if (lanes == 1) {
            return _mm_load_ss(from);
        }
        const __m128 two =
            _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(from)));
        return lanes == 2 ? two : _mm_movelh_ps(two, _mm_load_ss(from + 2));
    }
    static QN_CURVE_INLINE void store(float* to, Floats v) noexcept { _mm_storeu_ps(to, v); }
    static QN_CURVE_INLINE void store(float* to, Floats v, Tail lanes) noexcept {
        if (lanes == 1) {
            _mm_store_ss(to, v);
            return;
        }
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to), _mm_castps_si128(v));
        if (lanes == 3) {
            _mm_store_ss(to + 2, _mm_movehl_ps(v, v));
        }
    }
    static QN_CURVE_INLINE Floats splat(float value) noexcept { return _mm_set1_ps(value); }
    static QN_CURVE_INLINE Floats zero() noexcept { return _mm_setzero_ps(); }
    static QN_CURVE_INLINE Mask atOrAbove(Floats x, Floats limit) noexcept {
        return _mm_cmpge_ps(x, limit);
    }
    // Unordered: true for a NaN too.
    static QN_CURVE_INLINE Mask notAtOrAbove(Floats x, Floats limit) noexcept {
        return _mm_cmpnge_ps(x, limit);
    }
    // whenTrue where the mask is set (SSE2 has no blend instruction).
    static QN_CURVE_INLINE Floats select(Mask mask, Floats whenFalse, Floats whenTrue) noexcept {
        return _mm_or_ps(_mm_and_ps(mask, whenTrue), _mm_andnot_ps(mask, whenFalse));
    }
    static QN_CURVE_INLINE Floats subtract(Floats a, Floats b) noexcept { return _mm_sub_ps(a, b); }
    static QN_CURVE_INLINE Floats multiply(Floats a, Floats b) noexcept { return _mm_mul_ps(a, b); }
    static QN_CURVE_INLINE Floats divide(Floats a, Floats b) noexcept { return _mm_div_ps(a, b); }
    // lower + (upper - lower) * t in double, in that order, each lane rounded once to float.
    static QN_CURVE_INLINE Floats interpolate(Floats lower, Floats upper, Floats t) noexcept {
        return _mm_movelh_ps(narrowed(lowerHalf(lower), lowerHalf(upper), lowerHalf(t)),
                             narrowed(upperHalf(lower), upperHalf(upper), upperHalf(t)));
    }

  private:
    static QN_CURVE_INLINE __m128d lowerHalf(__m128 v) noexcept { return _mm_cvtps_pd(v); }
    static QN_CURVE_INLINE __m128d upperHalf(__m128 v) noexcept {
        return _mm_cvtps_pd(_mm_movehl_ps(v, v));
    }
    static QN_CURVE_INLINE __m128 narrowed(__m128d lower, __m128d upper, __m128d t) noexcept {
        return _mm_cvtpd_ps(_mm_add_pd(lower, _mm_mul_pd(_mm_sub_pd(upper, lower), t)));
    }
};

// Four lanes in code built for AVX2 or AVX-512: SSE2's operations, VEX-encoded there, with a
// one-instruction select. The tails of the wider widths run on it.
struct Avx4Ops : Sse2Ops {
    static QN_CURVE_AVX2 Floats select(Mask mask, Floats whenFalse, Floats whenTrue) noexcept {
        return _mm_blendv_ps(whenFalse, whenTrue, mask);
    }
};

struct Avx2Ops {
    static constexpr std::size_t kLanes = 8;
    using Narrow = Avx4Ops;
    using Floats = __m256;
    using Mask = __m256;

    static QN_CURVE_AVX2 Floats load(const float* from) noexcept { return _mm256_loadu_ps(from); }
    static QN_CURVE_AVX2 void store(float* to, Floats v) noexcept { _mm256_storeu_ps(to, v); }
    static QN_CURVE_AVX2 Floats splat(float value) noexcept { return _mm256_set1_ps(value); }
    static QN_CURVE_AVX2 Floats zero() noexcept { return _mm256_setzero_ps(); }
    static QN_CURVE_AVX2 Mask atOrAbove(Floats x, Floats limit) noexcept {
        return _mm256_cmp_ps(x, limit, _CMP_GE_OQ);
    }
    static QN_CURVE_AVX2 Mask notAtOrAbove(Floats x, Floats limit) noexcept {
        return _mm256_cmp_ps(x, limit, _CMP_NGE_UQ);
    }
    static QN_CURVE_AVX2 Floats select(Mask mask, Floats whenFalse, Floats whenTrue) noexcept {
        return _mm256_blendv_ps(whenFalse, whenTrue, mask);
    }
    static QN_CURVE_AVX2 Floats subtract(Floats a, Floats b) noexcept {
        return _mm256_sub_ps(a, b);
    }
    static QN_CURVE_AVX2 Floats multiply(Floats a, Floats b) noexcept {
        return _mm256_mul_ps(a, b);
    }
    static QN_CURVE_AVX2 Floats divide(Floats a, Floats b) noexcept { return _mm256_div_ps(a, b); }
    static QN_CURVE_AVX2 Floats interpolate(Floats lower, Floats upper, Floats t) noexcept {
        const __m128 low = narrowed(lowerHalf(lower), lowerHalf(upper), lowerHalf(t));
        const __m128 high = narrowed(upperHalf(lower), upperHalf(upper), upperHalf(t));
        return _mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1);
    }

  private:
    static QN_CURVE_AVX2 __m256d lowerHalf(__m256 v) noexcept {
        return _mm256_cvtps_pd(_mm256_castps256_ps128(v));
    }
    static QN_CURVE_AVX2 __m256d upperHalf(__m256 v) noexcept {
        return _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1));
    }
    static QN_CURVE_AVX2 __m128 narrowed(__m256d lower, __m256d upper, __m256d t) noexcept {
        return _mm256_cvtpd_ps(_mm256_add_pd(lower, _mm256_mul_pd(_mm256_sub_pd(upper, lower), t)));
    }
};

struct Avx512Ops {
    static constexpr std::size_t kLanes = 16;
    using Narrow = Avx4Ops;
    using Floats = __m512;
    using Mask = __mmask16;

    // The all-lanes masked forms compile to the plain instructions; the unmasked intrinsics
    // trip a false "may be used uninitialized" in some compilers' headers.
    static constexpr __mmask8 kAllEight = 0xFF;

    static QN_CURVE_AVX512 Floats load(const float* from) noexcept { return _mm512_loadu_ps(from); }
    static QN_CURVE_AVX512 void store(float* to, Floats v) noexcept { _mm512_storeu_ps(to, v); }
    static QN_CURVE_AVX512 Floats splat(float value) noexcept { return _mm512_set1_ps(value); }
    static QN_CURVE_AVX512 Floats zero() noexcept { return _mm512_setzero_ps(); }
    static QN_CURVE_AVX512 Mask atOrAbove(Floats x, Floats limit) noexcept {
        return _mm512_cmp_ps_mask(x, limit, _CMP_GE_OQ);
    }
    static QN_CURVE_AVX512 Mask notAtOrAbove(Floats x, Floats limit) noexcept {
        return _mm512_cmp_ps_mask(x, limit, _CMP_NGE_UQ);
    }
    static QN_CURVE_AVX512 Floats select(Mask mask, Floats whenFalse, Floats whenTrue) noexcept {
        return _mm512_mask_blend_ps(mask, whenFalse, whenTrue);
    }
    static QN_CURVE_AVX512 Floats subtract(Floats a, Floats b) noexcept {
        return _mm512_sub_ps(a, b);
    }
    static QN_CURVE_AVX512 Floats multiply(Floats a, Floats b) noexcept {
        return _mm512_mul_ps(a, b);
    }
    static QN_CURVE_AVX512 Floats divide(Floats a, Floats b) noexcept {
        return _mm512_div_ps(a, b);
    }
    static QN_CURVE_AVX512 Floats interpolate(Floats lower, Floats upper, Floats t) noexcept {
        const __m256 low = narrowed(lowerHalf(lower), lowerHalf(upper), lowerHalf(t));
        const __m256 high = narrowed(upperHalf(lower), upperHalf(upper), upperHalf(t));
        return _mm512_insertf32x8(_mm512_castps256_ps512(low), high, 1);
    }

  private:
    static QN_CURVE_AVX512 __m512d lowerHalf(__m512 v) noexcept {
        return _mm512_maskz_cvtps_pd(kAllEight, _mm512_maskz_extractf32x8_ps(kAllEight, v, 0));
    }
    static QN_CURVE_AVX512 __m512d upperHalf(__m512 v) noexcept {
        return _mm512_maskz_cvtps_pd(kAllEight, _mm512_maskz_extractf32x8_ps(kAllEight, v, 1));
    }
    static QN_CURVE_AVX512 __m256 narrowed(__m512d lower, __m512d upper, __m512d t) noexcept {
        return _mm512_maskz_cvtpd_ps(
            kAllEight, _mm512_add_pd(lower, _mm512_mul_pd(_mm512_sub_pd(upper, lower), t)));
    }
};

}  // namespace qn::shapers

#endif
