#pragma once
// Huffman code lengths for symbol counts the way a JPEG encoder with optimised tables picks them:
// a Huffman code over the counts plus one reserved all-ones code word, lengths limited to 16 bits
// by moving leaves up, the reserved word then dropped. Symbols of count 0 get length 0.

#include <array>
#include <cstdint>

using SymbolCounts = std::array<std::uint64_t, 256>;
using CodeLengths = std::array<std::uint8_t, 256>;

CodeLengths huffman_code_lengths(const SymbolCounts& counts);
