#pragma once
// Fixtures in HEIC, AVIF, WebP and TIFF, made with those formats' own encoders: heif-enc, avifenc,
// cwebp, img2webp and webpmux run as programs (the set-up installs them; a missing one fails the
// test that needs it), and libtiff called here. The pictures carry marks that tell every
// orientation apart; the XMP packet states an orientation and a title. The sources made from
// them are in new_format_sources.h.

#include "foreign_decoders.h"

#include <QColor>
#include <QFloat16>
#include <QImage>
#include <QPainter>
#include <QSysInfo>
#include <QTransform>

#include <tiffio.h>

#include <memory>
#include <vector>

// The marks of an upright picture: blue in the top-left corner, green in the top-right, on a
// flat orange ground, so that lossy codecs keep the colours and every turn and mirror shows.
inline const QColor ground_colour(200, 110, 40);
inline const QColor top_left_colour(20, 40, 220);
inline const QColor top_right_colour(30, 200, 60);

inline QImage marked_picture(QSize size, bool alpha = false)
{
    QImage picture(size, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    picture.fill(ground_colour);
    QPainter painter(&picture);
    const QSize mark(size.width() / 4, size.height() / 4);
    painter.fillRect(QRect(QPoint(0, 0), mark), top_left_colour);
    painter.fillRect(QRect(QPoint(size.width() - mark.width(), 0), mark), top_right_colour);
    if (alpha) {  // a transparent band along the bottom
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(0, size.height() - 3, size.width(), 3, Qt::transparent);
    }
    return picture;
}

// The mean colour of the square of side 3 about the centre of a corner mark.
inline QColor mark_colour(const QImage& picture, bool right)
{
    const QSize mark(picture.width() / 4, picture.height() / 4);
    const int cx = right ? picture.width() - mark.width() / 2 - 1 : mark.width() / 2;
    const int cy = mark.height() / 2;
    int r = 0, g = 0, b = 0;
    for (int y = cy - 1; y <= cy + 1; ++y) {
        for (int x = cx - 1; x <= cx + 1; ++x) {
            const QRgb p = picture.pixel(x, y);
            r += qRed(p);
            g += qGreen(p);
            b += qBlue(p);
        }
    }
    return QColor(r / 9, g / 9, b / 9);
}

inline bool near(const QColor& a, const QColor& b, int tolerance = 24)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// Whether the picture shows its marks upright.
inline bool marks_upright(const QImage& picture)
{
    return near(mark_colour(picture, false), top_left_colour) && near(mark_colour(picture, true), top_right_colour);
}

// The stored pixels of a file whose orientation (1..8, as in EXIF and TIFF) shows them upright:
// the turn that orientation asks for, undone.
inline QImage stored_for_orientation(const QImage& upright, int orientation)
{
    struct Turn {
        bool mirror_h;
        bool mirror_v;
        int degrees;  // clockwise, after the mirror
    };
    static const Turn turns[9] = {{}, {false, false, 0}, {true, false, 0}, {false, false, 180}, {false, true, 0},
                                  {false, true, 90}, {false, false, 90}, {true, false, 90}, {false, false, 270}};
    const Turn& turn = turns[orientation];
    QImage stored = upright.transformed(QTransform().rotate(-turn.degrees));
    return stored.mirrored(turn.mirror_h, turn.mirror_v);
}

// The title and orientation of an XMP packet, as the tests look for them: the title tells that
// the packet came through, the orientation that it was marked upright.
inline const QByteArray xmp_title("table row");

inline QByteArray xmp_packet(int orientation)
{
    return QByteArray(R"(<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/">)"
                      R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description rdf:about="" )"
                      R"(xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:tiff="http://ns.adobe.com/tiff/1.0/" )"
                      R"(tiff:Orientation=")")
        + QByteArray::number(orientation) + R"("><dc:title><rdf:Alt><rdf:li xml:lang="x-default">)" + xmp_title
        + R"(</rdf:li></rdf:Alt></dc:title></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end="w"?>)";
}

