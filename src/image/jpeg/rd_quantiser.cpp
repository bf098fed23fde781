#include "image/jpeg/rd_quantiser.h"

#include "image/core/stop_flag.h"
#include "image/jpeg/block_trellis.h"
#include "image/jpeg/block_weights.h"
#include "image/jpeg/dc_chain.h"
#include "image/jpeg/forward_dct.h"
#include "image/jpeg/huffman_lengths.h"
#include "image/jpeg/quant_steps.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace {

constexpr int tables = 2;
constexpr int largest_ac_size = 10;
constexpr int largest_dc_size = 11;

// Calls work(index, row, column, block) for each block of a plane in raster order and row_done
// with the count of rows done after each row; checks stop between rows.
template <typename Work, typename RowDone>
bool visit_blocks(const DctPlane& plane, const std::atomic<bool>* stop, Work work, RowDone row_done)
{
    std::size_t index = 0;
    for (int row = 0; row < plane.blocks_high; ++row) {
        if (stop_requested(stop))
            return false;
        const std::int16_t* block = plane.row(row);
        for (int column = 0; column < plane.blocks_wide; ++column, ++index, block += 64)
            work(index, row, column, block);
        row_done(row + 1);
    }
    return true;
}

// The same for component c with its block in out for each, zeroed, and written (if any) told of
// each row.
template <typename Work>
bool for_each_block(const DctPlanes& planes, std::size_t c, const std::vector<JBLOCKARRAY>& out,
                    const RowsWritten& written, const std::atomic<bool>* stop, Work work)
{
    const auto with_target = [&](std::size_t index, int row, int column, const std::int16_t* block) {
        JCOEF* target = out[c][row][column];
        std::memset(target, 0, sizeof(JBLOCK));
        work(index, block, target);
    };
    const auto row_done = [&](int rows) {
        if (written)
            written(c, rows);
    };
    return visit_blocks(planes.planes[c], stop, with_target, row_done);
}

void write_nonzero(const std::int32_t* values, std::uint64_t nonzero, JCOEF* out)
{
    for (; nonzero != 0; nonzero &= nonzero - 1) {
        const int k = std::countr_zero(nonzero);
        out[natural_of_zigzag[static_cast<std::size_t>(k)]] = static_cast<JCOEF>(values[k]);
    }
}

// The Huffman symbols of one block's AC values, counted.
void count_ac_symbols(std::uint64_t nonzero, const std::int32_t* values, SymbolCounts& counts)
{
    int last = 0;
    for (; nonzero != 0; nonzero &= nonzero - 1) {
        const int k = std::countr_zero(nonzero);
        const int run = k - last - 1;
        counts[0xf0] += static_cast<std::uint64_t>(run >> 4);
        ++counts[static_cast<std::size_t>(((run & 15) << 4) | magnitude_bits(values[k]))];
        last = k;
    }
    if (last < 63)
        ++counts[0x00];
}

struct TableCounts {
    SymbolCounts dc{};
    SymbolCounts ac{};
};

