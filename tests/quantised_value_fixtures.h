#pragma once
// Quantised values made up for the entropy coder's tests: every size category, long runs of
// zeros, and symbols spread so unevenly that the Huffman tables reach their 16-bit limit.

#include "image/jpeg/dct_planes.h"
#include "image/jpeg/forward_dct.h"
#include "image/jpeg/jpeg_options.h"
#include "image/jpeg/quantised_blocks.h"

#include <QImage>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

enum class Values { every_size, long_runs, uneven };

struct Random {
    std::uint32_t state;
    int below(int n)
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<int>((state >> 8) % static_cast<std::uint32_t>(n));
    }
    // A value of size category `size` (1..11), either sign.
    int of_size(int size)
    {
        const int magnitude = (1 << (size - 1)) + below(1 << (size - 1));
        return below(2) == 0 ? magnitude : -magnitude;
    }
};

inline void set_zigzag(JCOEF* block, int k, int value)
{
    block[natural_of_zigzag[static_cast<std::size_t>(k)]] = static_cast<JCOEF>(value);
}

// DC values from -1024 to 1023 (differences of every size to 11), the extremes back to back
// every fifth block; AC values of every size to 10 at a third of the places, and every eighth
// block full to the last place, so that it codes no end of block.
inline void every_size(JCOEF* block, std::size_t index, Random& random)
{
    block[0] = static_cast<JCOEF>(index % 5 == 0 ? (index / 5 % 2 == 0 ? 1023 : -1024) : random.below(2048) - 1024);
    const bool full = index % 8 == 3;
    for (int k = 1; k < 64; ++k) {
        if (full || random.below(3) == 0)
            set_zigzag(block, k, random.of_size(1 + random.below(10)));
    }
}

// Few values far apart: runs of 16 zeros and more, the last place alone, blocks of zeros.
inline void long_runs(JCOEF* block, std::size_t index, Random& random)
{
    block[0] = static_cast<JCOEF>(random.below(64) - 32);
    if (index % 4 == 1) {
        set_zigzag(block, 63, random.of_size(1 + random.below(10)));
        return;
    }
    for (int n = static_cast<int>(index % 4); n > 0; --n)
        set_zigzag(block, 1 + random.below(63), random.of_size(1 + random.below(10)));
}

// Twenty AC symbols (runs 0..3, sizes 1..5) whose counts grow as Fibonacci's numbers, the rarest
// the lowest symbols: a plain Huffman code for them is about 20 bits deep, so the lengths are
// limited, and symbols of different first lengths meet at 16 bits in the order that sorting by
// value would reverse.
class UnevenSymbols {
public:
    UnevenSymbols()
    {
        std::uint32_t a = 1, b = 1;
        for (int i = 0; i < 20; ++i) {
            left_[static_cast<std::size_t>(i)] = a;
            b = std::exchange(a, a + b);
        }
    }
    void fill(JCOEF* block, Random& random)
    {
        block[0] = 0;
        for (int k = 0;;) {
            const int symbol = next();
            const int run = symbol / 5, size = 1 + symbol % 5;
            if (symbol < 0 || k + run + 1 > 63)
                return;
            k += run + 1;
            set_zigzag(block, k, random.of_size(size));
            --left_[static_cast<std::size_t>(symbol)];
        }
    }

private:
    // Round and round over the symbols with some left, so that all are spread over the blocks.
    int next()
    {
        for (int tried = 0; tried < 20; ++tried) {
            turn_ = (turn_ + 1) % 20;
            if (left_[static_cast<std::size_t>(turn_)] > 0)
                return turn_;
        }
        return -1;
    }
    std::array<std::uint32_t, 20> left_{};
    int turn_{0};
};

// Room for the values of a picture of this size and layout, filled with values of a kind.
inline QuantisedBlocks values_for(QSize size, const JpegOptions& options, Values kind)
{
    const DctPlanes planes = make_dct_planes(QImage(size, QImage::Format_RGB32), plane_layout_for(options));
    QuantisedBlocks blocks = quantised_blocks_like(planes);
    Random random{99};
    UnevenSymbols uneven;
    for (QuantisedComponent& component : blocks.components) {
        const std::size_t count = static_cast<std::size_t>(component.blocks_wide) * component.blocks_high;
        for (std::size_t i = 0; i < count; ++i) {
            JCOEF* block = component.blocks[i];
            std::fill(block, block + DCTSIZE2, JCOEF{0});
            if (kind == Values::every_size)
                every_size(block, i, random);
            else if (kind == Values::long_runs)
                long_runs(block, i, random);
            else
                uneven.fill(block, random);
        }
    }
    return blocks;
}
