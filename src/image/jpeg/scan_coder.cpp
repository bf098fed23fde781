#include "image/jpeg/scan_coder.h"

#include "image/core/stop_flag.h"
#include "image/jpeg/forward_dct.h"
#include "image/jpeg/quant_steps.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <new>

namespace {

constexpr int max_components = 3;
constexpr int largest_dc_size = 11;  // what 8-bit samples can give, and all that a table codes
constexpr int largest_ac_size = 10;
constexpr std::uint8_t end_of_block = 0x00;
constexpr std::uint8_t sixteen_zeros = 0xf0;
// The most one block can take: a DC word and size of 16 + 11 bits, and 63 AC words and sizes
// of 16 + 10 bits each; in bytes, rounded up.
constexpr std::size_t block_bytes = (16 + 11 + 63 * (16 + 10)) / 8 + 1;
// A stripe is at least this many MCUs, so that a thread's work outweighs handing it over, and
// there are at most this many stripes, enough to keep 8 threads busy to the end.
constexpr long long least_stripe_mcus = 512;
constexpr int most_stripes = 32;

// The low `size` bits that follow a value's size category: the value itself when positive, its
// one's complement when negative.
std::uint32_t magnitude_word(std::int32_t value, int size)
{
    const std::int32_t word = value < 0 ? value - 1 : value;
    return static_cast<std::uint32_t>(word) & ((std::uint32_t{1} << size) - 1);
}

// Where each coefficient of a block in natural order comes in the zig-zag order.
constexpr std::array<std::uint8_t, 64> zigzag_of_natural = [] {
    std::array<std::uint8_t, 64> inverse{};
    for (std::size_t k = 0; k < 64; ++k)
        inverse[natural_of_zigzag[k]] = static_cast<std::uint8_t>(k);
    return inverse;
}();

// Bit k set where the AC value at zig-zag place k is not zero. The values are found in natural
// order (nonzero_values, quant_steps.h), and only the few set ones are moved to their zig-zag
// places: most blocks have few values, and gathering all 64 into zig-zag order first costs more
// than the coding of them.
std::uint64_t nonzero_zigzag(const JCOEF* block)
{
    std::uint64_t zigzag = 0;
    for (std::uint64_t natural = nonzero_values(block) & ~std::uint64_t{1}; natural != 0; natural &= natural - 1)
        zigzag |= std::uint64_t{1} << zigzag_of_natural[static_cast<std::size_t>(std::countr_zero(natural))];
    return zigzag;
}

// Hands one block's symbols to sink.put(slot, symbol, word, word_bits): slot dc_slot for the DC
// difference's size, dc_slot + 1 for the AC symbols (run of zeros << 4 | size, 0xf0 for sixteen
// zeros with more to come, 0x00 for the end of the block). A value too large to code is handed
// to sink.refuse() instead, and the block ends there.
template <typename Sink>
void code_block(const JCOEF* block, std::int32_t& prediction, int dc_slot, Sink& sink)
{
    const std::int32_t difference = block[0] - prediction;
    prediction = block[0];
    const int dc_size = magnitude_bits(difference);
    if (dc_size > largest_dc_size)
        return sink.refuse();
    sink.put(dc_slot, dc_size, magnitude_word(difference, dc_size), dc_size);
    int last = 0;
    for (std::uint64_t nonzero = nonzero_zigzag(block); nonzero != 0; nonzero &= nonzero - 1) {
        const int k = std::countr_zero(nonzero);
        int run = k - last - 1;
        for (; run >= 16; run -= 16)
            sink.put(dc_slot + 1, sixteen_zeros, 0, 0);
        const std::int32_t value = block[natural_of_zigzag[static_cast<std::size_t>(k)]];
        const int size = magnitude_bits(value);
        if (size > largest_ac_size)
            return sink.refuse();
        sink.put(dc_slot + 1, (run << 4) | size, magnitude_word(value, size), size);
        last = k;
    }
    if (last < 63)
        sink.put(dc_slot + 1, end_of_block, 0, 0);
}

// A block that fills an MCU past the picture's edge repeats the DC before it and has no AC
// values: a difference of 0 and the end of the block, the prediction unchanged.
template <typename Sink>
void code_filler(int dc_slot, Sink& sink)
{
    sink.put(dc_slot, 0, 0, 0);
    sink.put(dc_slot + 1, end_of_block, 0, 0);
}

// A component's blocks across and down in one MCU: one block when the scan has one component.
std::array<int, 2> mcu_blocks(const QuantisedBlocks& blocks, const QuantisedComponent& component)
{
    if (blocks.components.size() == 1)
        return {1, 1};
    return {component.h_sampling, component.v_sampling};
}

// Each component's DC prediction at the start of MCU row `row`: the DC of the last of its
// blocks coded before it, which is the last block of its row of blocks just above (the fillers
// after it repeat its DC).
std::array<std::int32_t, max_components> predictions_at(const QuantisedBlocks& blocks, int row)
{
    std::array<std::int32_t, max_components> prediction{};
    for (std::size_t c = 0; c < blocks.components.size() && row > 0; ++c) {
        const QuantisedComponent& component = blocks.components[c];
        const int v = mcu_blocks(blocks, component)[1];
        prediction[c] = component.block(row * v - 1, component.blocks_wide - 1)[0];
    }
    return prediction;
}

// One MCU's blocks, component by component, each component's row by row.
template <typename Sink>
void code_mcu(const QuantisedBlocks& blocks, int mcu_row, int mcu_column,
              std::array<std::int32_t, max_components>& prediction, Sink& sink)
{
    for (std::size_t c = 0; c < blocks.components.size(); ++c) {
        const QuantisedComponent& component = blocks.components[c];
        const auto [h, v] = mcu_blocks(blocks, component);
        for (int y = 0; y < v; ++y) {
            const int row = mcu_row * v + y;
            for (int x = 0; x < h; ++x) {
                const int column = mcu_column * h + x;
                if (row < component.blocks_high && column < component.blocks_wide)
                    code_block(component.block(row, column), prediction[c], 2 * static_cast<int>(c), sink);
                else
                    code_filler(2 * static_cast<int>(c), sink);
            }
        }
    }
}

// MCU rows first .. end - 1; false when stop was found set.
template <typename Sink>
bool code_rows(const QuantisedBlocks& blocks, int first, int end, Sink& sink, const std::atomic<bool>* stop)
{
    std::array<std::int32_t, max_components> prediction = predictions_at(blocks, first);
    for (int mcu_row = first; mcu_row < end; ++mcu_row) {
        if (stop_requested(stop))
            return false;
        sink.start_row();
        for (int mcu_column = 0; mcu_column < blocks.mcus_wide; ++mcu_column)
            code_mcu(blocks, mcu_row, mcu_column, prediction, sink);
    }
    return true;
}

struct Stripes {
    int count{1};
    int rows{1};  // MCU rows in each but perhaps the last
};

Stripes stripes_of(const QuantisedBlocks& blocks, int stripe_rows)
{
    if (stripe_rows > 0)
        return {std::max(1, (blocks.mcus_high + stripe_rows - 1) / stripe_rows), stripe_rows};
    const long long mcus = static_cast<long long>(blocks.mcus_wide) * blocks.mcus_high;
    const auto wanted = static_cast<int>(std::clamp<long long>(mcus / least_stripe_mcus, 1, most_stripes));
    const int rows = std::max(1, (blocks.mcus_high + wanted - 1) / wanted);
    return {std::max(1, (blocks.mcus_high + rows - 1) / rows), rows};
}

// Runs task(first, end) over the stripes' MCU rows.
template <typename Task>
void for_each_stripe(const QuantisedBlocks& blocks, const Stripes& stripes, const RunStripes& run, Task task)
{
    run(stripes.count, [&](int s) {
        task(s, s * stripes.rows, std::min(blocks.mcus_high, (s + 1) * stripes.rows));
    });
}

struct CountingSink {
    std::array<SymbolCounts*, 2 * max_components> counts{};
    void start_row() {}
    void refuse() {}  // the coding refuses it
    void put(int slot, int symbol, std::uint32_t, int) { ++(*counts[static_cast<std::size_t>(slot)])[static_cast<std::size_t>(symbol)]; }
};

// Writes code words and their magnitude bits, most significant first, into a stripe's bytes. The
// accumulator holds fewer than 32 bits between words, and a word with its bits is at most 27.
struct BitSink {
    std::array<const HuffmanCodes*, 2 * max_components> codes{};
    StripeBits* bits{nullptr};
    std::size_t row_bytes{0};  // the most one MCU row can take
    std::uint64_t accumulator{0};
    int count{0};
    bool refused{false};  // a value too large, or a symbol without a code word

