#include "image/jpeg/huffman_lengths.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int symbols = 257;  // 256 and the reserved code word
constexpr int longest = 16;
constexpr int deepest_tree = symbols;  // a tree of n leaves is at most n - 1 deep

// The least count among the live trees, skipping `other`; the higher symbol wins a tie.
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

CodeLengths huffman_code_lengths(const SymbolCounts& counts)
{
    std::array<std::uint64_t, symbols> count{};
    std::copy(counts.begin(), counts.end(), count.begin());
    count[256] = 1;
    const std::array<int, symbols> length = tree_lengths(count);
    std::array<int, deepest_tree + 1> per_length = limited_counts_per_length(length);

    // The limited lengths go to the symbols in the order of their first lengths, shortest first.
    std::vector<int> order;
    for (int s = 0; s < 256; ++s) {
        if (counts[static_cast<std::size_t>(s)] != 0)
            order.push_back(s);
    }
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return length[static_cast<std::size_t>(a)] < length[static_cast<std::size_t>(b)];
    });
    CodeLengths result{};
    int l = 1;
    for (const int s : order) {
        while (l <= longest && per_length[static_cast<std::size_t>(l)] == 0)
            ++l;
        if (l > longest)
            break;
        result[static_cast<std::size_t>(s)] = static_cast<std::uint8_t>(l);
        --per_length[static_cast<std::size_t>(l)];
    }
    return result;
}
