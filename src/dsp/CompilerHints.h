// Hints that only steer the optimiser: each is a GCC/clang builtin or attribute, and nothing on a
// compiler without it, where the code means the same and may only run slower.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
// Inlined wherever it is called, also for a lambda (after its parameters).
#define MORVA_ALWAYS_INLINE __attribute__((always_inline))
// Tells the optimiser that this point is never reached (what the caller guarantees).
#define MORVA_UNREACHABLE() __builtin_unreachable()
#else
#define MORVA_ALWAYS_INLINE
#define MORVA_UNREACHABLE() ((void)0)
#endif