void count_dc_symbols(const DctPlanes& planes, const DctPlane& plane, const std::vector<std::int16_t>& dc,
                      const QuantSteps& steps, SymbolCounts& counts)
{
    std::int32_t previous = 0;
    for_each_in_scan_order(planes, plane, [&](std::size_t i) {
        const std::int32_t value = round_value(dc[i], steps, 0);
        ++counts[static_cast<std::size_t>(magnitude_bits(value - previous))];
        previous = value;
    });
    // Each block that libjpeg adds to fill an MCU codes a DC difference of 0 and an end of block.
    counts[0] += filler_blocks(planes, plane);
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
void price_symbols(const TableCounts& seen, std::int64_t bit_cost, AcPrices& ac, DcPrices& dc)
{
    SymbolCounts ac_counts = seen.ac;
    ++ac_counts[0x00];
    ++ac_counts[0xf0];
    for (int run = 0; run < 16; ++run) {
        for (int size = 1; size <= largest_ac_size; ++size)
            ++ac_counts[static_cast<std::size_t>((run << 4) | size)];
    }
    SymbolCounts dc_counts = seen.dc;
    for (int size = 0; size <= largest_dc_size; ++size)
        ++dc_counts[static_cast<std::size_t>(size)];
    const CodeLengths ac_lengths = huffman_code_lengths(ac_counts);
    const CodeLengths dc_lengths = huffman_code_lengths(dc_counts);
    ac.bit_cost = bit_cost;
    for (std::size_t s = 0; s < 256; ++s)
        ac.symbol[s] = bit_cost * (ac_lengths[s] + static_cast<int>(s & 15));
    for (std::size_t s = 0; s < dc.size(); ++s)
        dc[s] = bit_cost * (dc_lengths[s] + static_cast<int>(s));
}

bool round_planes(const DctPlanes& planes, const std::vector<QuantSteps>& steps, const std::vector<JBLOCKARRAY>& out,
                  const RowsWritten& written, const std::atomic<bool>* stop)
{
    for (std::size_t c = 0; c < planes.planes.size(); ++c) {
        const bool done = for_each_block(planes, c, out, written, stop,
                                         [&](std::size_t, const std::int16_t* block, JCOEF* target) {
            std::int32_t values[64];
            round_block(block, steps[c], values);
            target[0] = static_cast<JCOEF>(values[0]);
            write_nonzero(values, nonzero_ac(values), target);
        });
        if (!done)
            return false;
    }
    return true;
}

// What the first pass finds: per Huffman table, the symbols that rounding every value would
// need; per component, its DC coefficients in raster order.
struct FirstPass {
    std::array<TableCounts, tables> counts{};
    std::vector<std::vector<std::int16_t>> dc;
};

bool first_pass(const DctPlanes& planes, const std::vector<QuantSteps>& steps,
                const std::vector<ComponentCoding>& coding, FirstPass& pass, const std::atomic<bool>* stop)
{
    for (std::size_t c = 0; c < planes.planes.size(); ++c) {
        const DctPlane& plane = planes.planes[c];
        TableCounts& table = pass.counts[static_cast<std::size_t>(coding[c].huffman_table)];
        std::vector<std::int16_t>& dc = pass.dc.emplace_back(static_cast<std::size_t>(plane.blocks_wide) * plane.blocks_high);
        const bool done = visit_blocks(plane, stop, [&](std::size_t index, int, int, const std::int16_t* block) {
            std::int32_t values[64];
            round_block(block, steps[c], values);
            count_ac_symbols(nonzero_ac(values), values, table.ac);
            dc[index] = block[0];
        }, [](int) {});
        if (!done)
            return false;
        count_dc_symbols(planes, plane, dc, steps[c], table.dc);
        table.ac[0x00] += filler_blocks(planes, plane);
    }
    return true;
}

// The component's DC values chosen along its chain, in raster order; nothing when stopped.
std::vector<std::int16_t> chosen_dc(const DctPlanes& planes, const DctPlane& plane, const std::vector<std::int16_t>& dc,
                                    const std::vector<std::uint8_t>& weights, const QuantSteps& steps,
                                    const DcPrices& prices, const std::atomic<bool>* stop)
{
    std::vector<std::int16_t> chain;
    std::vector<std::uint8_t> chain_weights;
    chain.reserve(dc.size());
    chain_weights.reserve(dc.size());
    for_each_in_scan_order(planes, plane, [&](std::size_t i) {
        chain.push_back(dc[i]);
        chain_weights.push_back(weights[i]);
    });
    chain = choose_dc(chain, chain_weights, steps, prices, stop);
    if (chain.size() != dc.size())
        return {};
    std::vector<std::int16_t> chosen(dc.size());
    std::size_t next = 0;
    for_each_in_scan_order(planes, plane, [&](std::size_t i) { chosen[i] = chain[next++]; });
    return chosen;
}

// The DC values of every component, chosen; they take the place of the coefficients in pass.dc.
bool choose_all_dc(const DctPlanes& planes, const std::vector<QuantSteps>& steps,
                   const std::vector<ComponentCoding>& coding, const std::array<DcPrices, tables>& prices,
                   const std::vector<std::vector<std::uint8_t>>& weights, FirstPass& pass,
                   const std::atomic<bool>* stop)
{
    for (std::size_t c = 0; c < planes.planes.size(); ++c) {
        const auto table = static_cast<std::size_t>(coding[c].huffman_table);
        std::vector<std::int16_t> dc = chosen_dc(planes, planes.planes[c], pass.dc[c], weights[c], steps[c],
                                                 prices[table], stop);
        if (dc.size() != pass.dc[c].size())
            return false;
        pass.dc[c] = std::move(dc);
    }
    return true;
}

// The second pass: each block's AC values chosen, written with the chosen DC.
bool choose_values(const DctPlanes& planes, const std::vector<QuantSteps>& steps,
                   const std::vector<ComponentCoding>& coding, const std::array<AcPrices, tables>& prices,
                   const std::vector<std::vector<std::uint8_t>>& weights, const FirstPass& pass,
                   const std::vector<JBLOCKARRAY>& out, const RowsWritten& written, const std::atomic<bool>* stop,
                   HuffmanCounts& counts)
{
    for (std::size_t c = 0; c < planes.planes.size(); ++c) {
        const auto table = static_cast<std::size_t>(coding[c].huffman_table);
        const std::vector<std::int16_t>& dc = pass.dc[c];
        count_chosen_dc(planes, planes.planes[c], dc, counts.dc[table]);
        counts.ac[table][0x00] += filler_blocks(planes, planes.planes[c]);
        const bool done = for_each_block(planes, c, out, written, stop,
                                         [&](std::size_t i, const std::int16_t* block, JCOEF* target) {
            std::int32_t rounded[64];
            round_block(block, steps[c], rounded);
            choose_ac(block, rounded, nonzero_ac(rounded), steps[c], prices[table], weights[c][i], target,
                      counts.ac[table]);
            target[0] = dc[i];
        });
        if (!done)
            return false;
    }
    return true;
}

}  // namespace