    void make_room(std::size_t bytes);
    void start_row() { make_room(row_bytes); }
    void refuse() { refused = true; }
    void put(int slot, int symbol, std::uint32_t word, int word_bits)
    {
        const HuffmanCodes& table = *codes[static_cast<std::size_t>(slot)];
        const int length = table.length[static_cast<std::size_t>(symbol)];
        refused |= length == 0;
        accumulator = (accumulator << (length + word_bits))
                      | (std::uint64_t{table.code[static_cast<std::size_t>(symbol)]} << word_bits) | word;
        count += length + word_bits;
        if (count >= 32) {
            count -= 32;
            const auto out = static_cast<std::uint32_t>(accumulator >> count);
            std::uint8_t* at = bits->bytes.get() + bits->size;
            at[0] = static_cast<std::uint8_t>(out >> 24);
            at[1] = static_cast<std::uint8_t>(out >> 16);
            at[2] = static_cast<std::uint8_t>(out >> 8);
            at[3] = static_cast<std::uint8_t>(out);
            bits->size += 4;
        }
    }
    void finish();
};

// Room for the bytes given: at the start of each MCU row, room for the most it can take, so that
// put never checks.
void BitSink::make_room(std::size_t bytes)
{
    if (bits->capacity - bits->size >= bytes)
        return;
    const std::size_t capacity = std::max(2 * bits->capacity, bits->size + bytes);
    auto grown = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
    if (bits->size > 0)
        std::memcpy(grown.get(), bits->bytes.get(), bits->size);
    bits->bytes = std::move(grown);
    bits->capacity = capacity;
}

void BitSink::finish()
{
    for (; count >= 8; count -= 8)
        bits->bytes[bits->size++] = static_cast<std::uint8_t>(accumulator >> (count - 8));
    bits->tail = static_cast<std::uint32_t>(accumulator) & ((std::uint32_t{1} << count) - 1);
    bits->tail_bits = count;
}

std::size_t mcu_row_bytes(const QuantisedBlocks& blocks)
{
    std::size_t per_mcu = 0;
    for (const QuantisedComponent& component : blocks.components) {
        const auto [h, v] = mcu_blocks(blocks, component);
        per_mcu += static_cast<std::size_t>(h) * v;
    }
    return per_mcu * block_bytes * static_cast<std::size_t>(blocks.mcus_wide) + 8;
}

}  // namespace

