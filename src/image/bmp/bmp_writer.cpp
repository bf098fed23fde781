#include "image/bmp/bmp_writer.h"

#include <QtEndian>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

constexpr quint32 file_header_size = 14;
constexpr quint32 info_header_size = 124;  // BITMAPV5HEADER
constexpr quint32 pixels_offset = file_header_size + info_header_size;
constexpr quint32 rgb_compression = 0;
constexpr quint32 bitfields_compression = 3;
constexpr quint32 srgb_color_space = 0x73524742;        // 'sRGB'
constexpr quint32 embedded_profile_space = 0x4d424544;  // 'MBED'
constexpr quint32 pixels_per_metre = 2835;              // 72 dpi
constexpr quint32 perceptual_intent = 4;                // LCS_GM_IMAGES

// One little-endian header field: its width in bytes and its value.
struct Field {
    int bytes;
    quint32 value;
};

void append_field(QByteArray& output, Field field)
{
    const quint32 little = qToLittleEndian(field.value);
    output.append(reinterpret_cast<const char*>(&little), field.bytes);
}

// What the headers say of the file's layout.
struct Layout {
    quint32 width;
    quint32 height;
    quint32 bits;         // 24 or 32 a pixel
    quint32 row_bytes;    // rounded up to four bytes
    quint32 pixel_bytes;
    quint32 profile_bytes;
};

// The file header and the V5 info header, field by field in file order. The endpoints and gamma
// fields are unused with the sRGB or an embedded colour space and stay zero. The profile's place
// is counted from the start of the info header.
QByteArray headers(const Layout& l)
{
    const bool alpha = l.bits == 32;
    const quint32 profile_at = info_header_size + l.pixel_bytes;
    const Field fields[] = {
        {2, 0x4d42},  // "BM"
        {4, pixels_offset + l.pixel_bytes + l.profile_bytes}, {4, 0}, {4, pixels_offset},
        {4, info_header_size}, {4, l.width}, {4, l.height}, {2, 1}, {2, l.bits},
        {4, alpha ? bitfields_compression : rgb_compression}, {4, l.pixel_bytes},
        {4, pixels_per_metre}, {4, pixels_per_metre}, {4, 0}, {4, 0},
        {4, alpha ? 0x00ff0000u : 0}, {4, alpha ? 0x0000ff00u : 0}, {4, alpha ? 0x000000ffu : 0},
        {4, alpha ? 0xff000000u : 0},
        {4, l.profile_bytes > 0 ? embedded_profile_space : srgb_color_space},
        {4, 0}, {4, 0}, {4, 0}, {4, 0}, {4, 0}, {4, 0}, {4, 0}, {4, 0}, {4, 0},
        {4, 0}, {4, 0}, {4, 0},
        {4, perceptual_intent}, {4, l.profile_bytes > 0 ? profile_at : 0}, {4, l.profile_bytes}, {4, 0},
    };
    QByteArray output;
    output.reserve(pixels_offset);
    for (const Field& field : fields)
        append_field(output, field);
    return output;
}

// A 0xAARRGGBB word in little-endian order is B, G, R, A: what the masks above describe, and its
// first three bytes are a 24-bit pixel.
void write_rows(const QImage& picture, const Layout& l, char* target)
{
    const int bytes_per_pixel = int(l.bits / 8);
    for (int y = picture.height() - 1; y >= 0; --y, target += l.row_bytes) {
        const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        char* pixel = target;
        for (int x = 0; x < picture.width(); ++x, pixel += bytes_per_pixel) {
            char word[4];
            qToLittleEndian<quint32>(row[x], word);
            std::copy_n(word, bytes_per_pixel, pixel);
        }
    }
}

}  // namespace

QByteArray encode_bmp_v5(const QImage& picture, const QByteArray& icc)
{
    const quint64 bits = picture.hasAlphaChannel() ? 32 : 24;
    const quint64 row_bytes = (quint64(picture.width()) * bits / 8 + 3) / 4 * 4;
    const quint64 pixel_bytes = row_bytes * quint64(picture.height());
    const quint64 largest = std::numeric_limits<quint32>::max() - pixels_offset - quint64(icc.size());
    if (picture.isNull() || pixel_bytes > largest)
        return {};
    const Layout layout{quint32(picture.width()), quint32(picture.height()), quint32(bits), quint32(row_bytes),
                        quint32(pixel_bytes), quint32(icc.size())};
    QByteArray output = headers(layout);
    output.resize(pixels_offset + qsizetype(pixel_bytes), '\0');
    write_rows(picture, layout, output.data() + pixels_offset);
    output.append(icc);
    return output;
}
