#include "image/jpeg/huffman_lengths.h"

#include <algorithm>

namespace {

constexpr int symbols = 257;  // 256 and the reserved code word
constexpr int longest = 16;
constexpr int deepest_tree = symbols;  // a tree of n leaves is at most n - 1 deep

// The least count among the live trees, skipping `other`; the higher symbol wins a tie, so that
// the reserved word (256) always lands among the longest words.
int least(const std::array<std::uint64_t, symbols>& count, int other)
{
    int found = -1;
    for (int s = 0; s < symbols; ++s) {
        if (count[static_cast<std::size_t>(s)] != 0 && s != other
            && (found < 0 || count[static_cast<std::size_t>(s)] <= count[static_cast<std::size_t>(found)]))
            found = s;
    }
    return found;
}

// Plain Huffman lengths: the two least trees merge until one is left; every symbol of a merged
// tree goes one level deeper. Trees are chains of symbols linked through `next`.
std::array<int, symbols> tree_lengths(std::array<std::uint64_t, symbols> count)
{
    std::array<int, symbols> length{};
    std::array<int, symbols> next;
    next.fill(-1);
    for (;;) {
        const int a = least(count, -1);
        const int b = least(count, a);
        if (b < 0)
            break;
        count[static_cast<std::size_t>(a)] += count[static_cast<std::size_t>(b)];
        count[static_cast<std::size_t>(b)] = 0;
        int s = a;
        for (;; s = next[static_cast<std::size_t>(s)]) {
            ++length[static_cast<std::size_t>(s)];
            if (next[static_cast<std::size_t>(s)] < 0)
                break;
        }
        next[static_cast<std::size_t>(s)] = b;
        for (s = b; s >= 0; s = next[static_cast<std::size_t>(s)])
            ++length[static_cast<std::size_t>(s)];
    }
    return length;
}

// How many code words each length has, brought within 16 bits: a pair of leaves at a length
// above 16 moves up, one of them taking the place of a leaf that goes one level down.
std::array<int, deepest_tree + 1> limited_counts_per_length(const std::array<int, symbols>& length)
{
    std::array<int, deepest_tree + 1> per_length{};
    for (const int l : length) {
        if (l > 0)
            ++per_length[static_cast<std::size_t>(l)];
    }
    for (int i = deepest_tree; i > longest; --i) {
        while (per_length[static_cast<std::size_t>(i)] > 0) {
            int j = i - 2;
            while (per_length[static_cast<std::size_t>(j)] == 0)
                --j;
            per_length[static_cast<std::size_t>(i)] -= 2;
            ++per_length[static_cast<std::size_t>(i - 1)];
            per_length[static_cast<std::size_t>(j + 1)] += 2;
            --per_length[static_cast<std::size_t>(j)];
        }
    }
    int last = longest;
    while (last > 0 && per_length[static_cast<std::size_t>(last)] == 0)
        --last;
    if (last > 0)
        --per_length[static_cast<std::size_t>(last)];  // the reserved word, which is the longest
    return per_length;
}

}  // namespace

HuffmanTable optimal_huffman_table(const SymbolCounts& counts)
{
    std::array<std::uint64_t, symbols> count{};
    std::copy(counts.begin(), counts.end(), count.begin());
    count[256] = 1;
    const std::array<int, symbols> length = tree_lengths(count);
    const std::array<int, deepest_tree + 1> per_length = limited_counts_per_length(length);
    HuffmanTable table;
    for (int l = 1; l <= longest; ++l)
        table.bits[static_cast<std::size_t>(l)] = static_cast<std::uint8_t>(per_length[static_cast<std::size_t>(l)]);
    // The symbols keep the order of their lengths before the limit, not after: a word moved up
    // from 17 bits stays behind one that was 16 bits long from the start, whatever their values.
    // Sorting by the final lengths instead gives the same lengths but other code words, and so
    // other bytes wherever a 0xFF comes or goes.
    for (int l = 1; l <= deepest_tree; ++l) {
        for (int s = 0; s < 256; ++s) {
            if (length[static_cast<std::size_t>(s)] == l)
                table.values.push_back(static_cast<std::uint8_t>(s));
        }
    }
    return table;
}

CodeLengths huffman_code_lengths(const SymbolCounts& counts)
{
    const HuffmanTable table = optimal_huffman_table(counts);
    CodeLengths lengths{};
    std::size_t next = 0;
    for (int l = 1; l <= longest; ++l) {
        for (int i = 0; i < table.bits[static_cast<std::size_t>(l)]; ++i)
            lengths[table.values[next++]] = static_cast<std::uint8_t>(l);
    }
    return lengths;
}

HuffmanCodes huffman_codes(const HuffmanTable& table)
{
    HuffmanCodes codes;
    unsigned int code = 0;
    std::size_t next = 0;
    for (int l = 1; l <= longest; ++l) {
        for (int i = 0; i < table.bits[static_cast<std::size_t>(l)] && next < table.values.size(); ++i, ++code) {
            codes.code[table.values[next]] = static_cast<std::uint16_t>(code);
            codes.length[table.values[next++]] = static_cast<std::uint8_t>(l);
        }
        code <<= 1;
    }
    return codes;
}
