#pragma once
// GCC and Clang on x86-64 build a second path of the encoder's hottest loops (colour conversion,
// DCT) for processors with AVX2, every one since about 2013, and take it when the processor has
// it. Both paths do the same integer arithmetic, so the coefficients and bytes are the same.

#if defined(__GNUC__) && defined(__x86_64__)
#define JPEG_AVX2_PATH 1

inline bool processor_has_avx2()
{
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}
#else
#define JPEG_AVX2_PATH 0

inline bool processor_has_avx2()
{
    return false;
}
#endif
