#pragma once
// Optimal Huffman tables for symbol counts, built the one way a JPEG encoder with optimised tables
// builds them: a Huffman code over the counts plus one reserved all-ones code word (the ties
// broken towards the higher symbol), lengths limited to 16 bits by moving leaves up, the reserved
// word then dropped, and the symbols listed by their first code length and then by value. Symbols
// of count 0 get no code.

#include <array>
#include <cstdint>
#include <vector>

using SymbolCounts = std::array<std::uint64_t, 256>;
using CodeLengths = std::array<std::uint8_t, 256>;

// A table as a file holds it: bits[l], the number of code words of length l (1..16; bits[0] is
// 0), and values, the symbols in the order of their code words.
struct HuffmanTable {
    std::array<std::uint8_t, 17> bits{};
    std::vector<std::uint8_t> values;
    bool operator==(const HuffmanTable&) const = default;
};

HuffmanTable optimal_huffman_table(const SymbolCounts& counts);

// Each symbol's code length in the optimal table (0: no code).
CodeLengths huffman_code_lengths(const SymbolCounts& counts);

// The code words of a table, per symbol: the word in the low `length` bits of code. A symbol
// without a word has length 0.
struct HuffmanCodes {
    std::array<std::uint16_t, 256> code{};
    std::array<std::uint8_t, 256> length{};
};

// Code words are handed out in the table's order, counting up and doubling at each new length.
HuffmanCodes huffman_codes(const HuffmanTable& table);