// Runs an encoder; false with the command and the reason in error when it is missing or fails.
inline bool run_encoder(const QString& program, const QStringList& arguments, QString* error)
{
    QString reason;
    run_program(program, arguments, &reason);
    if (!reason.isEmpty() && error != nullptr)
        *error = reason + " (" + arguments.join(' ') + ")";
    return reason.isEmpty();
}

// What a TIFF fixture holds, written with libtiff: RGB(A), grey or CMYK(A) samples of any kind
// libtiff writes (1 to 32-bit integers, 16, 32 and 64-bit floats), interleaved or in planes.
struct TiffPage {
    int width{0};
    int height{0};
    int bits{8};
    int samples{3};
    int photometric{PHOTOMETRIC_RGB};
    int extra_alpha{0};  // EXTRASAMPLE_UNASSALPHA or EXTRASAMPLE_ASSOCALPHA when the last sample is alpha
    int orientation{ORIENTATION_TOPLEFT};
    int tile_side{0};    // tiles of this side (a multiple of 16); 0: strips of 8 rows
    int compression{COMPRESSION_ADOBE_DEFLATE};
    // The samples as stored, each row padded to a whole byte (native byte order for 16 bits and
    // more): rows of interleaved pixels, or with planes, every row of the first plane, then the next.
    QByteArray samples_data{};
    QByteArray icc{};
    QByteArray xmp{};
    int sample_format{SAMPLEFORMAT_UINT};
    int planar{PLANARCONFIG_CONTIG};
    int predictor{PREDICTOR_NONE};
    bool big_endian{false};  // the whole file's byte order, taken from its first page
};

inline int tiff_planes(const TiffPage& page)
{
    return page.planar == PLANARCONFIG_SEPARATE ? page.samples : 1;
}

// The bits of one pixel within one plane.
inline int tiff_pixel_bits(const TiffPage& page)
{
    return page.bits * (page.samples / tiff_planes(page));
}

inline void set_page_fields(TIFF* tiff, const TiffPage& page)
{
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(page.width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(page.height));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(page.bits));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(page.samples));
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, uint16_t(page.photometric));
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, uint16_t(page.planar));
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, uint16_t(page.sample_format));
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, uint16_t(page.compression));
    if (page.predictor != PREDICTOR_NONE)
        TIFFSetField(tiff, TIFFTAG_PREDICTOR, uint16_t(page.predictor));
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, uint16_t(page.orientation));
    if (page.extra_alpha != 0) {
        const uint16_t kind = uint16_t(page.extra_alpha);
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, uint16_t(1), &kind);
    }
    if (page.photometric == PHOTOMETRIC_SEPARATED)
        TIFFSetField(tiff, TIFFTAG_INKSET, uint16_t(INKSET_CMYK));
    if (!page.icc.isEmpty())
        TIFFSetField(tiff, TIFFTAG_ICCPROFILE, uint32_t(page.icc.size()), page.icc.constData());
    if (!page.xmp.isEmpty())
        TIFFSetField(tiff, TIFFTAG_XMLPACKET, uint32_t(page.xmp.size()), page.xmp.constData());
}

// Copies count bits from bit from of one row to bit to of another, the first bit the highest.
inline void copy_bits(const char* from_row, qsizetype from, char* to_row, qsizetype to, qsizetype count)
{
    for (qsizetype i = 0; i < count; ++i) {
        const bool set = (from_row[(from + i) / 8] >> (7 - (from + i) % 8)) & 1;
        const char bit = char(0x80 >> ((to + i) % 8));
        to_row[(to + i) / 8] = char(set ? to_row[(to + i) / 8] | bit : to_row[(to + i) / 8] & ~bit);
    }
}

