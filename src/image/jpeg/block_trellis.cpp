#include "image/jpeg/block_trellis.h"

#include "image/jpeg/forward_dct.h"

#include <bit>
#include <limits>

namespace {

constexpr std::int64_t unreachable = std::numeric_limits<std::int64_t>::max() / 4;
constexpr int end_of_block = 0x00;
constexpr int sixteen_zeros = 0xf0;

// Dropping one kept value saves at most its own code word (16 bits) and magnitude (10 bits) and
// 15 bits of the next code word, and never adds a run of sixteen. A value whose error rounded
// (its best nonzero form) is this many bits' price below its error as zero is kept in every optimal
// choice, so the search never looks back past it.
constexpr int most_bits_saved_by_dropping = 16 + 10 + 15;

// A position whose rounded value is not zero, with its one or two nonzero candidates: their
// change in squared error against zero (negative is better), and their sizes in bits. Left
// uninitialised in arrays, since a block fills only the nodes it has.
struct Node {
    int position;
    int count;
    std::int32_t value[2];
    std::int64_t gain[2];
    int size[2];
    bool barrier;
};

std::int64_t error_change(std::int32_t c, std::int32_t v, std::int32_t divisor, std::int64_t weight)
{
    const std::int64_t reconstructed = static_cast<std::int64_t>(v) * divisor;
    return reconstructed * (reconstructed - 2 * static_cast<std::int64_t>(c)) * weight;
}

void fill_node(Node& node, int k, std::int32_t c, std::int32_t r, const QuantSteps& steps, int weight,
               std::int64_t bit_cost)
{
    const auto i = static_cast<std::size_t>(k);
    node.position = k;
    node.value[0] = r;
    node.gain[0] = error_change(c, r, steps.divisor[i], steps.weight[i]) * weight;
    node.size[0] = magnitude_bits(r);
    node.count = 1;
    // One less is a candidate only where it is a size smaller: of the same size it costs the same
    // bits, and never less error, since the rounded value is the nearest.
    const std::int32_t smaller = r > 0 ? r - 1 : r + 1;
    if (smaller != 0 && magnitude_bits(smaller) != node.size[0]) {
        node.value[1] = smaller;
        node.gain[1] = error_change(c, smaller, steps.divisor[i], steps.weight[i]) * weight;
        node.size[1] = magnitude_bits(smaller);
        node.count = 2;
    }
    node.barrier = -node.gain[0] > most_bits_saved_by_dropping * bit_cost;
}

// best[i] is the least cost of the block up to node i with node i kept; from[i] the node kept
// before it and pick[i] which candidate. Node 0 is the DC's position, where every run starts.
struct Path {
    std::int64_t best[64];
    int from[64];
    int pick[64];
};

void extend(const Node* nodes, int i, const AcPrices& prices, Path& path)
{
    const Node& node = nodes[i];
    path.best[i] = unreachable;
    for (int a = 0; a < node.count; ++a) {
        for (int j = i - 1; j >= 0; --j) {
            const int run = node.position - nodes[j].position - 1;
            const std::int64_t cost = path.best[j] + (run >> 4) * prices.symbol[sixteen_zeros]
                                      + prices.symbol[static_cast<std::size_t>(((run & 15) << 4) | node.size[a])]
                                      + node.gain[a];
            if (cost < path.best[i]) {
                path.best[i] = cost;
                path.from[i] = j;
                path.pick[i] = a;
            }
            if (nodes[j].barrier)
                break;
        }
    }
}

}  // namespace

void choose_ac(const std::int16_t* coefficients, const std::int32_t* rounded, std::uint64_t nonzero,
               const QuantSteps& steps, const AcPrices& prices, int weight, std::int16_t* block,
               SymbolCounts& counts)
{
    if (nonzero == 0) {
        ++counts[end_of_block];
        return;
    }
    Node nodes[64];
    nodes[0] = Node{};  // the DC's position, where the first run starts
    int count = 1;
    for (; nonzero != 0; nonzero &= nonzero - 1) {
        const int k = std::countr_zero(nonzero);
        fill_node(nodes[count++], k, coefficients[k], rounded[k], steps, weight, prices.bit_cost);
    }
    Path path;
    path.best[0] = 0;
    for (int i = 1; i < count; ++i)
        extend(nodes, i, prices, path);

    // The block ends after the last kept node: an end-of-block code unless that is position 63.
    // Every node is tried, barriers too: ending before a barrier also drops the runs of sixteen
    // zeros that lead to it, which can save more bits than the barrier's own code.
    std::int64_t least = unreachable;
    int last = 0;
    for (int j = count - 1; j >= 0; --j) {
        const std::int64_t cost = path.best[j] + (nodes[j].position == 63 ? 0 : prices.symbol[end_of_block]);
        if (cost < least) {
            least = cost;
            last = j;
        }
    }
    if (nodes[last].position != 63)
        ++counts[end_of_block];
    for (int j = last; j > 0; j = path.from[j]) {
        const Node& node = nodes[j];
        block[natural_of_zigzag[static_cast<std::size_t>(node.position)]] = static_cast<std::int16_t>(node.value[path.pick[j]]);
        const int run = node.position - nodes[path.from[j]].position - 1;
        counts[sixteen_zeros] += static_cast<std::uint64_t>(run >> 4);
        ++counts[static_cast<std::size_t>(((run & 15) << 4) | node.size[path.pick[j]])];
    }
}
