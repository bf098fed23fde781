// The valid HEIC, AVIF and WebP pictures, made by the formats' own encoders (heif-enc, avifenc,
// cwebp, img2webp), a TIFF built here byte by byte, and the faults of each: headers claiming huge
// sizes, strips and tiles past the end or over the limit, EXIF directories in a loop.

#include "hostile_corpus.h"

#include "host_programs.h"

#include "picture_fixtures.h"

#include <QTemporaryDir>
#include <QtEndian>

namespace {

constexpr int huge_side = 100000;

// The file an encoder made from a small photo-like PNG; empty when the encoder is missing or
// failed, which the hostile-files test then reports as a missing valid picture.
QByteArray encoded_by(const QString& program, const QStringList& options, const QString& output_name, int frames = 1)
{
    QTemporaryDir dir;
    QStringList inputs;
    for (int frame = 0; frame < frames; ++frame) {
        inputs.append(dir.filePath(QStringLiteral("in%1.png").arg(frame)));
        photo_like(47, 33, frame == 0).mirrored(frame % 2 == 1, false).save(inputs.back(), "png");
    }
    const QString output = dir.filePath(output_name);
    run_host_program(program, options + inputs + QStringList{"-o", output}, 60000);
    QFile file(output);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

constexpr quint16 short_type = 3, long_type = 4;
constexpr int tiff_width = 35;
constexpr int tiff_height = 39;
constexpr int tiff_directory_at = 8;
constexpr int tiff_entries = 11;
constexpr int tiff_exif_at = tiff_directory_at + 2 + tiff_entries * 12 + 4;  // a directory of one entry
constexpr int tiff_bits_at = tiff_exif_at + 2 + 12 + 4;
constexpr int tiff_pixels_at = tiff_bits_at + 6;

// Where each field's value sits in tiff_picture(), for the faults.
constexpr int tiff_value_at(int index)
{
    return tiff_directory_at + 2 + index * 12 + 8;
}
constexpr int width_field = 0, height_field = 1, strip_offset_field = 5, samples_field = 6, rows_field = 7,
              strip_bytes_field = 8, exif_field = 10;

// An uncompressed 8-bit RGB TIFF in one strip, with an EXIF directory holding one date.
QByteArray tiff_picture()
{
    QByteArray bytes("II*\0", 4);
    bytes.append(4, '\0');
    qToLittleEndian<quint32>(tiff_directory_at, bytes.data() + 4);
    QByteArray directory(2, '\0');
    qToLittleEndian<quint16>(tiff_entries, directory.data());
    const quint32 pixel_bytes = tiff_width * tiff_height * 3;
    for (const QByteArray& e : {tiff_entry(256, long_type, 1, tiff_width), tiff_entry(257, long_type, 1, tiff_height),
                                tiff_entry(258, short_type, 3, tiff_bits_at), tiff_entry(259, short_type, 1, 1),
                                tiff_entry(262, short_type, 1, 2), tiff_entry(273, long_type, 1, tiff_pixels_at),
                                tiff_entry(277, short_type, 1, 3), tiff_entry(278, long_type, 1, tiff_height),
                                tiff_entry(279, long_type, 1, pixel_bytes), tiff_entry(284, short_type, 1, 1),
                                tiff_entry(0x8769, long_type, 1, tiff_exif_at)})
        directory.append(e);
    directory.append(4, '\0');
    bytes.append(directory);
    bytes.append(QByteArray("\x01\0", 2) + tiff_entry(0x9003, 2, 4, 0x00343230) + QByteArray(4, '\0'));  // "024"
    bytes.append(QByteArray("\x08\0\x08\0\x08\0", 6));
    for (quint32 i = 0; i < pixel_bytes; ++i)
        bytes.append(char((i * 7) % 251));
    return bytes;
}

QByteArray with_le32(const QByteArray& source, qsizetype at, quint32 value)
{
    QByteArray bytes = source;
    qToLittleEndian<quint32>(value, bytes.data() + at);
    return bytes;
}

QByteArray with_be32(const QByteArray& source, qsizetype at, quint32 value)
{
    QByteArray bytes = source;
    qToBigEndian<quint32>(value, bytes.data() + at);
    return bytes;
}

QList<CorpusFile> tiff_faults()
{
    const QByteArray tiff = tiff_picture();
    QByteArray huge = with_le32(tiff, tiff_value_at(width_field), huge_side);
    huge = with_le32(huge, tiff_value_at(height_field), huge_side);
    QByteArray big_strip = with_le32(tiff, tiff_value_at(width_field), 16000);
    big_strip = with_le32(big_strip, tiff_value_at(height_field), 16000);
    big_strip = with_le32(big_strip, tiff_value_at(rows_field), 16000);
    big_strip = with_le32(big_strip, tiff_value_at(strip_bytes_field), 16000u * 16000u * 3u);
    return {
        {"tiff_claims_100000x100000.tif", huge},
        {"tiff_strip_claims_768_mb.tif", big_strip},
        {"tiff_strip_offset_past_end.tif", with_le32(tiff, tiff_value_at(strip_offset_field), 0x7ffffff0u)},
        {"tiff_strip_bytes_past_end.tif", with_le32(tiff, tiff_value_at(strip_bytes_field), 0x7ffffff0u)},
        {"tiff_samples_per_pixel_65535.tif", with_le32(tiff, tiff_value_at(samples_field), 0xffff)},
        {"tiff_rows_per_strip_zero.tif", with_le32(tiff, tiff_value_at(rows_field), 0)},
        {"tiff_exif_directory_past_end.tif", with_le32(tiff, tiff_value_at(exif_field), 0x7ffffff0u)},
        {"tiff_exif_directory_is_the_first.tif", with_le32(tiff, tiff_value_at(exif_field), tiff_directory_at)},
        {"tiff_first_directory_past_end.tif", with_le32(tiff, 4, 0x7ffffff0u)},
    };
}

// The ispe box of a HEIF file gives the picture's size: version and flags, then width and height.
QByteArray heif_claiming(const QByteArray& heif, quint32 side)
{
    const qsizetype ispe = heif.indexOf("ispe");
    if (ispe < 0)
        return heif;
    return with_be32(with_be32(heif, ispe + 8, side), ispe + 12, side);
}

// A lossless WebP's VP8L header holds the width and height less one in 14 bits each.
QByteArray webp_claiming_16384x16384(const QByteArray& webp)
{
    const qsizetype vp8l = webp.indexOf("VP8L");
    if (vp8l < 0)
        return webp;
    QByteArray bytes = webp;
    const qsizetype bits_at = vp8l + 8 + 1;  // after the chunk header and the signature byte
    quint32 bits = qFromLittleEndian<quint32>(bytes.constData() + bits_at);
    bits = (bits & ~quint32(0x0fffffff)) | 0x3fff | (quint32(0x3fff) << 14);
    qToLittleEndian<quint32>(bits, bytes.data() + bits_at);
    return bytes;
}

}  // namespace

QList<CorpusFile> new_format_pictures()
{
    static const QList<CorpusFile> pictures{
        {"valid.heic", encoded_by("heif-enc", {"-q", "80"}, "out.heic")},
        {"valid.avif", encoded_by("heif-enc", {"-A", "-q", "80"}, "out.avif")},
        {"valid.webp", encoded_by("cwebp", {"-quiet", "-lossless"}, "out.webp")},
        {"valid_animated.webp", encoded_by("img2webp", {"-lossless"}, "out.webp", 2)},
        {"valid.tif", tiff_picture()},
    };
    return pictures;
}

QList<CorpusFile> new_format_faults()
{
    const QList<CorpusFile> valid = new_format_pictures();
    const QByteArray& heic = valid[0].bytes;
    const QByteArray& avif = valid[1].bytes;
    const QByteArray& webp = valid[2].bytes;
    const QByteArray& animated = valid[3].bytes;
    QList<CorpusFile> files = tiff_faults();
    files += {
        {"heic_claims_100000x100000.heic", heif_claiming(heic, huge_side)},
        {"avif_claims_100000x100000.avif", heif_claiming(avif, huge_side)},
        {"heic_ftyp_only.heic", heic.left(qFromBigEndian<quint32>(heic.constData()))},
        {"webp_claims_16384x16384.webp", webp_claiming_16384x16384(webp)},
        {"webp_canvas_claims_16777216x16777216.webp",
         [&] {
             QByteArray bytes = animated;
             const qsizetype vp8x = bytes.indexOf("VP8X");
             bytes.replace(vp8x + 12, 6, QByteArray(6, '\xff'));  // canvas width and height less one, 24 bits each
             return bytes;
         }()},
        {"webp_animated_truncated_in_second_frame.webp", animated.left(animated.lastIndexOf("ANMF") + 40)},
        {"webp_riff_size_past_end.webp", with_le32(webp, 4, 0x7ffffff0u)},
    };
    return files;
}
