#include "image/jpeg/forward_dct.h"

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

constexpr std::int32_t descale(std::int32_t x, int bits)
{
    return (x + (1 << (bits - 1))) >> bits;
}

// One 8-point transform of eight lanes at once: input i of lane l is in[i * 8 + l], output k of
// lane l goes to out[k * 8 + l]. The even outputs of the first pass are shifted up, the rest
// rounded down to that precision; the second pass rounds everything back to the final scale.
template <bool first_pass>
void transform_lanes(const std::int32_t* in, std::int32_t* out)
{
    constexpr int odd_shift = first_pass ? const_bits - pass1_bits : const_bits + pass1_bits;
    for (int l = 0; l < 8; ++l) {
        const std::int32_t t0 = in[0 * 8 + l] + in[7 * 8 + l];
        const std::int32_t t7 = in[0 * 8 + l] - in[7 * 8 + l];
        const std::int32_t t1 = in[1 * 8 + l] + in[6 * 8 + l];
        const std::int32_t t6 = in[1 * 8 + l] - in[6 * 8 + l];
        const std::int32_t t2 = in[2 * 8 + l] + in[5 * 8 + l];
        const std::int32_t t5 = in[2 * 8 + l] - in[5 * 8 + l];
        const std::int32_t t3 = in[3 * 8 + l] + in[4 * 8 + l];
        const std::int32_t t4 = in[3 * 8 + l] - in[4 * 8 + l];

        const std::int32_t t10 = t0 + t3;
        const std::int32_t t13 = t0 - t3;
        const std::int32_t t11 = t1 + t2;
        const std::int32_t t12 = t1 - t2;
        if constexpr (first_pass) {
            out[0 * 8 + l] = (t10 + t11) * (1 << pass1_bits);
            out[4 * 8 + l] = (t10 - t11) * (1 << pass1_bits);
        } else {
            out[0 * 8 + l] = descale(t10 + t11, pass1_bits);
            out[4 * 8 + l] = descale(t10 - t11, pass1_bits);
        }
        const std::int32_t e = (t12 + t13) * c_0_541196100;
        out[2 * 8 + l] = descale(e + t13 * c_0_765366865, odd_shift);
        out[6 * 8 + l] = descale(e - t12 * c_1_847759065, odd_shift);

        const std::int32_t z5 = (t4 + t5 + t6 + t7) * c_1_175875602;
        const std::int32_t z1 = -(t4 + t7) * c_0_899976223;
        const std::int32_t z2 = -(t5 + t6) * c_2_562915447;
        const std::int32_t z3 = z5 - (t4 + t6) * c_1_961570560;
        const std::int32_t z4 = z5 - (t5 + t7) * c_0_390180644;
        out[7 * 8 + l] = descale(t4 * c_0_298631336 + z1 + z3, odd_shift);
        out[5 * 8 + l] = descale(t5 * c_2_053119869 + z2 + z4, odd_shift);
        out[3 * 8 + l] = descale(t6 * c_3_072711026 + z2 + z3, odd_shift);
        out[1 * 8 + l] = descale(t7 * c_1_501321110 + z1 + z4, odd_shift);
    }
}

}  // namespace

void forward_dct_block(const std::uint8_t* const rows[8], std::int16_t* out)
{
    // The rows are transformed first (lanes are rows), then the columns (lanes are columns).
    std::int32_t by_column[64];
    for (int r = 0; r < 8; ++r) {
        for (int x = 0; x < 8; ++x)
            by_column[x * 8 + r] = rows[r][x] - 128;
    }
    std::int32_t row_pass[64];
    transform_lanes<true>(by_column, row_pass);  // row_pass[k * 8 + r]: frequency k of row r
    std::int32_t by_row[64];
    for (int k = 0; k < 8; ++k) {
        for (int r = 0; r < 8; ++r)
            by_row[r * 8 + k] = row_pass[k * 8 + r];
    }
    std::int32_t natural[64];
    transform_lanes<false>(by_row, natural);  // natural[v * 8 + k]
    for (int i = 0; i < 64; ++i)
        out[i] = static_cast<std::int16_t>(natural[natural_of_zigzag[static_cast<std::size_t>(i)]]);
}
