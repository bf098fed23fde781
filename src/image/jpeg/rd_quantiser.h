#pragma once
// Kept DCT planes quantised into blocks in libjpeg's layout (quantised_blocks.h), which
// jpeg_file.h writes. With JpegQuantiser::rounding every value is rounded as libjpeg's own
// encoder rounds it. With rate_distortion, a first pass over the rounded values counts the
// Huffman symbols they would need and prices each symbol by its code length; each block's AC
// values are then chosen by block_trellis.h and each component's DC values along its prediction
// chain by dc_chain.h, each block's error weighted by block_weights.h.

#include "image/core/stripes.h"
#include "image/jpeg/dct_planes.h"
#include "image/jpeg/huffman_lengths.h"

#include <jpeglib.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

// What libjpeg codes one component with: its quantiser's table entries in zig-zag order, and
// which of the DC and AC Huffman tables (0 or 1) its blocks use.
struct ComponentCoding {
    std::array<std::uint16_t, 64> steps{};
    int huffman_table{0};
};

// Where the values go: called once, after the first pass, it fills out[c] with component c's block
// rows (at least the planes' blocks, all of which are then written); false ends the quantising.
using OpenBlocks = std::function<bool(std::vector<JBLOCKARRAY>& out)>;

// Told, after each row of blocks, how many rows of a component are written: their coefficients
// are not read again.
using RowsWritten = std::function<void(std::size_t component, int rows)>;

// The Huffman symbols that the written values code with, per table (0 and 1), the blocks that
// libjpeg adds to fill MCUs among them: what libjpeg's optimised tables are made from.
struct HuffmanCounts {
    std::array<SymbolCounts, 2> dc{};
    std::array<SymbolCounts, 2> ac{};
};

// bit_price: the price of a bit in the squared errors of quant_steps.h. False when stop was found set or
// open failed. With rate_distortion, counts (when given) receives the written values' symbols.
// run spreads the stripes (plane_stripes.h) over its threads, and written may then be called from
// any of them, one call at a time; the values and counts are the same with any runner.
bool quantise_planes(const DctPlanes& planes, const std::vector<ComponentCoding>& coding, const OpenBlocks& open,
                     JpegQuantiser quantiser, double bit_price, const std::atomic<bool>* stop,
                     const RowsWritten& written = {}, HuffmanCounts* counts = nullptr,
                     const RunStripes& run = in_sequence);