HuffmanCounts count_scan_symbols(const QuantisedBlocks& blocks, const std::vector<int>& tables, const RunStripes& run,
                                 int stripe_rows)
{
    const Stripes cut = stripes_of(blocks, stripe_rows);
    std::vector<HuffmanCounts> counts(static_cast<std::size_t>(cut.count));
    for_each_stripe(blocks, cut, run, [&](int s, int first, int end) {
        HuffmanCounts& mine = counts[static_cast<std::size_t>(s)];
        CountingSink sink;
        for (std::size_t c = 0; c < blocks.components.size(); ++c) {
            sink.counts[2 * c] = &mine.dc[static_cast<std::size_t>(tables[c])];
            sink.counts[2 * c + 1] = &mine.ac[static_cast<std::size_t>(tables[c])];
        }
        code_rows(blocks, first, end, sink, nullptr);
    });
    HuffmanCounts total;
    for (const HuffmanCounts& stripe : counts) {
        for (std::size_t t = 0; t < 2; ++t) {
            for (std::size_t s = 0; s < 256; ++s) {
                total.dc[t][s] += stripe.dc[t][s];
                total.ac[t][s] += stripe.ac[t][s];
            }
        }
    }
    return total;
}

std::vector<StripeBits> code_stripes(const QuantisedBlocks& blocks, const std::vector<ComponentCodes>& codes,
                                     const RunStripes& run, const std::atomic<bool>* stop, std::size_t size_hint, int stripe_rows)
{
    const Stripes cut = stripes_of(blocks, stripe_rows);
    std::vector<StripeBits> stripes(static_cast<std::size_t>(cut.count));
    const std::size_t first_room = size_hint / stripes.size() + size_hint / stripes.size() / 8;
    std::atomic<bool> failed{false};
    std::atomic<bool> out_of_memory{false};
    for_each_stripe(blocks, cut, run, [&](int s, int first, int end) {
        BitSink sink;
        for (std::size_t c = 0; c < blocks.components.size(); ++c) {
            sink.codes[2 * c] = codes[c].dc;
            sink.codes[2 * c + 1] = codes[c].ac;
        }
        sink.bits = &stripes[static_cast<std::size_t>(s)];
        sink.row_bytes = mcu_row_bytes(blocks);
        try {
            sink.make_room(first_room);
            const bool done = code_rows(blocks, first, end, sink, stop);
            sink.finish();
            if (!done || sink.refused)
                failed = true;
        } catch (const std::bad_alloc&) {
            out_of_memory = true;  // a task must not throw on the runner's threads
        }
    });
    if (out_of_memory)
        throw std::bad_alloc();
    if (failed)
        return {};
    return stripes;
}

