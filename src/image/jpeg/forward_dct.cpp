#include "image/jpeg/forward_dct.h"

#include "image/jpeg/vector_path.h"

#include <cstring>

#if JPEG_AVX2_PATH
#include <immintrin.h>
// The helpers that take vectors are always inlined into the AVX2 function, so no call passes one
// in the ABI GCC warns about.
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace {

// The factorisation of the 8-point DCT by Loeffler, Ligtenberg and Moschytz (1989), in 13-bit
// fixed point. The first pass keeps two extra bits of precision, which the second takes off.
constexpr int const_bits = 13;
constexpr int pass1_bits = 2;

constexpr std::int32_t fix(double x)
{
    return static_cast<std::int32_t>(x * (1 << const_bits) + 0.5);
}

constexpr std::int32_t c_0_298631336 = fix(0.298631336);
constexpr std::int32_t c_0_390180644 = fix(0.390180644);
constexpr std::int32_t c_0_541196100 = fix(0.541196100);
constexpr std::int32_t c_0_765366865 = fix(0.765366865);
constexpr std::int32_t c_0_899976223 = fix(0.899976223);
constexpr std::int32_t c_1_175875602 = fix(1.175875602);
constexpr std::int32_t c_1_501321110 = fix(1.501321110);
constexpr std::int32_t c_1_847759065 = fix(1.847759065);
constexpr std::int32_t c_1_961570560 = fix(1.961570560);
constexpr std::int32_t c_2_053119869 = fix(2.053119869);
constexpr std::int32_t c_2_562915447 = fix(2.562915447);
constexpr std::int32_t c_3_072711026 = fix(3.072711026);

// One 8-point transform of eight lanes at once: input i of all lanes is in[i * stride], output
// k goes to out[k * stride]. Lanes is one lane's int32 (stride 8, called once per lane) or a
// vector of eight int32 lanes (stride 1). The even outputs of the first pass are shifted up, the
// rest rounded down to that precision; the second pass rounds everything back to the final scale.
template <typename Lanes>
[[gnu::always_inline]] inline Lanes descale(Lanes x, int bits)
{
    return (x + (1 << (bits - 1))) >> bits;
}

template <bool first_pass, typename Lanes>
[[gnu::always_inline]] inline void transform_lanes(const Lanes* in, Lanes* out, int stride)
{
    constexpr int odd_shift = first_pass ? const_bits - pass1_bits : const_bits + pass1_bits;
    const Lanes t0 = in[0 * stride] + in[7 * stride];
    const Lanes t7 = in[0 * stride] - in[7 * stride];
    const Lanes t1 = in[1 * stride] + in[6 * stride];
    const Lanes t6 = in[1 * stride] - in[6 * stride];
    const Lanes t2 = in[2 * stride] + in[5 * stride];
    const Lanes t5 = in[2 * stride] - in[5 * stride];
    const Lanes t3 = in[3 * stride] + in[4 * stride];
    const Lanes t4 = in[3 * stride] - in[4 * stride];

    const Lanes t10 = t0 + t3;
    const Lanes t13 = t0 - t3;
    const Lanes t11 = t1 + t2;
    const Lanes t12 = t1 - t2;
    if constexpr (first_pass) {
        out[0 * stride] = (t10 + t11) * (1 << pass1_bits);
        out[4 * stride] = (t10 - t11) * (1 << pass1_bits);
    } else {
        out[0 * stride] = descale(t10 + t11, pass1_bits);
        out[4 * stride] = descale(t10 - t11, pass1_bits);
    }
    const Lanes e = (t12 + t13) * c_0_541196100;
    out[2 * stride] = descale(e + t13 * c_0_765366865, odd_shift);
    out[6 * stride] = descale(e - t12 * c_1_847759065, odd_shift);

    const Lanes z5 = (t4 + t5 + t6 + t7) * c_1_175875602;
    const Lanes z1 = -(t4 + t7) * c_0_899976223;
    const Lanes z2 = -(t5 + t6) * c_2_562915447;
    const Lanes z3 = z5 - (t4 + t6) * c_1_961570560;
    const Lanes z4 = z5 - (t5 + t7) * c_0_390180644;
    out[7 * stride] = descale(t4 * c_0_298631336 + z1 + z3, odd_shift);
    out[5 * stride] = descale(t5 * c_2_053119869 + z2 + z4, odd_shift);
    out[3 * stride] = descale(t6 * c_3_072711026 + z2 + z3, odd_shift);
    out[1 * stride] = descale(t7 * c_1_501321110 + z1 + z4, odd_shift);
}

void to_zigzag(const std::int32_t natural[64], std::int16_t* out)
{
    for (int i = 0; i < 64; ++i)
        out[i] = static_cast<std::int16_t>(natural[natural_of_zigzag[static_cast<std::size_t>(i)]]);
}

#if JPEG_AVX2_PATH
using Lanes8 = std::int32_t __attribute__((vector_size(32)));

// The short loops below are unrolled: GCC's -O2 leaves them as loops over arrays on the stack,
// which takes half again as long.

// Eight vectors of eight lanes transposed: lane l of vector i becomes lane i of vector l.
[[gnu::target("avx2"), gnu::always_inline]] inline void transpose(Lanes8 v[8])
{
    __m256i t[8];
    __m256i u[8];
#pragma GCC unroll 8
    for (int i = 0; i < 8; i += 2) {
        t[i] = _mm256_unpacklo_epi32(__m256i(v[i]), __m256i(v[i + 1]));
        t[i + 1] = _mm256_unpackhi_epi32(__m256i(v[i]), __m256i(v[i + 1]));
    }
#pragma GCC unroll 8
    for (int i = 0; i < 8; i += 4) {
        u[i] = _mm256_unpacklo_epi64(t[i], t[i + 2]);
        u[i + 1] = _mm256_unpackhi_epi64(t[i], t[i + 2]);
        u[i + 2] = _mm256_unpacklo_epi64(t[i + 1], t[i + 3]);
        u[i + 3] = _mm256_unpackhi_epi64(t[i + 1], t[i + 3]);
    }
#pragma GCC unroll 8
    for (int i = 0; i < 4; ++i) {
        v[i] = Lanes8(_mm256_permute2x128_si256(u[i], u[i + 4], 0x20));
        v[i + 4] = Lanes8(_mm256_permute2x128_si256(u[i], u[i + 4], 0x31));
    }
}

// The same arithmetic on whole rows: vector r holds row r, transposed so that the lanes are the
// rows for the first pass, and back so that they are the columns for the second.
[[gnu::target("avx2")]] void forward_dct_block_avx2(const std::uint8_t* const rows[8], std::int16_t* out)
{
    Lanes8 v[8];
#pragma GCC unroll 8
    for (int r = 0; r < 8; ++r) {
        std::int64_t eight;
        std::memcpy(&eight, rows[r], sizeof eight);
        v[r] = Lanes8(_mm256_cvtepu8_epi32(_mm_cvtsi64_si128(eight))) - 128;
    }
    transpose(v);  // v[x]: column x of every row
    Lanes8 row_pass[8];
    transform_lanes<true>(v, row_pass, 1);  // row_pass[k]: frequency k of each row
    transpose(row_pass);  // row_pass[r]: row r's frequencies
    alignas(32) Lanes8 natural[8];
    transform_lanes<false>(row_pass, natural, 1);  // natural[v]: vertical frequency v
    to_zigzag(reinterpret_cast<const std::int32_t*>(natural), out);
}
#endif

}  // namespace

