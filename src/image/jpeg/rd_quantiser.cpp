#include "image/jpeg/rd_quantiser.h"

#include "image/core/stop_flag.h"
#include "image/jpeg/block_trellis.h"
#include "image/jpeg/block_weights.h"
#include "image/jpeg/dc_chain.h"
#include "image/jpeg/forward_dct.h"
#include "image/jpeg/huffman_lengths.h"
#include "image/jpeg/plane_stripes.h"
#include "image/jpeg/quant_steps.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

constexpr int tables = 2;
constexpr int largest_ac_size = 10;
constexpr int largest_dc_size = 11;

// An encoding's stripes (plane_stripes.h), the runner they go through and their stop. Every
// stripe writes only its own rows of blocks and its own counts, which are summed in the stripes'
// order afterwards; sums of integers do not depend on their order, so neither do the totals.
struct Stripes {
    const DctPlanes& planes;
    const RunStripes& run;
    PlaneStripes cut;
    StripeRun check;

    Stripes(const DctPlanes& p, const RunStripes& r, const std::atomic<bool>* stop)
        : planes(p), run(r), cut(plane_stripes(p)), check(stop)
    {
    }
    bool each(const std::function<bool(int stripe)>& task) { return check(run, cut.count, task); }

    // Calls work(index, row, column, block) for each block of component c in stripe s, in raster
    // order, on the rows of the plane whose number is a multiple of row_step; false when a stop was
    // seen between rows.
    template <typename Work>
    bool visit(int s, std::size_t c, Work work, int row_step = 1) const
    {
        const DctPlane& plane = planes.planes[c];
        for (int row = cut.first_row(plane, s); row < cut.end_row(plane, s); ++row) {
            if (row % row_step != 0)
                continue;
            if (check.stop_seen())
                return false;
            std::size_t index = static_cast<std::size_t>(row) * plane.blocks_wide;
            const std::int16_t* block = plane.row(row);
            for (int column = 0; column < plane.blocks_wide; ++column, ++index, block += 64)
                work(index, row, column, block);
        }
        return true;
    }

    // The same with the block's target in out for each, zeroed.
    template <typename Work>
    bool visit_into(int s, std::size_t c, const std::vector<JBLOCKARRAY>& out, Work work) const
    {
        return visit(s, c, [&](std::size_t index, int row, int column, const std::int16_t* block) {
            JCOEF* target = out[c][row][column];
            std::memset(target, 0, sizeof(JBLOCK));
            work(index, block, target);
        });
    }

    // What tells written of the rows of every component before the stripes done from the first on.
    StripeFrontier frontier(const RowsWritten& written) const
    {
        return StripeFrontier(cut.count, [this, &written](int done) {
            for (std::size_t c = 0; written && c < planes.planes.size(); ++c)
                written(c, cut.end_row(planes.planes[c], done - 1));
        });
    }
};

void write_nonzero(const std::int32_t* values, std::uint64_t nonzero, JCOEF* out)
{
    for (; nonzero != 0; nonzero &= nonzero - 1) {
        const int k = std::countr_zero(nonzero);
        out[natural_of_zigzag[static_cast<std::size_t>(k)]] = static_cast<JCOEF>(values[k]);
    }
}

// The Huffman symbols of one block's AC values, each counted times times.
void count_ac_symbols(std::uint64_t nonzero, const std::int32_t* values, std::uint64_t times, SymbolCounts& counts)
{
    int last = 0;
    for (; nonzero != 0; nonzero &= nonzero - 1) {
        const int k = std::countr_zero(nonzero);
        const int run = k - last - 1;
        counts[0xf0] += times * static_cast<std::uint64_t>(run >> 4);
        counts[static_cast<std::size_t>(((run & 15) << 4) | magnitude_bits(values[k]))] += times;
        last = k;
    }
    if (last < 63)
        counts[0x00] += times;
}

// The first pass counts the AC symbols of a big plane on every second, third or fourth row of
// blocks only, each counted as often, keeping at least 8192 blocks: the prices come from the
// symbols' shares, which so many blocks give as well as all of them (on big photos the files
// come out within 0.3 % of the bytes and with the same look), and the counting costs a quarter
// as much. Rows by their number in the plane, so that the same rows are counted however the
// stripes fall.
int counted_row_step(const DctPlane& plane)
{
    const std::int64_t blocks = std::int64_t{plane.blocks_wide} * plane.blocks_high;
    return static_cast<int>(std::clamp<std::int64_t>(blocks / 8192, 1, 4));
}

