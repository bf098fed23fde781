#pragma once
// ICO files and 16-bit BMPs built byte by byte, for the tests and the hostile corpus, so that
// the program's own writers never make the files its readers are tested on.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QList>
#include <QtEndian>

#include <array>

inline void append_le(QByteArray& bytes, quint32 value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes.append(char((value >> (8 * i)) & 0xff));
}

// One ICO entry: its data, and what its directory record says.
struct IconData {
    QByteArray data;
    QSize size;
    int bit_depth;
};

// BMP entry data at 1, 4, 8, 24 or 32 bits (up to 8 bits, the palette is the picture's colours
// in reading order), then the mask: a set bit where the picture's alpha is 0.
inline IconData dib_entry(const QImage& source, int bit_depth)
{
    const QImage picture = source.convertToFormat(QImage::Format_ARGB32);
    const int w = picture.width();
    const int h = picture.height();
    QList<QRgb> palette;
    for (int y = 0; bit_depth <= 8 && y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (!palette.contains(picture.pixel(x, y) | 0xff000000u))
                palette.append(picture.pixel(x, y) | 0xff000000u);
    QByteArray data;
    for (const quint32 field : {40u, quint32(w), quint32(2 * h)})
        append_le(data, field, 4);
    append_le(data, 1, 2);
    append_le(data, quint32(bit_depth), 2);
    for (const quint32 field : {0u, 0u, 0u, 0u, quint32(palette.size()), 0u})
        append_le(data, field, 4);
    for (const QRgb colour : palette)
        append_le(data, colour & 0xffffffu, 4);
    const int stride = (w * bit_depth + 31) / 32 * 4;
    const int mask_stride = (w + 31) / 32 * 4;
    QByteArray pixels(stride * h, '\0');
    QByteArray mask(mask_stride * h, '\0');
    for (int y = 0; y < h; ++y) {
        char* row = pixels.data() + (h - 1 - y) * stride;
        char* mask_row = mask.data() + (h - 1 - y) * mask_stride;
        for (int x = 0; x < w; ++x) {
            const QRgb p = picture.pixel(x, y);
            if (qAlpha(p) == 0)
                mask_row[x / 8] = char(mask_row[x / 8] | (0x80 >> (x % 8)));
            if (bit_depth == 32)
                qToLittleEndian<quint32>(p, row + 4 * x);
            else if (bit_depth == 24)
                for (int c = 0; c < 3; ++c)
                    row[3 * x + c] = char((p >> (8 * c)) & 0xff);
            else {
                const int index = int(palette.indexOf(p | 0xff000000u));
                const int per_byte = 8 / bit_depth;
                row[x / per_byte] = char(row[x / per_byte] | (index << ((per_byte - 1 - x % per_byte) * bit_depth)));
            }
        }
    }
    return {data + pixels + mask, picture.size(), bit_depth};
}

inline IconData png_entry(const QImage& picture)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(picture);
    return {bytes, picture.size(), 32};
}

// The directory, then each entry's data in the order given.
inline QByteArray icon_file(const QList<IconData>& entries)
{
    QByteArray directory;
    for (const quint32 field : {0u, 1u, quint32(entries.size())})
        append_le(directory, field, 2);
    QByteArray data;
    quint32 offset = 6 + 16 * quint32(entries.size());
    for (const IconData& entry : entries) {
        directory.append(char(entry.size.width() & 0xff));
        directory.append(char(entry.size.height() & 0xff));
        directory.append(2, '\0');
        append_le(directory, 1, 2);
        append_le(directory, quint32(entry.bit_depth), 2);
        append_le(directory, quint32(entry.data.size()), 4);
        append_le(directory, offset, 4);
        offset += quint32(entry.data.size());
        data += entry.data;
    }
    return directory + data;
}

// A 16-bit BMP with a BITMAPINFOHEADER, stored bottom-up. With no masks it is plain 5-5-5;
// with masks (red, green, blue) it uses bitfields.
inline QByteArray bmp16(int w, int h, const QList<quint16>& pixels, const QList<quint32>& masks = {})
{
    const int stride = (w * 2 + 3) / 4 * 4;
    const quint32 pixels_at = 54 + 4 * quint32(masks.size());
    QByteArray bytes("BM");
    for (const quint32 field : {pixels_at + quint32(stride * h), 0u, pixels_at, 40u, quint32(w), quint32(h)})
        append_le(bytes, field, 4);
    append_le(bytes, 1, 2);
    append_le(bytes, 16, 2);
    for (const quint32 field : {masks.isEmpty() ? 0u : 3u, quint32(stride * h), 2835u, 2835u, 0u, 0u})
        append_le(bytes, field, 4);
    for (const quint32 mask : masks)
        append_le(bytes, mask, 4);
    for (int y = h - 1; y >= 0; --y) {
        QByteArray row(stride, '\0');
        for (int x = 0; x < w; ++x)
            qToLittleEndian<quint16>(pixels[y * w + x], row.data() + 2 * x);
        bytes += row;
    }
    return bytes;
}