void forward_dct_block_portable(const std::uint8_t* const rows[8], std::int16_t* out)
{
    // The rows are transformed first (lanes are rows), then the columns (lanes are columns).
    std::int32_t by_column[64];
    for (int r = 0; r < 8; ++r) {
        for (int x = 0; x < 8; ++x)
            by_column[x * 8 + r] = rows[r][x] - 128;
    }
    std::int32_t row_pass[64];
    for (int l = 0; l < 8; ++l)
        transform_lanes<true>(by_column + l, row_pass + l, 8);  // row_pass[k * 8 + r]: frequency k of row r
    std::int32_t by_row[64];
    for (int k = 0; k < 8; ++k) {
        for (int r = 0; r < 8; ++r)
            by_row[r * 8 + k] = row_pass[k * 8 + r];
    }
    std::int32_t natural[64];
    for (int l = 0; l < 8; ++l)
        transform_lanes<false>(by_row + l, natural + l, 8);  // natural[v * 8 + k]
    to_zigzag(natural, out);
}

void forward_dct_block(const std::uint8_t* const rows[8], std::int16_t* out)
{
#if JPEG_AVX2_PATH
    if (processor_has_avx2())
        return forward_dct_block_avx2(rows, out);
#endif
    forward_dct_block_portable(rows, out);
}
