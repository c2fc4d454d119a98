// The curve kernels of every vector width this build holds: the one loop of curve_simd_loop.h,
// built for SSE2 (namespace sse2), AVX2 (avx2) and AVX-512 F+DQ (avx512). Each namespace has
// runCurve, a module's run, and curveKernel, the same loop over plain blocks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "curve_definition.h"
#include "curve_position.h"
#include "curve_prefetch.h"
#include "curve_simd_target.h"
#include "curve_vector_ops.h"

#if QN_CURVE_X86

namespace qn::shapers::sse2 {
using VectorOps = Sse2Ops;
#include "curve_simd_loop.h"
}  // namespace qn::shapers::sse2

namespace qn::shapers::avx2 {
using VectorOps = Avx2Ops;
QN_CURVE_TARGET_BEGIN("avx2")
#include "curve_simd_loop.h"
QN_CURVE_TARGET_END
}  // namespace qn::shapers::avx2

namespace qn::shapers::avx512 {
using VectorOps = Avx512Ops;
QN_CURVE_TARGET_BEGIN("avx512f,avx512dq")
#include "curve_simd_loop.h"
QN_CURVE_TARGET_END
}  // namespace qn::shapers::avx512

#endif
