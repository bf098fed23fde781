#pragma once
// One-frame GIF files whose LZW data is coded here, in ways giflib's encoder never writes but
// GIF allows: a table kept full without a clear code, and minimum code sizes above 8.

#include <QByteArray>
#include <QRgb>
#include <QSize>

#include <bit>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

// An LZW stream as GIF codes it, least significant bit first. Once the code table is full (4096
// codes) the encoder either sends a clear code and starts afresh, or, as GIF89a also allows,
// defers the clear and keeps using the full table, sending 12-bit codes to the end. The minimum
// code size may be anything from 2 to 11: with 11, every code is 12 bits wide from the start.
struct LzwOptions {
    int min_code_size{8};
    bool clear_when_full{false};
};
struct LzwStream {
    QByteArray data;
    int codes_after_full{0};  // sent while the table stayed full
    int clears_when_full{0};
};

inline LzwStream lzw_stream(const std::vector<std::uint8_t>& indices, LzwOptions options)
{
    const int clear = 1 << options.min_code_size;
    std::map<std::pair<int, std::uint8_t>, int> table;  // (prefix code, next index) -> code
    int next_code = clear + 2;
    int width = options.min_code_size + 1;
    int decoder_next = clear + 2;  // the decoder's table runs one code behind the encoder's
    bool first = true;
    LzwStream stream;
    quint32 bits = 0;
    int bit_count = 0;
    const auto send = [&](int code) {
        bits |= quint32(code) << bit_count;
        for (bit_count += width; bit_count >= 8; bit_count -= 8, bits >>= 8)
            stream.data.append(char(bits & 0xff));
        if (first) {
            first = false;
        } else if (decoder_next < 4096 && ++decoder_next == (1 << width) && width < 12) {
            ++width;
        }
        stream.codes_after_full += next_code == 4096 ? 1 : 0;
    };
    const auto start_afresh = [&] {
        send(clear);
        table.clear();
        next_code = decoder_next = clear + 2;
        width = options.min_code_size + 1;
        first = true;  // the code after a clear code adds no entry
    };
    start_afresh();
    int prefix = indices.empty() ? 0 : indices.front();
    for (std::size_t i = 1; i < indices.size(); ++i) {
        const auto found = table.find({prefix, indices[i]});
        if (found != table.end()) {
            prefix = found->second;
            continue;
        }
        send(prefix);
        if (next_code < 4096) {
            table[{prefix, indices[i]}] = next_code++;
        } else if (options.clear_when_full) {
            start_afresh();
            ++stream.clears_when_full;
        }
        prefix = indices[i];
    }
    send(prefix);
    send(clear + 1);
    if (bit_count > 0)
        stream.data.append(char(bits & 0xff));
    return stream;
}

// A one-frame GIF of the indices (width x height) with the palette as its global table (2 to 256
// colours, a power of two), coded as above.
inline QByteArray gif_with_lzw(QSize size, const std::vector<std::uint8_t>& indices, const std::vector<QRgb>& palette,
                               LzwOptions options, LzwStream* stream_made = nullptr)
{
    const auto le16 = [](int v) { return QByteArray(1, char(v & 0xff)) + char(v >> 8); };
    const int table_bits = std::countr_zero(palette.size()) - 1;
    QByteArray file = "GIF89a" + le16(size.width()) + le16(size.height()) + char(0xf0 | table_bits) + char(0) + char(0);
    for (const QRgb colour : palette)
        file += QByteArray(1, char(qRed(colour))) + char(qGreen(colour)) + char(qBlue(colour));
    file += "," + le16(0) + le16(0) + le16(size.width()) + le16(size.height()) + char(0) + char(options.min_code_size);
    const LzwStream stream = lzw_stream(indices, options);
    for (qsizetype at = 0; at < stream.data.size(); at += 255) {
        const QByteArray block = stream.data.mid(at, 255);
        file += char(block.size()) + block;
    }
    if (stream_made != nullptr)
        *stream_made = stream;
    return file + char(0) + ";";
}
