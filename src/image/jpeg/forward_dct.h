#pragma once
// The forward DCT of one 8 x 8 block of samples, in the integer arithmetic of libjpeg's default
// ("islow") method, so that a block gives exactly the coefficients libjpeg's own encoder would:
// eight times the orthonormal DCT, rounded the same way. The output is in zig-zag order.

#include <array>
#include <cstdint>

// The position in natural (row-major) order of each zig-zag index.
inline constexpr std::array<std::uint8_t, 64> natural_of_zigzag{
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// rows[r] points at the eight samples of row r; out receives 64 coefficients in zig-zag order.
// It takes the processor's vector instructions where it has them (the same coefficients).
void forward_dct_block(const std::uint8_t* const rows[8], std::int16_t* out);

// The path without them (vector_path.h), for the test that compares the two.
void forward_dct_block_portable(const std::uint8_t* const rows[8], std::int16_t* out);
