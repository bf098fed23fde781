/*
 * Picks a row unpacker by bit width and sample format, then turns each stored sample into a 16-bit
 * value. The table covers whole-byte integers and floats. Any other integer width from 1 to 32
 * bits goes to the bit-stream unpacker. Each unpacker writes every stride-th slot of out, so
 * interleaved pixels or separate planes can share one output row.
 */
#include "image/tiff/tiff_samples.h"

#include <tiffio.h>

#include <QFloat16>
#include <QSysInfo>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// An unsigned value of bits bits scaled to 16 bits, rounded: 8 bits times 257, 12 bits 4095 to 65535.
constexpr uint16_t scaled(uint32_t value, int bits)
{
    // This is a shortcut: the formula below also returns the value unchanged at 16 bits.
    if (bits == 16)
        return uint16_t(value);
    const uint64_t top = (uint64_t(1) << bits) - 1;
    // The sum is done in 64 bits, because a 32-bit value times 65535 overflows 32 bits. For
    // example, a 4-bit value of 1 gives (65535 + 7) / 15 = 4369, and a value of 15 gives 65535.
    return uint16_t((uint64_t(value) * 65535 + top / 2) / top);
}

// A signed sample offset by half its range, which in two's complement flips its top bit.
constexpr uint32_t offset(uint32_t value, int bits, bool is_signed)
{
    // For 8 bits, -128 (0x80) becomes 0 and 0 becomes 128.
    return is_signed ? value ^ (uint32_t(1) << (bits - 1)) : value;
}

template <typename T>
T load(const unsigned char* at)
{
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

template <int Bits>
uint32_t load_whole(const unsigned char* at)
{
    // The 24-bit case is put together byte by byte in this machine's order, matching how the other
    // widths are loaded.
    if constexpr (Bits == 8)
        return at[0];
    else if constexpr (Bits == 16)
        return load<uint16_t>(at);
    else if constexpr (Bits == 32)
        return load<uint32_t>(at);
    else if (QSysInfo::ByteOrder == QSysInfo::LittleEndian)
        return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16;
    else
        return uint32_t(at[0]) << 16 | uint32_t(at[1]) << 8 | uint32_t(at[2]);
}

// Integers of whole bytes; the width is known here, so the scaling costs no division.
template <int Bits, bool Signed>
void unpack_whole(const unsigned char* row, int, int count, uint16_t* out, int stride)
{
    for (int i = 0; i < count; ++i, row += Bits / 8, out += stride) {
        const uint32_t value = offset(load_whole<Bits>(row), Bits, Signed);
        *out = Bits == 8 ? uint16_t(value * 257) : scaled(value, Bits);
    }
}

// Integers of other widths, packed into a stream of bits, the highest first.
template <bool Signed>
void unpack_packed(const unsigned char* row, int bits, int count, uint16_t* out, int stride)
{
    // The bit position runs across the whole row, so a sample may straddle bytes. A 12-bit sample
    // at bit 0 takes 8 bits, then 4 bits from the next byte.
    std::size_t at = 0;  // in bits
    for (int i = 0; i < count; ++i, out += stride) {
        uint32_t value = 0;
        for (int left = bits; left > 0;) {
            const int free = 8 - int(at % 8);
            const int take = std::min(free, left);
            // Each step takes at most the bits left in the current byte, and appends them below
            // the bits already read.
            value = value << take | ((uint32_t(row[at / 8]) >> (free - take)) & ((1u << take) - 1));
            at += std::size_t(take);
            left -= take;
        }
        *out = scaled(offset(value, bits, Signed), bits);
    }
}

uint16_t from_unit(double value)
{
    // Negative values and NaN both fail the test, so both become 0.
    if (!(value > 0))  // NaN too
        return 0;
    // For example, 0.5 becomes 32768.
    return value >= 1 ? uint16_t(65535) : uint16_t(value * 65535 + 0.5);
}

template <typename Float>
void unpack_float(const unsigned char* row, int, int count, uint16_t* out, int stride)
{
    for (int i = 0; i < count; ++i, row += sizeof(Float), out += stride)
        *out = from_unit(double(load<Float>(row)));
}

struct UnpackerFor {
    uint16_t format;
    int bits;
    SampleUnpacker::Unpack unpack;
};
constexpr std::array<UnpackerFor, 11> unpackers{{
    {SAMPLEFORMAT_UINT, 8, unpack_whole<8, false>},
    {SAMPLEFORMAT_UINT, 16, unpack_whole<16, false>},
    {SAMPLEFORMAT_UINT, 24, unpack_whole<24, false>},
    {SAMPLEFORMAT_UINT, 32, unpack_whole<32, false>},
    {SAMPLEFORMAT_INT, 8, unpack_whole<8, true>},
    {SAMPLEFORMAT_INT, 16, unpack_whole<16, true>},
    {SAMPLEFORMAT_INT, 24, unpack_whole<24, true>},
    {SAMPLEFORMAT_INT, 32, unpack_whole<32, true>},
    {SAMPLEFORMAT_IEEEFP, 16, unpack_float<qfloat16>},
    {SAMPLEFORMAT_IEEEFP, 32, unpack_float<float>},
    {SAMPLEFORMAT_IEEEFP, 64, unpack_float<double>},
}};

}  // namespace

std::optional<SampleUnpacker> SampleUnpacker::for_kind(int bits, int sample_format)
{
    // Untyped samples are read as unsigned integers, as other readers do.
    const int format = sample_format == SAMPLEFORMAT_VOID ? SAMPLEFORMAT_UINT : sample_format;
    const auto found = std::find_if(unpackers.begin(), unpackers.end(),
                                    [&](const UnpackerFor& u) { return u.format == format && u.bits == bits; });
    if (found != unpackers.end())
        return SampleUnpacker(found->unpack, bits);
    // Integer widths missing from the table (such as 12 bits) are unpacked as a bit stream. A
    // float width missing from the table (such as 24 bits) is refused.
    if (bits < 1 || bits > 32 || (format != SAMPLEFORMAT_UINT && format != SAMPLEFORMAT_INT))
        return std::nullopt;
    return SampleUnpacker(format == SAMPLEFORMAT_INT ? unpack_packed<true> : unpack_packed<false>, bits);
}
