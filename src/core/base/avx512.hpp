// The x86 vector intrinsics for the files compiled for AVX-512. Include it
// before any other header that may bring in <immintrin.h>.
#pragma once

#if defined(__x86_64__)

// GCC 12's AVX-512 headers build their "undefined" operands from themselves,
// which its own flow analysis then reports as (maybe) uninitialised. (Clang
// has no such warning and would report the unknown name instead.) The
// setting holds for the rest of the including file, where those operands
// are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#include <immintrin.h>

#endif
