// The curve's one vector loop, written over the operations of a vector width (`VectorOps`,
// curve_vector_ops.h): the segment chosen with comparison masks and selects, the position t in
// single precision (curve_position.h), the interpolation in double. Runs and run ends shorter
// than a vector take narrower steps (curveTail), with the same arithmetic.
//
// No include guard: curve_kernels.h includes this once per width, inside that width's namespace
// (which names its operations `VectorOps`) and between QN_CURVE_TARGET_BEGIN and _END, so that
// every function here is compiled for the width's instruction set.

// The V::kLanes positions from `at`, or with a tail (four-lane widths only) only its lanes: the
// others are neither read nor written. Every input of a position is read before its output is
// written.
template <class V, class Curve, class... Tail>
QN_CURVE_INLINE void curveStep(const CurveBlocks<Curve>& blocks, std::ptrdiff_t at,
                               const Tail&... tail) noexcept {
    constexpr std::size_t kCorners = kCornerCount<Curve>;
    const typename V::Floats x = V::load(blocks.control + at, tail...);
    typename V::Floats y[kCorners];
#pragma GCC unroll 8
    for (std::size_t k = 0; k < kCorners; ++k) {
        y[k] = V::load(blocks.corners[k] + at, tail...);
    }
    // The masks rise with the breakpoints, so the last one set picks the segment.
    typename V::Floats lower = y[0];
    typename V::Floats upper = y[1];
    typename V::Floats start = V::zero();
#pragma GCC unroll 8
    for (std::size_t b = 0; b < Curve::breakpoints.size(); ++b) {
        const typename V::Floats breakpoint = V::splat(Curve::breakpoints[b]);
        const typename V::Mask atOrAbove = V::atOrAbove(x, breakpoint);
        lower = V::select(atOrAbove, lower, y[b + 1]);
        upper = V::select(atOrAbove, upper, y[b + 2]);
        start = V::select(atOrAbove, start, breakpoint);
    }
    const typename V::Floats fromStart = V::subtract(x, start);
    typename V::Floats t;
    if constexpr (kWidthIsPowerOfTwo<Curve>) {
        t = V::multiply(fromStart, V::splat(kInverseWidth<Curve>));
    } else {
        t = V::divide(fromStart, V::splat(Curve::width));
    }
    typename V::Floats result = V::interpolate(lower, upper, t);
    // "Not at or above" is unordered, so a NaN control takes the bottom corner.
    result = V::select(V::notAtOrAbove(x, V::splat(kLowerThreshold)), result, y[0]);
    result = V::select(V::atOrAbove(x, V::splat(kUpperThreshold)), result, y[kCorners - 1]);
    V::store(blocks.out + at, result, tail...);
}

// The `count` positions from `at`, fewer than a vector of V: whole steps of the narrower widths
// (8 and 4 lanes, in this width's encoding), then a four-lane partial step for the last one to
// three. Cheaper than one masked step of the full width where wide vectors split into halves,
// and the same arithmetic lane by lane.
template <class V, class Curve>
QN_CURVE_INLINE void curveTail(const CurveBlocks<Curve>& blocks, std::ptrdiff_t at,
                               std::size_t count) noexcept {
    if constexpr (V::kLanes > Avx2Ops::kLanes) {
        if (count >= Avx2Ops::kLanes) {
            curveStep<Avx2Ops, Curve>(blocks, at);
            at += static_cast<std::ptrdiff_t>(Avx2Ops::kLanes);
            count -= Avx2Ops::kLanes;
        }
    }
    using Narrow = typename V::Narrow;
    if constexpr (V::kLanes > Narrow::kLanes) {
        if (count >= Narrow::kLanes) {
            curveStep<Narrow, Curve>(blocks, at);
            at += static_cast<std::ptrdiff_t>(Narrow::kLanes);
            count -= Narrow::kLanes;
        }
    }
    if (count > 0) {
        curveStep<Narrow, Curve>(blocks, at, Narrow::tail(count));
    }
}

// Positions begin .. end - 1 of the blocks, whole vectors and then the tail.
template <class Curve>
QN_CURVE_INLINE void curveLoop(const CurveBlocks<Curve>& blocks, std::ptrdiff_t begin,
                               std::ptrdiff_t end) noexcept {
    constexpr auto kLanes = static_cast<std::ptrdiff_t>(VectorOps::kLanes);
    std::ptrdiff_t i = begin;
    for (; i + kLanes <= end; i += kLanes) {
        curveStep<VectorOps, Curve>(blocks, i);
    }
    if (i < end) {
        curveTail<VectorOps, Curve>(blocks, i, static_cast<std::size_t>(end - i));
    }
}

