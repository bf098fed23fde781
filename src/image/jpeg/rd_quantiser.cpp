#include "image/jpeg/rd_quantiser.h"

#include "image/jpeg/block_trellis.h"
#include "image/jpeg/dc_chain.h"
#include "image/jpeg/forward_dct.h"
#include "image/jpeg/huffman_lengths.h"
#include "image/jpeg/quant_steps.h"

#include <cmath>

namespace {

constexpr int tables = 2;
constexpr int largest_ac_size = 10;
constexpr int largest_dc_size = 11;

bool stopped(const std::atomic<bool>* stop)
{
    return stop != nullptr && stop->load(std::memory_order_relaxed);
}

void write_block(const std::int32_t* zigzag, JCOEF* out)
{
    for (int i = 0; i < 64; ++i)
        out[natural_of_zigzag[static_cast<std::size_t>(i)]] = static_cast<JCOEF>(zigzag[i]);
}

// Calls work(block, out) for each block of a plane, with out its libjpeg block; checks stop
// between block rows.
template <typename Work>
bool for_each_block(const DctPlane& plane, JBLOCKARRAY out, const std::atomic<bool>* stop, Work work)
{
    for (int row = 0; row < plane.blocks_high; ++row) {
        if (stopped(stop))
            return false;
        for (int column = 0; column < plane.blocks_wide; ++column)
            work(plane.block(row, column), out[row][column]);
    }
    return true;
}

// The Huffman symbols of one block's rounded AC values, counted.
void count_ac_symbols(const std::int32_t* values, SymbolCounts& counts)
{
    int run = 0;
    for (int k = 1; k < 64; ++k) {
        if (values[k] == 0) {
            ++run;
            continue;
        }
        counts[0xf0] += static_cast<std::uint64_t>(run >> 4);
        ++counts[static_cast<std::size_t>(((run & 15) << 4) | magnitude_bits(values[k]))];
        run = 0;
    }
    if (run > 0)
        ++counts[0x00];
}

struct TableCounts {
    SymbolCounts dc{};
    SymbolCounts ac{};
};

// A component's DC coefficients in scan order.
std::vector<std::int16_t> dc_in_scan_order(const DctPlanes& planes, const DctPlane& plane)
{
    std::vector<std::int16_t> dc;
    dc.reserve(static_cast<std::size_t>(plane.blocks_wide) * plane.blocks_high);
    for_each_in_scan_order(planes, plane, [&](int row, int column) { dc.push_back(plane.block(row, column)[0]); });
    return dc;
}

void count_dc_symbols(const std::vector<std::int16_t>& dc, const QuantSteps& steps, SymbolCounts& counts)
{
    std::int32_t previous = 0;
    for (const std::int16_t c : dc) {
        const std::int32_t value = round_value(c, steps, 0);
        ++counts[static_cast<std::size_t>(magnitude_bits(value - previous))];
        previous = value;
    }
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

}  // namespace

namespace {

bool round_planes(const DctPlanes& planes, const std::vector<QuantSteps>& steps, const std::vector<JBLOCKARRAY>& out,
                  const std::atomic<bool>* stop)
{
    for (std::size_t c = 0; c < planes.planes.size(); ++c) {
        const bool done = for_each_block(planes.planes[c], out[c], stop, [&](const std::int16_t* block, JCOEF* target) {
            std::int32_t values[64];
            round_block(block, steps[c], values);
            write_block(values, target);
        });
        if (!done)
            return false;
    }
    return true;
}

// The first pass: the symbols that rounding every value would need, per Huffman table.
bool count_rounded_symbols(const DctPlanes& planes, const std::vector<QuantSteps>& steps,
                           const std::vector<ComponentCoding>& coding, std::array<TableCounts, tables>& counts,
                           const std::atomic<bool>* stop)
{
    for (std::size_t c = 0; c < planes.planes.size(); ++c) {
        const DctPlane& plane = planes.planes[c];
        TableCounts& table = counts[static_cast<std::size_t>(coding[c].huffman_table)];
        for (int row = 0; row < plane.blocks_high; ++row) {
            if (stopped(stop))
                return false;
            for (int column = 0; column < plane.blocks_wide; ++column) {
                std::int32_t values[64];
                round_block(plane.block(row, column), steps[c], values);
                count_ac_symbols(values, table.ac);
            }
        }
        count_dc_symbols(dc_in_scan_order(planes, plane), steps[c], table.dc);
        // Each filler block codes a DC difference of 0 and an end of block.
        table.dc[0] += filler_blocks(planes, plane);
        table.ac[0x00] += filler_blocks(planes, plane);
    }
    return true;
}

bool choose_values(const DctPlanes& planes, const std::vector<QuantSteps>& steps,
                   const std::vector<ComponentCoding>& coding, const std::array<AcPrices, tables>& ac_prices,
                   const std::array<DcPrices, tables>& dc_prices, const std::vector<JBLOCKARRAY>& out,
                   const std::atomic<bool>* stop)
{
    for (std::size_t c = 0; c < planes.planes.size(); ++c) {
        const DctPlane& plane = planes.planes[c];
        const auto table = static_cast<std::size_t>(coding[c].huffman_table);
        const bool done = for_each_block(plane, out[c], stop, [&](const std::int16_t* block, JCOEF* target) {
            std::int32_t rounded[64];
            round_block(block, steps[c], rounded);
            std::int32_t chosen[64];
            chosen[0] = 0;  // the DC is chosen below, along its chain
            choose_ac(block, rounded, steps[c], ac_prices[table], chosen);
            write_block(chosen, target);
        });
        if (!done || stopped(stop))
            return false;
        const std::vector<std::int16_t> dc = choose_dc(dc_in_scan_order(planes, plane), steps[c], dc_prices[table]);
        std::size_t next = 0;
        for_each_in_scan_order(planes, plane, [&](int row, int column) { out[c][row][column][0] = dc[next++]; });
    }
    return true;
}

}  // namespace

bool quantise_planes(const DctPlanes& planes, const std::vector<ComponentCoding>& coding,
                     const std::vector<JBLOCKARRAY>& out, JpegQuantiser quantiser, double bit_price,
                     const std::atomic<bool>* stop)
{
    std::vector<QuantSteps> steps;
    for (const ComponentCoding& component : coding)
        steps.push_back(quant_steps(component.steps));
    if (quantiser == JpegQuantiser::rounding)
        return round_planes(planes, steps, out, stop);

    std::array<TableCounts, tables> counts{};
    if (!count_rounded_symbols(planes, steps, coding, counts, stop))
        return false;
    const auto bit_cost = static_cast<std::int64_t>(std::llround(bit_price * double(std::int64_t{1} << distortion_bits)));
    std::array<AcPrices, tables> ac_prices{};
    std::array<DcPrices, tables> dc_prices{};
    for (std::size_t t = 0; t < tables; ++t)
        price_symbols(counts[t], bit_cost, ac_prices[t], dc_prices[t]);
    return choose_values(planes, steps, coding, ac_prices, dc_prices, out, stop);
}
