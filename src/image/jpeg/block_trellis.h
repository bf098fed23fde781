#pragma once
// The rate-distortion choice of one block's AC values (Ramchandran and Vetterli's thresholding
// with JPEG's run-length code, refined as by Crouse and Ramchandran): each coefficient keeps its
// rounded value, one less in size, or becomes zero, so that the squared error in quantiser steps
// plus the price of the bits that code the block is least. A shortest-path search along the
// zig-zag order, whose state is the position of the last value kept.

#include "image/jpeg/huffman_lengths.h"
#include "image/jpeg/quant_steps.h"

#include <array>
#include <cstdint>

// The price of each AC symbol with its magnitude bits (run x 16 + size; 0x00 is the end of
// block, 0xf0 sixteen zeros), in the fixed point of the distortion: bit_cost x bits.
struct AcPrices {
    std::array<std::int64_t, 256> symbol{};
    std::int64_t bit_cost{0};
};

// coefficients and rounded (round_block's) are zig-zag ordered, nonzero is nonzero_ac(rounded).
// The chosen AC values that are not zero are written into block, in natural order; the caller has
// zeroed it. Deterministic: integer arithmetic, ties to the nearer value.
// weight (unit_weight is 1, block_weights.h) scales the block's squared error. The Huffman symbols
// that code the chosen values are added to counts.
void choose_ac(const std::int16_t* coefficients, const std::int32_t* rounded, std::uint64_t nonzero,
               const QuantSteps& steps, const AcPrices& prices, int weight, std::int16_t* block,
               SymbolCounts& counts);
