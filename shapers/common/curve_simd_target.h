// Which vector kernels this build can contain, and how code is compiled for an instruction set
// beyond the build's baseline, so that the plug-ins still load and run on CPUs without it: the
// choice between kernels is made at run time.
#pragma once

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__)
#define QN_CURVE_X86 1
#include <immintrin.h>
#else
#define QN_CURVE_X86 0
#endif

#if QN_CURVE_X86
// 32-bit callers (a Windows host above all) may enter with a stack aligned to 4 bytes only;
// vector spills need it realigned on entry.
#if defined(__i386__)
#define QN_CURVE_REALIGN __attribute__((force_align_arg_pointer))
#else
#define QN_CURVE_REALIGN
#endif

// A module's run (runCurve). On 32-bit Windows the process entry has realigned the stack
// already, and its body holds the run's arguments in registers: taken there too, the body
// passes them on with a jump. 32-bit Linux entries do not realign, so the run does.
#if defined(__i386__) && defined(_WIN32)
#define QN_CURVE_RUN __attribute__((regparm(3)))
#else
#define QN_CURVE_RUN QN_CURVE_REALIGN
#endif

// Never "fma": the interpolation must round after the multiply and after the add.
#define QN_CURVE_INLINE __attribute__((always_inline)) inline
#define QN_CURVE_AVX2 __attribute__((target("avx2"), always_inline)) inline
#define QN_CURVE_AVX512 __attribute__((target("avx512f,avx512dq"), always_inline)) inline

// Every function declared between QN_CURVE_TARGET_BEGIN(...) and QN_CURVE_TARGET_END is
// compiled for that instruction set, templates included: how the one vector loop
// (curve_simd_loop.h) is built once per width.
#define QN_CURVE_PRAGMA(text) _Pragma(#text)
#if defined(__clang__)
#define QN_CURVE_TARGET_BEGIN(isa) \
    QN_CURVE_PRAGMA(clang attribute push(__attribute__((target(isa))), apply_to = function))
#define QN_CURVE_TARGET_END QN_CURVE_PRAGMA(clang attribute pop)
#else
#define QN_CURVE_TARGET_BEGIN(isa) \
    QN_CURVE_PRAGMA(GCC push_options) QN_CURVE_PRAGMA(GCC target(isa))
#define QN_CURVE_TARGET_END QN_CURVE_PRAGMA(GCC pop_options)
#endif
#endif