// Runs that outgrow the caches: every input stream fetched ahead (curve_prefetch.h). Apart
// from the shorter runs' path so that its registers and stack frame cost those nothing; it
// reads the pin variables afresh, so the blocks never have to be kept in memory for it.
template <class Curve, class Module>
__attribute__((noinline)) void curvePrefetchingRun(const Module& module, std::ptrdiff_t begin,
                                                   std::ptrdiff_t end) noexcept {
    const CurveBlocks<Curve> blocks = module.curveBlocks();
    constexpr auto kLanes = static_cast<std::ptrdiff_t>(VectorOps::kLanes);
    constexpr auto kLine = static_cast<std::ptrdiff_t>(kSamplesPerLine);
    constexpr auto kAhead = static_cast<std::ptrdiff_t>(kPrefetchDistance);
    static_assert(kLine % kLanes == 0, "a cache line holds whole vectors");
    std::ptrdiff_t i = begin;
    for (; i + kAhead + kLine <= end; i += kLine) {
        prefetchStreams(blocks, i + kAhead);
#pragma GCC unroll 4
        for (std::ptrdiff_t j = 0; j < kLine; j += kLanes) {
            curveStep<VectorOps, Curve>(blocks, i + j);
        }
    }
    curveLoop<Curve>(blocks, i, end);
}

// Runs longer than one four-lane step (and curveKernel's runs of any length), apart from the
// shortest runs' path so that their registers and stack frame cost those nothing. Reads the
// pin variables afresh, which the caller has found complete.
template <class Curve, class Module>
__attribute__((noinline)) void curveLongerRun(const Module& module, std::ptrdiff_t begin,
                                              std::ptrdiff_t end) noexcept {
    if (end - begin >= static_cast<std::ptrdiff_t>(kPrefetchFromSamples)) {
        curvePrefetchingRun<Curve>(module, begin, end);
        return;
    }
    curveLoop<Curve>(module.curveBlocks(), begin, end);
}

// A module's run: positions bufferOffset .. bufferOffset + sampleCount - 1 of the blocks its
// pin variables hold (`module.curveBlocks()`, read once per call). Nothing is written for an
// empty run or a missing block.
template <class Curve, class Module>
QN_CURVE_RUN void runCurve(const Module& module, int32_t bufferOffset,
                           int32_t sampleCount) noexcept {
    using Narrow = typename VectorOps::Narrow;
    if (sampleCount <= 0) {
        return;
    }
    const CurveBlocks<Curve> blocks = module.curveBlocks();
    if (!blocks.complete()) {
        return;
    }
    if (sampleCount > static_cast<int32_t>(Narrow::kLanes)) {
        // Checked here, read again there: cheaper than a check that makes the longer runs'
        // function keep the blocks in memory.
        curveLongerRun<Curve>(module, bufferOffset, std::ptrdiff_t{bufferOffset} + sampleCount);
        return;
    }
    // The commonest short runs, up to one four-lane step, without the longer runs' stack frame.
    if (sampleCount == static_cast<int32_t>(Narrow::kLanes)) {
        curveStep<Narrow, Curve>(blocks, bufferOffset);
        return;
    }
    curveStep<Narrow, Curve>(blocks, bufferOffset,
                             Narrow::tail(static_cast<std::size_t>(sampleCount)));
}

// Blocks held as a module holds them, for curveKernel.
template <class Curve>
struct HeldBlocks {
    CurveBlocks<Curve> blocks;
    QN_CURVE_INLINE CurveBlocks<Curve> curveBlocks() const noexcept { return blocks; }
};

// The same loop as a CurveKernel, for the tests and benchmarks.
template <class Curve>
QN_CURVE_REALIGN void curveKernel(float* out, const float* control, const float* const* corners,
                                  std::size_t count) noexcept {
    HeldBlocks<Curve> held{{control, {}, out}};
    for (std::size_t k = 0; k < held.blocks.corners.size(); ++k) {
        held.blocks.corners[k] = corners[k];
    }
    curveLongerRun<Curve>(held, 0, static_cast<std::ptrdiff_t>(count));
}