struct TableCounts {
    SymbolCounts dc{};
    SymbolCounts ac{};
};

// A component's DC coefficients in the scan's order (dc_chain.h), read from its plane. They are
// read row by row, in the order they lie in memory, and then put in the scan's order.
std::vector<std::int16_t> dc_in_scan_order(const DctPlanes& planes, const DctPlane& plane)
{
    const auto wide = static_cast<std::size_t>(plane.blocks_wide);
    std::vector<std::int16_t> raster(wide * static_cast<std::size_t>(plane.blocks_high));
    for (int row = 0; row < plane.blocks_high; ++row) {
        const std::int16_t* block = plane.row(row);
        std::int16_t* out = raster.data() + static_cast<std::size_t>(row) * wide;
        for (std::size_t column = 0; column < wide; ++column)
            out[column] = block[column * 64];
    }
    std::vector<std::int16_t> chain;
    chain.reserve(raster.size());
    for_each_in_scan_order(planes, plane, [&](std::size_t i) { chain.push_back(raster[i]); });
    return chain;
}

// The DC symbols that rounding a component's chain would need; each block that libjpeg adds to
// fill an MCU codes a DC difference of 0 (and an end of block).
void count_dc_symbols(const std::vector<std::int16_t>& chain, const QuantSteps& steps, std::size_t fillers,
                      SymbolCounts& counts)
{
    std::int32_t previous = 0;
    for (const std::int16_t coefficient : chain) {
        const std::int32_t value = round_value(coefficient, steps, 0);
        ++counts[static_cast<std::size_t>(magnitude_bits(value - previous))];
        previous = value;
    }
    counts[0] += fillers;
}

// The DC symbols of chosen (already quantised) values, in the scan's order, fillers included.
void count_chosen_dc(const DctPlanes& planes, const DctPlane& plane, const std::vector<std::int16_t>& dc,
                     SymbolCounts& counts)
{
    std::int32_t previous = 0;
    for_each_in_scan_order(planes, plane, [&](std::size_t i) {
        ++counts[static_cast<std::size_t>(magnitude_bits(dc[i] - previous))];
        previous = dc[i];
    });
    counts[0] += filler_blocks(planes, plane);
}

// Every symbol a block may need is priced, also those the rounded values never used: they count
// once more than they were seen.
AcPrices ac_prices_of(const SymbolCounts& seen, std::int64_t bit_cost)
{
    SymbolCounts counts = seen;
    ++counts[0x00];
    ++counts[0xf0];
    for (int run = 0; run < 16; ++run) {
        for (int size = 1; size <= largest_ac_size; ++size)
            ++counts[static_cast<std::size_t>((run << 4) | size)];
    }
    const CodeLengths lengths = huffman_code_lengths(counts);
    AcPrices prices;
    prices.bit_cost = bit_cost;
    for (std::size_t s = 0; s < 256; ++s)
        prices.symbol[s] = bit_cost * (lengths[s] + static_cast<int>(s & 15));
    return prices;
}

DcPrices dc_prices_of(const SymbolCounts& seen, std::int64_t bit_cost)
{
    SymbolCounts counts = seen;
    for (int size = 0; size <= largest_dc_size; ++size)
        ++counts[static_cast<std::size_t>(size)];
    const CodeLengths lengths = huffman_code_lengths(counts);
    DcPrices prices{};
    for (std::size_t s = 0; s < prices.size(); ++s)
        prices[s] = bit_cost * (lengths[s] + static_cast<int>(s));
    return prices;
}

bool round_planes(Stripes& stripes, const std::vector<QuantSteps>& steps, const std::vector<JBLOCKARRAY>& out,
                  const RowsWritten& written)
{
    StripeFrontier frontier = stripes.frontier(written);
    return stripes.each([&](int s) {
        for (std::size_t c = 0; c < stripes.planes.planes.size(); ++c) {
            const bool done = stripes.visit_into(s, c, out, [&](std::size_t, const std::int16_t* block, JCOEF* target) {
                std::int32_t values[64];
                round_block(block, steps[c], values);
                target[0] = static_cast<JCOEF>(values[0]);
                write_nonzero(values, nonzero_ac(values), target);
            });
            if (!done)
                return false;
        }
        frontier.done(s);
        return true;
    });
}

