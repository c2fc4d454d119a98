// One process run of a shaper's transfer curve (defined in curve_definition.h) over the
// host's sample blocks, on a kernel path fixed at compile time (curve_dispatch.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "curve_definition.h"
#include "curve_dispatch.h"
#include "curve_kernels.h"

namespace qn::shapers {

// The scalar path: the definition sample by sample.
template <class Curve, class Module>
void runCurveScalar(const Module& module, int32_t bufferOffset, int32_t sampleCount) noexcept {
    if (sampleCount <= 0) {
        return;
    }
    const CurveBlocks<Curve> blocks = module.curveBlocks();
    if (!blocks.complete()) {
        return;
    }
    const std::ptrdiff_t first = bufferOffset;
    std::array<const float*, kCornerCount<Curve>> corners;
    for (std::size_t k = 0; k < corners.size(); ++k) {
        corners[k] = blocks.corners[k] + first;
    }
    curveKernelScalar<Curve>(blocks.out + first, blocks.control + first, corners.data(),
                             static_cast<std::size_t>(sampleCount));
}

// out[i] = curve(control[i], corner blocks at i) for the `sampleCount` positions from
// `bufferOffset` on, with the blocks `module.curveBlocks()` names. Every input of a position
// is read before its output is written, so `out` may be the same block as any input. Nothing
// is written when a block is missing (null) or the run is empty.
template <class Curve, CurvePath kPath, class Module>
void runCurve(const Module& module, int32_t bufferOffset, int32_t sampleCount) noexcept {
#if QN_CURVE_X86
    if constexpr (kPath == CurvePath::avx512) {
        avx512::runCurve<Curve>(module, bufferOffset, sampleCount);
    } else if constexpr (kPath == CurvePath::avx2) {
        avx2::runCurve<Curve>(module, bufferOffset, sampleCount);
    } else if constexpr (kPath == CurvePath::sse2) {
        sse2::runCurve<Curve>(module, bufferOffset, sampleCount);
    } else {
        runCurveScalar<Curve>(module, bufferOffset, sampleCount);
    }
#else
    runCurveScalar<Curve>(module, bufferOffset, sampleCount);
#endif
}

}  // namespace qn::shapers
