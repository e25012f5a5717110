// Which vector forms this build compiles. x86 code is compiled only for
// x86-64, and no further than the build allows: the MIRANO_VECTOR option
// sets MIRANO_VECTOR_CAP (0 plain code only, 1 up to SSE2, 2 up to AVX2)
// and MIRANO_VECTOR_FORCED (take the cap's unit without asking the
// processor). Without them only the plain code is compiled.
#pragma once

#if defined(__x86_64__) && defined(MIRANO_VECTOR_CAP) && MIRANO_VECTOR_CAP >= 1
#define MIRANO_COMPILE_SSE2 1
#else
#define MIRANO_COMPILE_SSE2 0
#endif

#if defined(__x86_64__) && defined(MIRANO_VECTOR_CAP) && MIRANO_VECTOR_CAP >= 2
#define MIRANO_COMPILE_AVX2 1
#else
#define MIRANO_COMPILE_AVX2 0
#endif
