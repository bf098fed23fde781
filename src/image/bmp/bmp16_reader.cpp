/*
 * Reads 16-bit BMPs into 32-bit QImages. is_16_bit_bmp checks the signature, the info header and
 * the bit count. layout_of then reads the sides, compression, masks and pixel offset at fixed
 * places after the 14-byte file header, and rejects anything inconsistent. decode_rows turns each
 * little-endian 16-bit pixel into a QRgb by widening every channel's masked bits to 0..255. A
 * picture whose alpha mask yields only zero alpha is made opaque afterwards.
 */
#include "image/bmp/bmp16_reader.h"

#include "image/core/decoded_picture.h"
#include "image/core/le_bytes.h"
#include "image/core/reader_common.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

namespace {

constexpr qint64 file_header_size = 14;
constexpr qint64 info_at = file_header_size;
// Offset 54, where compression 3 or 6 keeps its masks; the alpha mask follows the three colour
// masks there.
constexpr qint64 masks_at = info_at + 40;  // right after BITMAPINFOHEADER, or inside a V2+ header
constexpr quint32 rgb_compression = 0;
constexpr quint32 bitfields_compression = 3;
constexpr quint32 alpha_bitfields_compression = 6;
constexpr quint32 v3_header_size = 56;  // the first header that carries an alpha mask

// One channel's bits in the 16-bit pixel: where they start and their largest value.
struct Channel {
    quint32 mask{};
    int shift{};
    quint32 largest{};
};

std::optional<Channel> channel_of(quint32 mask)
{
    // An all-zero mask gives a Channel whose largest is 0, which widened treats as absent.
    if (mask == 0)
        return Channel{};
    const int shift = std::countr_zero(mask);
    const quint32 largest = mask >> shift;
    // A mask must be one run of bits inside the 16-bit pixel.
    if (mask > 0xffff || (largest & (largest + 1)) != 0)
        return std::nullopt;
    return Channel{mask, shift, largest};
}

// Widens v in 0..largest to 0..255 with rounding, so the largest value becomes 255.
int widened(quint16 pixel, const Channel& channel, int when_absent)
{
    if (channel.largest == 0)
        return when_absent;
    const quint32 value = (pixel & channel.mask) >> channel.shift;
    // Rounds to nearest; for a 5-bit channel, 31 gives (7905 + 15) / 31 = 255, and 16 gives 4095 /
    // 31 = 132.
    return static_cast<int>((quint64{value} * 255 + channel.largest / 2) / channel.largest);
}

struct Layout {
    int width{};
    int height{};
    bool top_down{};
    qint64 pixels_at{};
    qint64 stride{};
    std::array<Channel, 4> channels;  // red, green, blue, alpha
};

std::optional<std::array<Channel, 4>> channels_of(const QByteArray& bytes, quint32 info_size, quint32 compression)
{
    // With compression 0 the masks are the 5-5-5 defaults and there is no alpha.
    std::array<quint32, 4> masks{0x7c00, 0x03e0, 0x001f, 0};
    if (compression != rgb_compression) {
        // The alpha mask is read for compression 6, or for a header of V3 size or more.
        const bool alpha = compression == alpha_bitfields_compression || info_size >= v3_header_size;
        if (!has_bytes(bytes, masks_at, alpha ? 16 : 12))
            return std::nullopt;
        for (std::size_t i = 0; i < (alpha ? 4u : 3u); ++i)
            masks[i] = le32_at(bytes, masks_at + 4 * static_cast<qint64>(i));
    }
    std::array<Channel, 4> channels;
    // Each mask is checked against the bits already taken, so overlapping masks such as 0x07e0 and
    // 0x03e0 are rejected.
    quint32 taken = 0;  // channels must not share bits
    for (std::size_t i = 0; i < masks.size(); ++i) {
        const std::optional<Channel> channel = channel_of(masks[i]);
        if (!channel || (taken & masks[i]) != 0)
            return std::nullopt;
        channels[i] = *channel;
        taken |= masks[i];
    }
    return channels;
}

std::optional<Layout> layout_of(const QByteArray& bytes)
{
    const quint32 info_size = le32_at(bytes, info_at);
    const quint32 compression = le32_at(bytes, info_at + 16);
    const qint32 width = signed_le32_at(bytes, info_at + 4);
    const qint32 height = signed_le32_at(bytes, info_at + 8);
    if (compression != rgb_compression && compression != bitfields_compression
        && compression != alpha_bitfields_compression)
        return std::nullopt;
    // INT32_MIN is refused because negating it would overflow.
    if (width <= 0 || height == 0 || height == INT32_MIN)
        return std::nullopt;
    Layout layout;
    layout.width = width;
    layout.height = height < 0 ? -height : height;
    layout.top_down = height < 0;
    // The decoded picture's four bytes per pixel are checked against the limit before anything is
    // allocated.
    if (qint64{layout.width} * layout.height * 4 > decoded_picture_limit)
        return std::nullopt;
    const auto channels = channels_of(bytes, info_size, compression);
    if (!channels)
        return std::nullopt;
    layout.channels = *channels;
    layout.pixels_at = le32_at(bytes, 10);
    // Two bytes per pixel, rounded up to whole 4-byte words; width 3 gives 6 bytes, stored as 8.
    layout.stride = (qint64{layout.width} * 2 + 3) / 4 * 4;
    // Pixel data must start after the info header as its own size states.
    if (layout.pixels_at < info_at + info_size)
        return std::nullopt;
    return layout;
}

void decode_rows(const QByteArray& bytes, const Layout& layout, QImage& picture)
{
    const auto& [red, green, blue, alpha] = layout.channels;
    // Missing rows are transparent black when there is an alpha mask, opaque black otherwise.
    const QRgb missing = alpha.largest != 0 ? qRgba(0, 0, 0, 0) : qRgb(0, 0, 0);
    for (int y = 0; y < layout.height; ++y) {
        // A positive height stores the bottom row first.
        const int stored_row = layout.top_down ? y : layout.height - 1 - y;
        const qint64 row_at = layout.pixels_at + stored_row * layout.stride;
        auto* target = reinterpret_cast<QRgb*>(picture.scanLine(y));
        // A row that is only partly present is filled as missing as a whole.
        if (!has_bytes(bytes, row_at, 2 * qint64{layout.width})) {
            std::fill(target, target + layout.width, missing);
            continue;
        }
        for (int x = 0; x < layout.width; ++x) {
            const quint16 pixel = le16_at(bytes, row_at + 2 * qint64{x});
            // Absent colour channels read as 0; an absent alpha reads as 255.
            target[x] = qRgba(widened(pixel, red, 0), widened(pixel, green, 0), widened(pixel, blue, 0),
                              widened(pixel, alpha, 255));
        }
    }
}


void make_opaque(QImage& picture)
{
    for (int y = 0; y < picture.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        std::transform(row, row + picture.width(), row, [](QRgb pixel) { return pixel | 0xff000000u; });
    }
    // Only the alpha byte changes, so the pixels are relabelled in place without conversion; the
    // depth stays 32 bits.
    picture.reinterpretAsFormat(QImage::Format_RGB32);
}

}  // namespace

bool is_16_bit_bmp(const QByteArray& bytes)
{
    // A header size of at least 40 rules out the 12-byte core header; the bit count sits 14 bytes
    // into the info header.
    return bytes.startsWith("BM") && has_bytes(bytes, info_at, 40) && le32_at(bytes, info_at) >= 40
        && le16_at(bytes, info_at + 14) == 16;
}

std::optional<QImage> decode_16_bit_bmp(const QByteArray& bytes)
{
    if (!is_16_bit_bmp(bytes))
        return std::nullopt;
    const std::optional<Layout> layout = layout_of(bytes);
    if (!layout)
        return std::nullopt;
    const bool has_alpha = layout->channels[3].largest != 0;
    QImage picture(layout->width, layout->height, has_alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // A null picture means the allocation failed.
    if (picture.isNull())
        return std::nullopt;
    decode_rows(bytes, *layout, picture);
    // Many writers fill an alpha mask with zeros; such a picture is meant opaque, not invisible.
    if (has_alpha && every_alpha_zero(picture))
        make_opaque(picture);
    return picture;
}