// What the first pass finds: per Huffman table, the AC symbols that rounding every value would
// need (counted_row_step); per component, its DC values chosen along its chain, in raster order.
struct FirstPass {
    std::array<TableCounts, tables> counts{};
    std::vector<std::vector<std::int16_t>> dc;
};

void add_counts(SymbolCounts& to, const SymbolCounts& from)
{
    for (std::size_t i = 0; i < to.size(); ++i)
        to[i] += from[i];
}

// The component's DC values chosen along its chain (its coefficients in the scan's order), in
// raster order; nothing when stopped. weights are in raster order.
std::vector<std::int16_t> chosen_dc(const DctPlanes& planes, const DctPlane& plane, const std::vector<std::int16_t>& chain,
                                    const std::vector<std::uint8_t>& weights, const QuantSteps& steps,
                                    const DcPrices& prices, const std::atomic<bool>* stop)
{
    std::vector<std::uint8_t> chain_weights;
    chain_weights.reserve(chain.size());
    for_each_in_scan_order(planes, plane, [&](std::size_t i) { chain_weights.push_back(weights[i]); });
    const std::vector<std::int16_t> chain_chosen = choose_dc(chain, chain_weights, steps, prices, stop);
    if (chain_chosen.size() != chain.size())
        return {};
    std::vector<std::int16_t> chosen(chain.size());
    std::size_t next = 0;
    for_each_in_scan_order(planes, plane, [&](std::size_t i) { chosen[i] = chain_chosen[next++]; });
    return chosen;
}

// The first pass, in one batch: each stripe rounds its blocks and counts their AC symbols in
// counts of its own; beside the stripes, one piece per Huffman table chooses the DC values of its
// components along their chains (dc_chain.h), priced by the DC symbols that rounding them would
// need. The chains need nothing of the AC values, and running them beside the stripes, rather
// than after them, keeps both cores busy while the longest chain (the luma's) runs.
bool first_pass(Stripes& stripes, const std::vector<QuantSteps>& steps, const std::vector<ComponentCoding>& coding,
                const std::vector<std::vector<std::uint8_t>>& weights, std::int64_t bit_cost,
                const std::atomic<bool>* stop, FirstPass& pass)
{
    const DctPlanes& planes = stripes.planes;
    pass.dc.resize(planes.planes.size());
    std::vector<std::array<SymbolCounts, tables>> ac(static_cast<std::size_t>(stripes.cut.count));
    const auto choose_table_dc = [&](std::size_t table) {
        std::vector<std::size_t> components;
        for (std::size_t c = 0; c < planes.planes.size(); ++c) {
            if (static_cast<std::size_t>(coding[c].huffman_table) == table)
                components.push_back(c);
        }
        std::vector<std::vector<std::int16_t>> chains(planes.planes.size());
        SymbolCounts& counts = pass.counts[table].dc;
        for (const std::size_t c : components) {
            chains[c] = dc_in_scan_order(planes, planes.planes[c]);
            count_dc_symbols(chains[c], steps[c], filler_blocks(planes, planes.planes[c]), counts);
        }
        const DcPrices prices = dc_prices_of(counts, bit_cost);
        for (const std::size_t c : components) {
            pass.dc[c] = chosen_dc(planes, planes.planes[c], chains[c], weights[c], steps[c], prices, stop);
            if (pass.dc[c].size() != chains[c].size())
                return false;
        }
        return true;
    };
    const bool done = stripes.check(stripes.run, static_cast<int>(tables) + stripes.cut.count, [&](int piece) {
        if (piece < static_cast<int>(tables))
            return choose_table_dc(static_cast<std::size_t>(piece));
        const int s = piece - static_cast<int>(tables);
        for (std::size_t c = 0; c < planes.planes.size(); ++c) {
            SymbolCounts& counts = ac[static_cast<std::size_t>(s)][static_cast<std::size_t>(coding[c].huffman_table)];
            const int row_step = counted_row_step(planes.planes[c]);
            const auto times = static_cast<std::uint64_t>(row_step);
            const auto count_block = [&](std::size_t, int, int, const std::int16_t* block) {
                std::int32_t values[64];
                round_block(block, steps[c], values);
                count_ac_symbols(nonzero_ac(values), values, times, counts);
            };
            const bool visited = stripes.visit(s, c, count_block, row_step);
            if (!visited)
                return false;
        }
        return true;
    });
    if (!done)
        return false;
    for (const auto& stripe : ac) {
        for (std::size_t t = 0; t < tables; ++t)
            add_counts(pass.counts[t].ac, stripe[t]);
    }
    for (std::size_t c = 0; c < planes.planes.size(); ++c)
        pass.counts[static_cast<std::size_t>(coding[c].huffman_table)].ac[0x00] += filler_blocks(planes, planes.planes[c]);
    return true;
}

