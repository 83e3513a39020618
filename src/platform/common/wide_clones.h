// Marks a function to be built twice, for the x86-64-v3 level (AVX2, FMA) and
// for any x86-64, the copy picked once at start by what the processor has.
#pragma once

// Not under the sanitizers: the resolver that picks a copy runs before they
// are set up. Not with clang, which wants the mark on a member function's
// first declaration, in its header, where it would leak to every includer.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__) && \
    !defined(__SANITIZE_THREAD__)
#define ZEMBRIX_WIDE_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
// One copy for the x86-64-v3 level alone, for code written with its
// intrinsics, called only where processorHasAvx2() says so.
#define ZEMBRIX_AVX2_COPIES 1
#define ZEMBRIX_AVX2_ONLY __attribute__((target("arch=x86-64-v3")))
inline bool processorHasAvx2() { return __builtin_cpu_init(), __builtin_cpu_supports("x86-64-v3"); }
#else
#define ZEMBRIX_WIDE_CLONES
#define ZEMBRIX_AVX2_COPIES 0
inline bool processorHasAvx2() { return false; }
#endif