bool quantise_planes(const DctPlanes& planes, const std::vector<ComponentCoding>& coding, const OpenBlocks& open,
                     JpegQuantiser quantiser, double bit_price, const std::atomic<bool>* stop,
                     const RowsWritten& written, HuffmanCounts* counts)
{
    std::vector<QuantSteps> steps;
    for (const ComponentCoding& component : coding)
        steps.push_back(quant_steps(component.steps));
    std::vector<JBLOCKARRAY> out;
    if (quantiser == JpegQuantiser::rounding)
        return open(out) && round_planes(planes, steps, out, written, stop);

    // Everything before the second pass needs no output, so that its buffers are not yet taken.
    FirstPass pass;
    if (!first_pass(planes, steps, coding, pass, stop))
        return false;
    // The distortion carries the blocks' weights, unit_weight to one.
    const auto bit_cost = static_cast<std::int64_t>(std::llround(bit_price * double(std::int64_t{unit_weight} << distortion_bits)));
    std::array<AcPrices, tables> ac_prices{};
    std::array<DcPrices, tables> dc_prices{};
    for (std::size_t t = 0; t < tables; ++t)
        price_symbols(pass.counts[t], bit_cost, ac_prices[t], dc_prices[t]);
    const std::vector<std::vector<std::uint8_t>> weights = block_weights(planes);
    if (!choose_all_dc(planes, steps, coding, dc_prices, weights, pass, stop))
        return false;
    HuffmanCounts chosen;
    if (!open(out) || !choose_values(planes, steps, coding, ac_prices, weights, pass, out, written, stop, chosen))
        return false;
    if (counts != nullptr)
        *counts = chosen;
    return true;
}