// The second pass: each block's AC values chosen, written with the chosen DC, each stripe's
// symbols counted apart and summed afterwards.
bool choose_values(Stripes& stripes, const std::vector<QuantSteps>& steps, const std::vector<ComponentCoding>& coding,
                   const std::array<AcPrices, tables>& prices, const std::vector<std::vector<std::uint8_t>>& weights,
                   const FirstPass& pass, const std::vector<JBLOCKARRAY>& out, const RowsWritten& written,
                   HuffmanCounts& counts)
{
    const DctPlanes& planes = stripes.planes;
    std::vector<std::array<SymbolCounts, tables>> ac(static_cast<std::size_t>(stripes.cut.count));
    StripeFrontier frontier = stripes.frontier(written);
    const bool done = stripes.each([&](int s) {
        for (std::size_t c = 0; c < planes.planes.size(); ++c) {
            const auto table = static_cast<std::size_t>(coding[c].huffman_table);
            SymbolCounts& stripe_counts = ac[static_cast<std::size_t>(s)][table];
            const std::vector<std::int16_t>& dc = pass.dc[c];
            const bool visited = stripes.visit_into(s, c, out, [&](std::size_t i, const std::int16_t* block, JCOEF* target) {
                std::int32_t rounded[64];
                round_block(block, steps[c], rounded);
                choose_ac(block, rounded, nonzero_ac(rounded), steps[c], prices[table], weights[c][i], target,
                          stripe_counts);
                target[0] = dc[i];
            });
            if (!visited)
                return false;
        }
        frontier.done(s);
        return true;
    });
    if (!done)
        return false;
    for (const auto& stripe : ac) {
        for (std::size_t t = 0; t < tables; ++t)
            add_counts(counts.ac[t], stripe[t]);
    }
    for (std::size_t c = 0; c < planes.planes.size(); ++c) {
        const auto table = static_cast<std::size_t>(coding[c].huffman_table);
        count_chosen_dc(planes, planes.planes[c], pass.dc[c], counts.dc[table]);
        counts.ac[table][0x00] += filler_blocks(planes, planes.planes[c]);
    }
    return true;
}

}  // namespace

bool quantise_planes(const DctPlanes& planes, const std::vector<ComponentCoding>& coding, const OpenBlocks& open,
                     JpegQuantiser quantiser, double bit_price, const std::atomic<bool>* stop,
                     const RowsWritten& written, HuffmanCounts* counts, const RunStripes& run)
{
    std::vector<QuantSteps> steps;
    for (const ComponentCoding& component : coding)
        steps.push_back(quant_steps(component.steps));
    std::vector<JBLOCKARRAY> out;
    Stripes stripes(planes, run, stop);
    if (quantiser == JpegQuantiser::rounding)
        return open(out) && round_planes(stripes, steps, out, written);

    // Everything before the second pass needs no output, so that its buffers are not yet taken.
    // The distortion carries the blocks' weights, unit_weight to one.
    const auto bit_cost = static_cast<std::int64_t>(std::llround(bit_price * double(std::int64_t{unit_weight} << distortion_bits)));
    const std::vector<std::vector<std::uint8_t>> weights = block_weights(planes);
    FirstPass pass;
    if (!first_pass(stripes, steps, coding, weights, bit_cost, stop, pass))
        return false;
    std::array<AcPrices, tables> ac_prices{};
    for (std::size_t t = 0; t < tables; ++t)
        ac_prices[t] = ac_prices_of(pass.counts[t].ac, bit_cost);
    HuffmanCounts chosen;
    if (!open(out) || !choose_values(stripes, steps, coding, ac_prices, weights, pass, out, written, chosen))
        return false;
    if (counts != nullptr)
        *counts = chosen;
    return true;
}
