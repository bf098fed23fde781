/*
 * Builds ICO files in memory: encode_icon writes a 6-byte header, then one 16-byte record per
 * entry, then each entry's data in the same order, with every record's offset counting from the
 * start of the file. Entries under 256 pixels a side become 32-bit BMP data with a mask through
 * dib_data, and larger ones become PNG through encode_with_qt. icon_entries_for turns a picture
 * that was not an icon into the list of sized entries that encode_icon then writes.
 */
#include "image/ico/ico_writer.h"

#include "image/core/qt_codec.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <iterator>
#include <limits>

namespace {

constexpr int largest_side = 256;
constexpr std::array<int, 6> usual_sides{256, 128, 64, 48, 32, 16};
constexpr qint64 directory_header_size = 6;
constexpr qint64 record_size = 16;
constexpr quint32 info_header_size = 40;

void append_le16(QByteArray& bytes, quint16 value)
{
    const quint16 little = qToLittleEndian(value);
    bytes.append(reinterpret_cast<const char*>(&little), 2);
}

void append_le32(QByteArray& bytes, quint32 value)
{
    const quint32 little = qToLittleEndian(value);
    bytes.append(reinterpret_cast<const char*>(&little), 4);
}

// BITMAPINFOHEADER, BGRA rows bottom-up, then the mask rows: a set bit marks a transparent pixel,
// for readers that ignore the alpha bytes.
QByteArray dib_data(const QImage& picture)
{
    const int width = picture.width();
    const int height = picture.height();
    // Each mask row holds one bit per pixel, padded to 4 bytes: a width of 20 gives 4 bytes and a
    // width of 33 gives 8.
    const int mask_stride = (width + 31) / 32 * 4;
    QByteArray data;
    // The header height counts the colour rows and the mask rows together, so the stored height is
    // twice the picture's height.
    for (const quint32 field : {info_header_size, quint32(width), quint32(2 * height)})
        append_le32(data, field);
    append_le16(data, 1);   // planes
    append_le16(data, 32);  // bits per pixel
    // No compression; the image size counts the pixel rows and the mask rows: 20 x 10 gives (80 +
    // 4) x 10 = 840 bytes. The resolution and colour counts stay 0.
    for (const quint32 field : {0u, quint32((width * 4 + mask_stride) * height), 0u, 0u, 0u, 0u})
        append_le32(data, field);
    QByteArray mask(qsizetype{mask_stride} * height, '\0');
    // BMP rows run bottom-up, so the picture's last row is written first, and its mask bits go
    // into mask row 0.
    for (int y = height - 1; y >= 0; --y) {
        const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        char* mask_row = mask.data() + qsizetype{height - 1 - y} * mask_stride;
        for (int x = 0; x < width; ++x) {
            append_le32(data, row[x]);
            // Only fully transparent pixels get a mask bit. The leftmost pixel is a byte's high
            // bit, so x = 9 sets bit 0x40 of byte 1.
            if (qAlpha(row[x]) == 0)
                mask_row[x / 8] = char(mask_row[x / 8] | (0x80 >> (x % 8)));
        }
    }
    return data + mask;
}

// A side of 256 or more is stored as 0, which readers take as 256; the data holds the true size.
char directory_side(int side)
{
    return side >= largest_side ? '\0' : char(side);
}

}  // namespace

QByteArray encode_icon(const std::vector<QImage>& entries)
{
    // The entry count is a 16-bit field, so more than 65535 entries cannot be written.
    if (entries.empty() || entries.size() > std::numeric_limits<quint16>::max())
        return {};
    QByteArray directory;
    append_le16(directory, 0);
    append_le16(directory, 1);  // an icon, not a cursor
    append_le16(directory, static_cast<quint16>(entries.size()));
    QByteArray data;
    // The first entry's data starts right after the directory: 3 entries put it at 6 + 48 = 54.
    qint64 offset = directory_header_size + record_size * static_cast<qint64>(entries.size());
    for (const QImage& entry : entries) {
        const QImage argb = entry.convertToFormat(QImage::Format_ARGB32);
        // An entry whose sides are both 255 stays BMP; 256 on either side switches it to PNG.
        const bool as_png = argb.width() >= largest_side || argb.height() >= largest_side;
        const QByteArray bytes = as_png ? encode_with_qt(argb, "png") : dib_data(argb);
        // Sizes and offsets are 32-bit fields. Any entry that fails or does not fit makes the
        // whole result empty, never a partial file.
        if (bytes.isEmpty() || offset + bytes.size() > std::numeric_limits<quint32>::max())
            return {};
        directory.append(directory_side(argb.width()));
        directory.append(directory_side(argb.height()));
        directory.append(2, '\0');  // no colour count, reserved
        // One plane at 32 bits per pixel is recorded for PNG entries too.
        append_le16(directory, 1);
        append_le16(directory, 32);
        append_le32(directory, static_cast<quint32>(bytes.size()));
        append_le32(directory, static_cast<quint32>(offset));
        offset += bytes.size();
        data += bytes;
    }
    return directory + data;
}

std::vector<QImage> icon_entries_for(const QImage& picture)
{
    if (picture.isNull())
        return {};
    // The longer side, capped at 256: a 100 x 40 picture gives 100, and then 64, 48, 32 and 16
    // follow.
    const int first_side = std::min(std::max(picture.width(), picture.height()), largest_side);
    std::vector<int> sides{first_side};
    std::copy_if(usual_sides.begin(), usual_sides.end(), std::back_inserter(sides),
                 [&](int side) { return side < first_side; });
    std::vector<QImage> entries;
    for (const int side : sides) {
        // Integer scaling can round a thin side to 0: 300 x 2 at 16 gives 16 x 0, which is kept as
        // 16 x 1.
        const QSize size = picture.size().scaled(side, side, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
        entries.push_back(size == picture.size()
                              ? picture
                              : picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    return entries;
}
