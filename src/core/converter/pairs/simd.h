// What the files of the ways in lanes share: the processor's intrinsics,
// and a region of code compiled for one way's instructions alone, so that
// nothing outside it can use them by chance.
#pragma once

#if defined(__x86_64__)
// The compiler's own intrinsics start some results from an undefined
// register on purpose, which its sanitizer builds take for a read before a
// write.
#if defined(__clang__)
#include <immintrin.h>
#else
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#endif
#endif

// TONEBINS_TARGET_BEGIN("avx2,fma") ... TONEBINS_TARGET_END: every function
// defined between, templates included, is compiled for those instructions.
#define TONEBINS_PRAGMA(text) _Pragma(#text)
#if defined(__clang__)
#define TONEBINS_TARGET_BEGIN(features) \
    TONEBINS_PRAGMA(clang attribute push(__attribute__((target(features))), apply_to = function))
#define TONEBINS_TARGET_END TONEBINS_PRAGMA(clang attribute pop)
#else
#define TONEBINS_TARGET_BEGIN(features) \
    TONEBINS_PRAGMA(GCC push_options) TONEBINS_PRAGMA(GCC target(features))
#define TONEBINS_TARGET_END TONEBINS_PRAGMA(GCC pop_options)
#endif
