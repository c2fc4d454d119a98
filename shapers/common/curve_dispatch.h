// The choice of curve kernel: the widest vector path the CPU and its operating system offer,
// read from the processor (cpu_vector_support.h) when the first instance opens and kept for the
// library's life. Each path has process functions of its own, so a process call makes no choice
// and no indirect call: the host's call lands in the path's loop. Nothing runs at load time.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <type_traits>

#include "cpu_vector_support.h"
#include "curve_definition.h"
#include "curve_kernels.h"
#include "curve_simd_target.h"

namespace qn::shapers {

enum class CurvePath { scalar, sse2, avx2, avx512 };

inline constexpr std::array<CurvePath, 4> kCurvePaths{CurvePath::scalar, CurvePath::sse2,
                                                      CurvePath::avx2, CurvePath::avx512};

constexpr const char* curvePathName(CurvePath path) noexcept {
    switch (path) {
        case CurvePath::scalar:
            return "scalar";
        case CurvePath::sse2:
            return "sse2";
        case CurvePath::avx2:
            return "avx2";
        case CurvePath::avx512:
            return "avx512";
    }
    return "?";
}

// Whether this build holds the path and the CPU (with its operating system's register
// support) can run it.
inline bool curvePathAvailable(CurvePath path, const CpuVectorSupport& cpu) noexcept {
#if QN_CURVE_X86
    switch (path) {
        case CurvePath::scalar:
        case CurvePath::sse2:
            return true;  // SSE2 is the baseline of every x86 build
        case CurvePath::avx2:
            return cpu.avx2;
        case CurvePath::avx512:
            return cpu.avx512;
    }
    return false;
#else
    (void)cpu;
    return path == CurvePath::scalar;
#endif
}

inline bool curvePathAvailable(CurvePath path) noexcept {
    return curvePathAvailable(path, readCpuVectorSupport());
}

inline CurvePath fastestCurvePath() noexcept {
    const CpuVectorSupport cpu = readCpuVectorSupport();
    CurvePath best = CurvePath::scalar;
    for (const CurvePath path : kCurvePaths) {
        if (curvePathAvailable(path, cpu)) {
            best = path;
        }
    }
    return best;
}

// The kernel of `path`; the scalar one where this build lacks the path.
template <class Curve>
CurveKernel<Curve> curveKernelFor(CurvePath path) noexcept {
    switch (path) {
#if QN_CURVE_X86
        case CurvePath::sse2:
            return &sse2::curveKernel<Curve>;
        case CurvePath::avx2:
            return &avx2::curveKernel<Curve>;
        case CurvePath::avx512:
            return &avx512::curveKernel<Curve>;
#endif
        default:
            return &curveKernelScalar<Curve>;
    }
}

// The library's path, once read. Constant-initialised, so loading a plug-in runs no code.
// Instances opening on different threads at once may each read the processor and store the
// same answer: a relaxed atomic, a plain load or store on x86, no lock.
inline std::atomic<int> chosenCurvePathStore{-1};

// The path every instance of the library runs; read from the processor on the first call.
inline CurvePath chosenCurvePath() noexcept {
    int path = chosenCurvePathStore.load(std::memory_order_relaxed);
    if (path < 0) {
        path = static_cast<int>(fastestCurvePath());
        chosenCurvePathStore.store(path, std::memory_order_relaxed);
    }
    return static_cast<CurvePath>(path);
}

// Calls `visit` with `path` as a compile-time constant (std::integral_constant); the scalar
// path where this build lacks the vector ones.
template <class Visit>
decltype(auto) visitCurvePath(CurvePath path, Visit&& visit) {
    switch (path) {
#if QN_CURVE_X86
        case CurvePath::sse2:
            return visit(std::integral_constant<CurvePath, CurvePath::sse2>{});
        case CurvePath::avx2:
            return visit(std::integral_constant<CurvePath, CurvePath::avx2>{});
        case CurvePath::avx512:
            return visit(std::integral_constant<CurvePath, CurvePath::avx512>{});
#endif
        default:
            return visit(std::integral_constant<CurvePath, CurvePath::scalar>{});
    }
}

}  // namespace qn::shapers
