#include "image/gif/gif_lzw.h"

#include <array>

// The decoder follows the LZW of the GIF89a specification (Appendix F): codes are packed least
// significant bit first, start one bit wider than the minimum code size and widen as the table
// grows, up to 12 bits; a clear code starts the table afresh, and a full table stays as it is
// until the next clear code.

namespace {

constexpr int largest_code_bits = 12;
constexpr int table_size = 1 << largest_code_bits;

class CodeReader {
public:
    explicit CodeReader(QByteArrayView data) : data_(data) {}

    // The next code of width bits; -1 at the end of the data.
    int next(int width)
    {
        while (held_bits_ < width) {
            if (at_ >= data_.size())
                return -1;
            bits_ |= std::uint32_t(std::uint8_t(data_[at_++])) << held_bits_;
            held_bits_ += 8;
        }
        const int code = int(bits_ & ((1u << width) - 1));
        bits_ >>= width;
        held_bits_ -= width;
        return code;
    }

private:
    QByteArrayView data_;
    qsizetype at_{0};
    std::uint32_t bits_{0};
    int held_bits_{0};
};

// Each code above the clear code is a shorter code's string and one more index.
struct Table {
    std::array<std::uint16_t, table_size> prefix{};
    std::array<std::uint16_t, table_size> suffix{};
};

}  // namespace

bool is_wide_lzw_code_size(int min_code_size)
{
    return min_code_size > 8 && min_code_size < largest_code_bits;
}

std::size_t decode_wide_lzw(QByteArrayView data, int min_code_size, std::uint8_t* indices, std::size_t count)
{
    if (min_code_size < 2 || min_code_size >= largest_code_bits)
        return 0;
    const int clear = 1 << min_code_size;
    const int end = clear + 1;
    Table table;
    std::array<std::uint16_t, table_size> string{};  // one code's string, last index first
    CodeReader reader(data);
    int width = min_code_size + 1;
    int next = clear + 2;
    int previous = -1;
    std::size_t written = 0;
    while (written < count) {
        const int code = reader.next(width);
        if (code < 0 || code == end)
            break;
        if (code == clear) {
            width = min_code_size + 1;
            next = clear + 2;
            previous = -1;
            continue;
        }
        // A code in the table, or the one about to be made: the previous string and its own
        // first index.
        const bool known = code < next;
        if (!known && (previous < 0 || code != next))
            break;
        int length = known ? 0 : 1;
        int walk = known ? code : previous;
        for (; walk >= clear; walk = table.prefix[std::size_t(walk)])
            string[std::size_t(length++)] = table.suffix[std::size_t(walk)];
        string[std::size_t(length++)] = std::uint16_t(walk);  // the string's first index
        if (!known)
            string[0] = std::uint16_t(walk);
        if (walk > 255)  // no palette has such an index
            break;
        if (previous >= 0 && next < table_size) {
            table.prefix[std::size_t(next)] = std::uint16_t(previous);
            table.suffix[std::size_t(next)] = std::uint16_t(walk);
            if (++next == (1 << width) && width < largest_code_bits)
                ++width;
        }
        for (int i = length - 1; i >= 0 && written < count; --i)
            indices[written++] = std::uint8_t(string[std::size_t(i)]);
        previous = code;
    }
    return written;
}
