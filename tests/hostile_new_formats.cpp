// The valid HEIC, AVIF and WebP pictures, made by the formats' own encoders (heif-enc, avifenc,
// cwebp, img2webp), two TIFFs built here byte by byte (8-bit RGB, and 32-bit floats in planes),
// and the faults of each: headers claiming huge sizes, strips and tiles past the end or over the
// limit, EXIF directories in a loop, floats that are not numbers or not read.

#include "hostile_corpus.h"

#include "host_programs.h"

#include "picture_fixtures.h"

#include <QTemporaryDir>
#include <QtEndian>

#include <limits>

namespace {

constexpr int huge_side = 100000;

// What an encoder is given: photo-like PNGs, the first with alpha where alpha is asked for, the
// others mirrored.
struct EncoderInput {
    int frames{1};
    QSize size{47, 33};
    bool alpha{true};
};

// The file an encoder made from a small photo-like PNG; empty when the encoder is missing or
// failed, which the hostile-files test then reports as a missing valid picture.
QByteArray encoded_by(const QString& program, const QStringList& options, const QString& output_name,
                      EncoderInput input = {})
{
    QTemporaryDir dir;
    QStringList inputs;
    for (int frame = 0; frame < input.frames; ++frame) {
        inputs.append(dir.filePath(QStringLiteral("in%1.png").arg(frame)));
        photo_like(input.size.width(), input.size.height(), input.alpha && frame == 0)
            .mirrored(frame % 2 == 1, false)
            .save(inputs.back(), "png");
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

constexpr int float_entries = 11;
constexpr int float_values_at = tiff_directory_at + 2 + float_entries * 12 + 4;
constexpr int float_plane_bytes = tiff_width * tiff_height * 4;

// An uncompressed RGB TIFF of 32-bit floats with each sample in a plane of its own, one strip a
// plane, as scientific tools write them; the values run a little past 0..1 both ways.
QByteArray float_planes_picture()
{
    constexpr quint32 formats_at = float_values_at + 6, offsets_at = formats_at + 6, counts_at = offsets_at + 12;
    constexpr quint32 pixels_at = counts_at + 12;
    QByteArray bytes("II*\0\x08\0\0\0", 8);
    bytes.append(QByteArray("\x0b\0", 2));
    for (const QByteArray& e : {tiff_entry(256, long_type, 1, tiff_width), tiff_entry(257, long_type, 1, tiff_height),
                                tiff_entry(258, short_type, 3, float_values_at), tiff_entry(259, short_type, 1, 1),
                                tiff_entry(262, short_type, 1, 2), tiff_entry(273, long_type, 3, offsets_at),
                                tiff_entry(277, short_type, 1, 3), tiff_entry(278, long_type, 1, tiff_height),
                                tiff_entry(279, long_type, 3, counts_at), tiff_entry(284, short_type, 1, 2),
                                tiff_entry(339, short_type, 3, formats_at)})
        bytes.append(e);
    bytes.append(4, '\0');
    bytes.append(QByteArray("\x20\0\x20\0\x20\0\x03\0\x03\0\x03\0", 12));  // 32 bits, IEEE floats
    QByteArray words(24, '\0');
    for (int plane = 0; plane < 3; ++plane) {
        qToLittleEndian<quint32>(pixels_at + plane * float_plane_bytes, words.data() + plane * 4);
        qToLittleEndian<quint32>(float_plane_bytes, words.data() + 12 + plane * 4);
    }
    bytes.append(words);
    for (int i = 0; i < 3 * tiff_width * tiff_height; ++i) {
        const float value = float((i * 7) % 251) / 228.0f - 0.05f;
        bytes.append(4, '\0');
        qToLittleEndian<float>(value, bytes.data() + bytes.size() - 4);
    }
    return bytes;
}

// The first samples of the red plane made NaN, infinite, huge and tiny.
QByteArray with_odd_floats(const QByteArray& picture)
{
    QByteArray bytes = picture;
    const float odd[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), 1e30f, -1e30f, std::numeric_limits<float>::denorm_min()};
    const qsizetype red_at = bytes.size() - 3 * float_plane_bytes;
    for (std::size_t i = 0; i < std::size(odd); ++i)
        qToLittleEndian<float>(odd[i], bytes.data() + red_at + qsizetype(i) * 4);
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
    const QByteArray float_planes = float_planes_picture();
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
        {"tiff_float_nan_and_infinity.tif", with_odd_floats(float_planes)},
        {"tiff_float_truncated_in_last_plane.tif", float_planes.left(float_planes.size() - float_plane_bytes / 2)},
        // Floats of 24 bits are not read; the page is refused.
        {"tiff_float_24_bits.tif", QByteArray(float_planes).replace(float_values_at, 6, QByteArray("\x18\0\x18\0\x18\0", 6))},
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

// avifenc stores a 2 x 2 grid of 64-pixel tiles as the grid item's eight bytes of data: version,
// flags, rows and columns less one, then the output width and height in 16 bits each.
const QByteArray grid_of_128x128("\0\0\1\1\0\x80\0\x80", 8);

// The grid's output raised, the tiles and the size the file stores for the picture (ispe) left
// as they are: libheif would compose a picture of that size from four 64-pixel tiles.
QByteArray grid_claiming(const QByteArray& avif, quint16 side)
{
    QByteArray bytes = avif;
    const qsizetype grid = bytes.indexOf(grid_of_128x128);
    if (grid < 0)
        return bytes;
    qToBigEndian<quint16>(side, bytes.data() + grid + 4);
    qToBigEndian<quint16>(side, bytes.data() + grid + 6);
    return bytes;
}

// The same grid turned into an overlay of its four tiles on a canvas of side x side: the item's
// type becomes iovl, and its data, appended at the end of the file where the item's one extent
// now points, gives a fill colour, the canvas size and where each tile goes.
QByteArray overlay_claiming(const QByteArray& avif, quint16 side)
{
    QByteArray bytes = avif;
    const qsizetype grid = bytes.indexOf(grid_of_128x128);
    QByteArray extent(8, '\0');
    qToBigEndian<quint32>(quint32(grid), extent.data());
    qToBigEndian<quint32>(quint32(grid_of_128x128.size()), extent.data() + 4);
    const qsizetype location = bytes.indexOf(extent);  // in the iloc box: offset and length, 32 bits each
    const qsizetype type = bytes.indexOf("grid");        // in the item's infe box
    if (grid < 0 || location < 0 || type < 0)
        return bytes;
    bytes.replace(type, 4, "iovl");
    QByteArray overlay(2 + 8 + 4 + 4 * 4, '\0');
    qToBigEndian<quint16>(0xffff, overlay.data() + 2 + 6);  // an opaque black fill
    qToBigEndian<quint16>(side, overlay.data() + 10);
    qToBigEndian<quint16>(side, overlay.data() + 12);
    const quint16 offsets[] = {0, 0, 64, 0, 0, 64, 64, 64};  // x, y of each tile
    for (int i = 0; i < 8; ++i)
        qToBigEndian<quint16>(offsets[i], overlay.data() + 14 + 2 * i);
    bytes = with_be32(with_be32(bytes, location, quint32(bytes.size())), location + 4, quint32(overlay.size()));
    return bytes + overlay;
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
        {"valid_animated.webp", encoded_by("img2webp", {"-lossless"}, "out.webp", {.frames = 2})},
        {"valid.tif", tiff_picture()},
        {"valid_grid.avif", encoded_by("avifenc", {"-s", "10", "--grid", "2x2"}, "out.avif", {.size = {128, 128}, .alpha = false})},
        {"valid_float_planes.tif", float_planes_picture()},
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
    const QByteArray& grid = valid[5].bytes;
    QList<CorpusFile> files = tiff_faults();
    files += {
        {"heic_claims_100000x100000.heic", heif_claiming(heic, huge_side)},
        {"avif_claims_100000x100000.avif", heif_claiming(avif, huge_side)},
        // Grids and overlays composed by libheif: over libheif's own limit of a side, and within it
        // but over the decode limit.
        {"avif_grid_claims_65535x65535.avif", grid_claiming(grid, 65535)},
        {"avif_grid_claims_32767x32767.avif", grid_claiming(grid, 32767)},
        {"avif_overlay_claims_32767x32767.avif", overlay_claiming(grid, 32767)},
        {"avif_overlay_of_200x200.avif", overlay_claiming(grid, 200)},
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
