#pragma once
// Turning the stored samples of a TIFF row into 16-bit values: unsigned integers of 1 to 32 bits
// scaled to the full range, signed ones offset by half their range first (the lowest value 0, zero
// half-way), IEEE floats of 16, 32 and 64 bits clipped to 0..1 (NaN as 0). Samples of 16, 24, 32
// and 64 bits come in this machine's byte order, as libtiff hands them over; other integers as a
// stream of bits, the highest first.

#include <cstdint>
#include <optional>

class SampleUnpacker {
public:
    // Nothing for a kind that is not read (floats of other widths, integers over 32 bits).
    static std::optional<SampleUnpacker> for_kind(int bits, int sample_format);

    // count samples from the start of row into out[0], out[stride], out[2 * stride] ...
    void unpack(const unsigned char* row, int count, uint16_t* out, int stride) const
    {
        unpack_(row, bits_, count, out, stride);
    }

    using Unpack = void (*)(const unsigned char* row, int bits, int count, uint16_t* out, int stride);

private:
    SampleUnpacker(Unpack unpack, int bits) : unpack_(unpack), bits_(bits) {}
    Unpack unpack_;
    int bits_;
};