inline bool write_page_tiles(TIFF* tiff, const TiffPage& page, qsizetype row_bytes)
{
    const int side = page.tile_side;
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, uint32_t(side));
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, uint32_t(side));
    const int pixel_bits = tiff_pixel_bits(page);
    const qsizetype tile_row_bytes = (qsizetype(side) * pixel_bits + 7) / 8;
    QByteArray tile(side * tile_row_bytes, '\0');
    for (int plane = 0; plane < tiff_planes(page); ++plane) {
        const char* rows = page.samples_data.constData() + plane * page.height * row_bytes;
        for (int ty = 0; ty < page.height; ty += side) {
            for (int tx = 0; tx < page.width; tx += side) {
                tile.fill('\0');
                for (int y = ty; y < std::min(ty + side, page.height); ++y)
                    copy_bits(rows + y * row_bytes, qsizetype(tx) * pixel_bits, tile.data() + (y - ty) * tile_row_bytes, 0,
                              qsizetype(std::min(side, page.width - tx)) * pixel_bits);
                if (TIFFWriteTile(tiff, tile.data(), uint32_t(tx), uint32_t(ty), 0, uint16_t(plane)) < 0)
                    return false;
            }
        }
    }
    return true;
}

inline bool write_page_pixels(TIFF* tiff, const TiffPage& page)
{
    const qsizetype row_bytes = (qsizetype(page.width) * tiff_pixel_bits(page) + 7) / 8;
    if (page.samples_data.size() < row_bytes * page.height * tiff_planes(page))
        return false;
    if (page.tile_side != 0)
        return write_page_tiles(tiff, page, row_bytes);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(8));
    for (int plane = 0; plane < tiff_planes(page); ++plane) {
        for (int y = 0; y < page.height; ++y) {
            // A copy: libtiff turns the samples into the file's byte order in the buffer it is given.
            QByteArray row = page.samples_data.mid((plane * page.height + y) * row_bytes, row_bytes);
            if (TIFFWriteScanline(tiff, row.data(), uint32_t(y), uint16_t(plane)) < 0)
                return false;
        }
    }
    return true;
}

// The tags of camera_exif in a TIFF's own directories: the make and model in the first page's,
// the date taken and the page's stored size in an EXIF directory, the latitude's hemisphere in a
// GPS directory. Both are written after the pages, and the first page rewritten to point at them.
inline bool write_camera_directories(TIFF* tiff, const TiffPage& first)
{
    uint64_t exif_at = 0;
    uint64_t gps_at = 0;
    // TIFFCreateEXIFDirectory and TIFFCreateGPSDirectory return 0 on success, unlike the calls around them.
    if (TIFFCreateEXIFDirectory(tiff) != 0 || !TIFFSetField(tiff, EXIFTAG_DATETIMEORIGINAL, "2024:05:06 07:08:09")
        || !TIFFSetField(tiff, EXIFTAG_PIXELXDIMENSION, uint32_t(first.width))
        || !TIFFSetField(tiff, EXIFTAG_PIXELYDIMENSION, uint32_t(first.height)) || !TIFFWriteCustomDirectory(tiff, &exif_at))
        return false;
    // Debian's libtiff 4.5 does not free the values set in one custom directory when the next is
    // created, so they are freed here.
    TIFFFreeDirectory(tiff);
    if (TIFFCreateGPSDirectory(tiff) != 0 || !TIFFSetField(tiff, GPSTAG_LATITUDEREF, "N")
        || !TIFFWriteCustomDirectory(tiff, &gps_at) || !TIFFSetDirectory(tiff, 0))
        return false;
    return TIFFSetField(tiff, TIFFTAG_EXIFIFD, exif_at) && TIFFSetField(tiff, TIFFTAG_GPSIFD, gps_at)
        && TIFFRewriteDirectory(tiff);
}

// Writes the pages in order; with camera, the first page carries the camera's tags as
// write_camera_directories writes them.
inline bool write_tiff(const QString& path, const std::vector<TiffPage>& pages, bool camera = false)
{
    const char* mode = !pages.empty() && pages.front().big_endian ? "wb" : "wl";
    const std::unique_ptr<TIFF, void (*)(TIFF*)> tiff(TIFFOpen(path.toLocal8Bit().constData(), mode), TIFFClose);
    if (!tiff)
        return false;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        set_page_fields(tiff.get(), pages[i]);
        if (i == 0 && camera) {
            TIFFSetField(tiff.get(), TIFFTAG_MAKE, "TestCam");
            TIFFSetField(tiff.get(), TIFFTAG_MODEL, "Model 77");
            TIFFSetField(tiff.get(), TIFFTAG_EXIFIFD, uint64_t(0));  // their places, filled in afterwards
            TIFFSetField(tiff.get(), TIFFTAG_GPSIFD, uint64_t(0));
        }
        if (!write_page_pixels(tiff.get(), pages[i]) || !TIFFWriteDirectory(tiff.get()))
            return false;
    }
    return !camera || write_camera_directories(tiff.get(), pages.front());
}

