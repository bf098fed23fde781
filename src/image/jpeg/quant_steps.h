#pragma once
// One component's quantiser, derived from libjpeg's table entries (1..255, zig-zag order): the
// rounding that libjpeg's own encoder applies, and the weight of a coefficient's squared error in
// the rate-distortion search, in fixed point (2^30 to one DC step squared).
//
// The weight counts an error in units of the geometric mean of the coefficient's own step and the
// DC's step, not of its own step alone: a step at the highest frequencies is up to seven times the
// DC's, so an error counted in its own steps makes those values nearly free to drop, and dropped
// they flatten smooth blocks and blur fine texture, which the eye (and butteraugli) sees. Counted
// so, the same look takes fewer bytes (docs/jpeg-encoder.md).

#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

inline constexpr int distortion_bits = 30;

struct QuantSteps {
    std::array<std::int32_t, 64> divisor{};  // 8 x the entry: the coefficients are 8 x the DCT
    std::array<float, 64> reciprocal{};      // 1 / divisor
    std::array<float, 64> bias{};            // divisor / 2 + 1/2
    std::array<std::int64_t, 64> weight{};   // 2^30 / (divisor x the DC's divisor), rounded
};

inline QuantSteps quant_steps(const std::array<std::uint16_t, 64>& entries)
{
    QuantSteps steps;
    for (std::size_t k = 0; k < 64; ++k) {
        const std::int32_t divisor = 8 * entries[k];
        steps.divisor[k] = divisor;
        steps.reciprocal[k] = 1.0f / static_cast<float>(divisor);
        steps.bias[k] = static_cast<float>(divisor / 2) + 0.5f;
        const std::int64_t area = std::int64_t{divisor} * (8 * entries[0]);
        steps.weight[k] = ((std::int64_t{1} << distortion_bits) + area / 2) / area;
    }
    return steps;
}

// A coefficient divided by divisor k and rounded to nearest, halves away from zero.
// (|c| + divisor / 2) / divisor is taken as (|c| + divisor / 2 + 1/2) x (1 / divisor) in float,
// truncated: the true quotient lies at least 1/2 / divisor from an integer, and the float error
// (below |c| x 2^-23 / divisor, |c| <= 2^14) stays far inside that, so the result is exact on
// any machine, contracted multiply-adds or not.
inline std::int32_t round_value(std::int32_t c, const QuantSteps& steps, int k)
{
    const auto i = static_cast<std::size_t>(k);
    const auto q = static_cast<std::int32_t>((static_cast<float>(c < 0 ? -c : c) + steps.bias[i]) * steps.reciprocal[i]);
    return c < 0 ? -q : q;
}

// Each coefficient of a block rounded so.
inline void round_block(const std::int16_t* coefficients, const QuantSteps& steps, std::int32_t* out)
{
    for (int k = 0; k < 64; ++k)
        out[k] = round_value(coefficients[k], steps, k);
}

// Bit k set where value k of a block's 64 is not zero, found without a branch per value. With
// SSE2 (every x86-64 processor) sixteen values at a time are packed to bytes, which keeps them
// non-zero, and compared; elsewhere the flags are compared in one vector loop and packed eight at
// a time: multiplied by this constant, eight bytes of 0 or 1 gather in the top byte, byte i as
// bit i.
template <typename Value>
std::uint64_t nonzero_values(const Value* values)
{
#if defined(__SSE2__)
    const auto load = [values](int i) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i)); };
    std::uint64_t mask = 0;
    for (int i = 0; i < 64; i += 16) {
        __m128i bytes;
        if constexpr (sizeof(Value) == 2) {
            bytes = _mm_packs_epi16(load(i), load(i + 8));
        } else {
            static_assert(sizeof(Value) == 4);
            bytes = _mm_packs_epi16(_mm_packs_epi32(load(i), load(i + 4)), _mm_packs_epi32(load(i + 8), load(i + 12)));
        }
        const int zero = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128()));
        mask |= static_cast<std::uint64_t>(~zero & 0xffff) << i;
    }
    return mask;
#else
    std::uint8_t flags[64];
    for (int k = 0; k < 64; ++k)
        flags[k] = values[k] != 0 ? 1 : 0;
    std::uint64_t mask = 0;
    for (int group = 0; group < 8; ++group) {
        std::uint64_t eight = 0;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(&eight, flags + 8 * group, sizeof eight);
        } else {
            for (int i = 0; i < 8; ++i)
                eight |= std::uint64_t{flags[8 * group + i]} << (8 * i);
        }
        mask |= ((eight * 0x0102040810204080u) >> 56) << (8 * group);
    }
    return mask;
#endif
}

// The AC values (1..63) a block codes.
inline std::uint64_t nonzero_ac(const std::int32_t* values)
{
    return nonzero_values(values) & ~std::uint64_t{1};
}

// The bits of a value's magnitude in a JPEG stream: 0 for 0, else the length of |v| in binary.
inline int magnitude_bits(std::int32_t v)
{
    return static_cast<int>(std::bit_width(static_cast<unsigned int>(std::abs(v))));
}