namespace {

// Joins stripes into the file. A 0xFF is a byte of the joined stream, and a stripe's bytes land
// in it shifted by the bits of all the stripes before: a stripe could stuff its own bytes only if
// it began on a byte boundary, which it seldom does. So the bytes are shifted and stuffed here,
// once, in one pass; eight at a time where none of them is 0xFF.
class ScanJoiner {
public:
    ScanJoiner(QByteArray& out, qsizetype used) : out_(out), used_(used) {}
    void add(const StripeBits& stripe);
    void finish();

private:
    void room(qsizetype bytes);
    void put_byte(std::uint8_t byte);
    void put_bits(std::uint32_t bits, int count);
    void put_eight(std::uint64_t word);

    QByteArray& out_;
    qsizetype used_;
    std::uint32_t pending_{0};  // fewer than 8 bits not yet in a byte
    int pending_bits_{0};
};

void ScanJoiner::room(qsizetype bytes)
{
    if (out_.size() - used_ < bytes)
        out_.resize(std::max(out_.size() * 2, used_ + bytes));
}

void ScanJoiner::put_byte(std::uint8_t byte)
{
    out_.data()[used_++] = static_cast<char>(byte);
    if (byte == 0xff)
        out_.data()[used_++] = 0;
}

void ScanJoiner::put_bits(std::uint32_t bits, int count)
{
    pending_ = (pending_ << count) | bits;
    pending_bits_ += count;
    if (pending_bits_ >= 8) {
        room(2);
        pending_bits_ -= 8;
        put_byte(static_cast<std::uint8_t>(pending_ >> pending_bits_));
        pending_ &= (std::uint32_t{1} << pending_bits_) - 1;
    }
}

// Eight bytes of the joined stream, most significant first.
void ScanJoiner::put_eight(std::uint64_t word)
{
    constexpr std::uint64_t ones = 0x0101010101010101u;
    const std::uint64_t inverse = ~word;
    if (((inverse - ones) & ~inverse & (ones << 7)) == 0) {  // no byte of inverse is 0
        char* at = out_.data() + used_;
        for (int i = 0; i < 8; ++i)
            at[i] = static_cast<char>(word >> (56 - 8 * i));
        used_ += 8;
        return;
    }
    for (int i = 0; i < 8; ++i)
        put_byte(static_cast<std::uint8_t>(word >> (56 - 8 * i)));
}

void ScanJoiner::add(const StripeBits& stripe)
{
    const int shift = pending_bits_;  // the same for all of this stripe's bytes
    std::size_t i = 0;
    for (; i + 8 <= stripe.size; i += 8) {
        std::uint64_t word = 0;
        for (std::size_t b = 0; b < 8; ++b)
            word = (word << 8) | stripe.bytes[i + b];
        room(16);
        put_eight(shift == 0 ? word : (std::uint64_t{pending_} << (64 - shift)) | (word >> shift));
        pending_ = static_cast<std::uint32_t>(word) & ((std::uint32_t{1} << shift) - 1);
    }
    for (; i < stripe.size; ++i)
        put_bits(stripe.bytes[i], 8);
    put_bits(stripe.tail, stripe.tail_bits);
}

// The last byte is filled with 1 bits.
void ScanJoiner::finish()
{
    if (pending_bits_ > 0)
        put_bits((std::uint32_t{1} << (8 - pending_bits_)) - 1, 8 - pending_bits_);
    out_.truncate(used_);
}

}  // namespace

void append_scan(const std::vector<StripeBits>& stripes, QByteArray& out)
{
    std::size_t bytes = 1;
    for (const StripeBits& stripe : stripes)
        bytes += stripe.size + 1;
    // Room for the bytes and a 0 after one in 128 of them; more is taken if needed.
    const qsizetype start = out.size();
    out.resize(start + static_cast<qsizetype>(bytes + bytes / 128 + 16));
    ScanJoiner joiner(out, start);
    for (const StripeBits& stripe : stripes)
        joiner.add(stripe);
    joiner.finish();
}