// One row of samples as a TIFF stores them, padded to a whole byte: integers (given as their
// unsigned bit pattern) of 8, 16, 24 or 32 bits and floats of 16, 32 or 64 bits in this machine's
// byte order, other integers as a stream of bits, the highest first.
inline QByteArray stored_row(const std::vector<double>& values, int bits, int sample_format)
{
    const auto put = [](QByteArray& row, auto value) {
        row.append(reinterpret_cast<const char*>(&value), sizeof value);
    };
    QByteArray row;
    if (sample_format == SAMPLEFORMAT_IEEEFP) {
        for (const double value : values) {
            if (bits == 16)
                put(row, qfloat16(float(value)));
            else if (bits == 32)
                put(row, float(value));
            else
                put(row, value);
        }
        return row;
    }
    if (bits == 8 || bits == 16 || bits == 24 || bits == 32) {
        for (const double value : values) {
            const quint32 whole = quint32(value);
            const int skipped = QSysInfo::ByteOrder == QSysInfo::BigEndian ? 4 - bits / 8 : 0;  // the high bytes
            row.append(reinterpret_cast<const char*>(&whole) + skipped, bits / 8);
        }
        return row;
    }
    row.fill('\0', (qsizetype(values.size()) * bits + 7) / 8);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const quint32 value = quint32(values[i]);
        for (int b = 0; b < bits; ++b) {
            const qsizetype at = qsizetype(i) * bits + b;
            if ((value >> (bits - 1 - b)) & 1)
                row[at / 8] = char(row[at / 8] | (0x80 >> (at % 8)));
        }
    }
    return row;
}

// Interleaved 8-bit samples of a picture: RGB, RGBA (unassociated) or grey.
inline QByteArray samples_of(const QImage& picture, int samples)
{
    QByteArray data;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = picture.pixel(x, y);
            const int values[4] = {qRed(p), qGreen(p), qBlue(p), qAlpha(p)};
            for (int s = 0; s < samples; ++s)
                data.append(char(samples == 1 ? qGray(p) : values[s]));
        }
    }
    return data;
}

// Interleaved 16-bit samples (native byte order) of a 16-bit picture: RGB, RGBA or grey.
inline QByteArray samples16_of(const QImage& deep, int samples)
{
    QByteArray data;
    for (int y = 0; y < deep.height(); ++y) {
        for (int x = 0; x < deep.width(); ++x) {
            const QRgba64 p = deep.pixelColor(x, y).rgba64();
            const quint16 values[4] = {p.red(), p.green(), p.blue(), p.alpha()};
            for (int s = 0; s < samples; ++s) {
                const quint16 v = samples == 1 ? p.red() : values[s];
                data.append(reinterpret_cast<const char*>(&v), 2);
            }
        }
    }
    return data;
}

// A 16-bit picture whose samples use all 16 bits, so that a cut to 8 bits shows.
inline QImage deep_gradient(QSize size, bool alpha, bool grey = false)
{
    QImage deep(size, alpha ? QImage::Format_RGBA64 : (grey ? QImage::Format_Grayscale16 : QImage::Format_RGBX64));
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const quint16 r = quint16(x * 1111 + y * 7 + 3);
            const quint16 g = quint16(y * 1499 + x * 5 + 1);
            const quint16 b = quint16((x + y) * 613 + 9);
            const quint16 a = alpha ? quint16(65535 - y * 997) : quint16(65535);
            deep.setPixelColor(x, y, QColor::fromRgba64(r, grey ? r : g, grey ? r : b, a));
        }
    }
    return deep;
}
