// JPEG and PNG files whose EXIF block, or the PNG chunk that holds it, is broken: the pixels are
// sound, so each still loads.

#include "hostile_corpus.h"

#include <QtEndian>

#include <zlib.h>

namespace {

// A little-endian TIFF structure as an EXIF block, spliced in after the JPEG's SOI.
QByteArray with_exif(const QByteArray& jpeg, const QByteArray& tiff)
{
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xFF\xE1\0\0", 4);
    qToBigEndian<quint16>(quint16(payload.size() + 2), segment.data() + 2);
    QByteArray bytes = jpeg;
    bytes.insert(2, segment + payload);
    return bytes;
}

}  // namespace

QByteArray tiff_entry(quint16 tag, quint16 type, quint32 count, quint32 value)
{
    QByteArray entry(12, '\0');
    qToLittleEndian<quint16>(tag, entry.data());
    qToLittleEndian<quint16>(type, entry.data() + 2);
    qToLittleEndian<quint32>(count, entry.data() + 4);
    qToLittleEndian<quint32>(value, entry.data() + 8);
    return entry;
}

namespace {

// A PNG chunk of the type with the data; the checksum spoiled when asked.
QByteArray png_chunk(const QByteArray& type, const QByteArray& data, bool sound_checksum = true)
{
    QByteArray chunk(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), chunk.data());
    chunk += type + data;
    const auto* typed = reinterpret_cast<const Bytef*>(chunk.constData() + 4);
    const quint32 sum = quint32(crc32(crc32(0, nullptr, 0), typed, uInt(4 + data.size()))) ^ (sound_checksum ? 0 : 1);
    chunk.append(4, '\0');
    qToBigEndian<quint32>(sum, chunk.data() + chunk.size() - 4);
    return chunk;
}

// The chunk put right after IHDR, or right before IEND (after the pixel data).
QByteArray png_with(const QByteArray& png, const QByteArray& chunk, bool after_pixels)
{
    constexpr qsizetype after_header = 8 + 25;  // the signature and IHDR
    constexpr qsizetype iend_size = 12;
    QByteArray bytes = png;
    bytes.insert(after_pixels ? bytes.size() - iend_size : after_header, chunk);
    return bytes;
}

}  // namespace

QList<CorpusFile> exif_faults()
{
    const QByteArray jpeg = valid_pictures()[3].bytes;
    const QByteArray header("II*\0\x08\0\0\0", 8);  // IFD0 right after the header
    constexpr quint16 short_type = 3, long_type = 4, ascii_type = 2;
    const QByteArray orientation_6 = tiff_entry(0x0112, short_type, 1, 6);
    const QByteArray png = valid_pictures()[4].bytes;
    const QByteArray looping = header + QByteArray("\x01\0", 2) + tiff_entry(0x8769, long_type, 1, 8) + QByteArray("\x08\0\0\0", 4);
    const QByteArray orientation_8 = header + QByteArray("\x01\0", 2) + tiff_entry(0x0112, short_type, 1, 8) + QByteArray(4, '\0');
    QByteArray cut_chunk = png_chunk("eXIf", orientation_8);
    qToBigEndian<quint32>(0x7ffffff0u, cut_chunk.data());  // its data would run far past the end
    return {
        {"png_exif_directories_in_a_loop.png", png_with(png, png_chunk("eXIf", looping), false)},
        {"png_exif_after_pixels_turns_it.png", png_with(png, png_chunk("eXIf", orientation_8), true)},
        {"png_exif_checksum_wrong.png", png_with(png, png_chunk("eXIf", orientation_8, false), false)},
        {"png_exif_length_past_end.png", png_with(png, cut_chunk, true)},
        {"exif_directory_past_end.jpg", with_exif(jpeg, header.left(4) + QByteArray("\xF0\xFF\xFF\x7F", 4))},
        {"exif_entry_count_65535.jpg", with_exif(jpeg, header + QByteArray("\xFF\xFF", 2) + orientation_6)},
        // The Exif directory and the next directory are IFD0 itself.
        {"exif_directories_in_a_loop.jpg",
         with_exif(jpeg, header + QByteArray("\x01\0", 2) + tiff_entry(0x8769, long_type, 1, 8)
                             + QByteArray("\x08\0\0\0", 4))},
        // A value far past the end, before an orientation that still turns the picture.
        {"exif_value_past_end.jpg",
         with_exif(jpeg, header + QByteArray("\x02\0", 2) + tiff_entry(0x010f, ascii_type, 0x7fffffff, 0x7ffffff0u)
                             + orientation_6 + QByteArray(4, '\0'))},
    };
}

