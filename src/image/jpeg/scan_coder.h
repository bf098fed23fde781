#pragma once
// The entropy-coded data of a baseline scan of all of a picture's components (interleaved when
// there are several), from their quantised blocks: each block's DC difference from the one before
// in its component and its AC values as runs of zeros and sizes, coded with each component's
// Huffman code words. The scan is cut into stripes of MCU rows, coded apart on the runner's
// threads and joined bit for bit, so its bytes never depend on the runner or on the cut.

#include "image/core/stripes.h"
#include "image/jpeg/huffman_lengths.h"
#include "image/jpeg/quantised_blocks.h"
#include "image/jpeg/rd_quantiser.h"

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// stripe_rows: the MCU rows of a stripe; 0 chooses them by the picture's size. The bytes do not
// depend on it.

// The Huffman symbols a scan of these blocks codes with, each component counted in its table
// (tables[c], 0 or 1), the blocks that fill MCUs past the picture's edges among them.
HuffmanCounts count_scan_symbols(const QuantisedBlocks& blocks, const std::vector<int>& tables,
                                 const RunStripes& run = in_sequence, int stripe_rows = 0);

// One stripe's bits: whole bytes, not yet stuffed, and fewer than 8 bits after them.
struct StripeBits {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size{0};
    std::size_t capacity{0};
    std::uint32_t tail{0};
    int tail_bits{0};
};

// Per component its DC and AC code words.
struct ComponentCodes {
    const HuffmanCodes* dc{nullptr};
    const HuffmanCodes* ac{nullptr};
};

// The stripes' bits, in order; size_hint, the bytes expected in all, only sets how much room the
// stripes take first. Empty when stop was found set, or when a block holds a value too large for
// a baseline scan (a DC difference beyond 11 bits, an AC value beyond 10) or needs a symbol that
// its table has no code word for. Throws std::bad_alloc when memory runs out.
std::vector<StripeBits> code_stripes(const QuantisedBlocks& blocks, const std::vector<ComponentCodes>& codes,
                                     const RunStripes& run = in_sequence, const std::atomic<bool>* stop = nullptr,
                                     std::size_t size_hint = 0, int stripe_rows = 0);

// The stripes joined, with a 0 byte stuffed after each 0xFF and the last byte filled with 1
// bits, appended to out. Throws std::bad_alloc when memory runs out.
void append_scan(const std::vector<StripeBits>& stripes, QByteArray& out);
