#include "image/tiff/tiff_reader.h"

#include "image/cmyk_colour.h"
#include "image/jpeg/jpeg_warnings.h"
#include "image/reader_common.h"
#include "image/tiff/tiff_exif.h"
#include "image/tiff/tiff_rows.h"

#include <tiffio.h>

#include <QColorSpace>
#include <QSysInfo>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

// Which orientation rule TIFF follows: its own Orientation tag, which belongs to the format (EXIF
// took it from there) and says how the stored rows are to be shown. It is applied once, here;
// libtiff's RGBA reader is told the rows are already in reading order, so it turns nothing.

namespace {

// The file in memory, handed to libtiff through its client procedures; libtiff only reads it.
struct MemoryFile {
    const QByteArray& bytes;
    toff_t at{0};
    bool pixels_lost{false};  // libjpeg filled in data missing from a JPEG-compressed strip or tile
};

MemoryFile& file_of(thandle_t handle)
{
    return *static_cast<MemoryFile*>(handle);
}

tmsize_t read_file(thandle_t handle, void* buffer, tmsize_t size)
{
    MemoryFile& file = file_of(handle);
    const auto total = toff_t(file.bytes.size());
    const tmsize_t count = file.at >= total || size <= 0 ? 0 : tmsize_t(std::min<toff_t>(toff_t(size), total - file.at));
    if (count > 0)
        std::memcpy(buffer, file.bytes.constData() + file.at, std::size_t(count));
    file.at += toff_t(count);
    return count;
}

tmsize_t refuse_write(thandle_t, void*, tmsize_t)
{
    return -1;
}

toff_t seek_file(thandle_t handle, toff_t offset, int whence)
{
    MemoryFile& file = file_of(handle);
    const toff_t base = whence == SEEK_CUR ? file.at : whence == SEEK_END ? toff_t(file.bytes.size()) : 0;
    file.at = base + offset;
    return file.at;
}

int close_file(thandle_t)
{
    return 0;
}

toff_t size_of_file(thandle_t handle)
{
    return toff_t(file_of(handle).bytes.size());
}

// The bytes are in memory already, so libtiff reads them where they are.
int map_file(thandle_t handle, void** base, toff_t* size)
{
    MemoryFile& file = file_of(handle);
    *base = const_cast<char*>(file.bytes.constData());
    *size = toff_t(file.bytes.size());
    return 1;
}

void unmap_file(thandle_t, void*, toff_t) {}

// A broken file is refused through the return values; libtiff's messages would only go to stderr.
int quiet(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

// libjpeg decodes on over data it cannot read, and libtiff hands its warnings on under the JPEG
// codec's module name; those that mean pixels are missing mark the file.
int note_lost_pixels(TIFF*, void* file, const char* module, const char* format, va_list arguments)
{
    if (module == nullptr || std::string_view(module) != "JPEGLib")
        return 1;
    char message[256] = {};
    std::vsnprintf(message, sizeof message, format, arguments);
    if (strip_warning_loses_pixels(message))
        static_cast<MemoryFile*>(file)->pixels_lost = true;
    return 1;
}

struct TiffDeleter {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
struct OptionsDeleter {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};
using Tiff = std::unique_ptr<TIFF, TiffDeleter>;

Tiff open_tiff(MemoryFile& file)
{
    const std::unique_ptr<TIFFOpenOptions, OptionsDeleter> options(TIFFOpenOptionsAlloc());
    // libtiff's own buffers (strips, tiles, tables) stay within the decode limit too.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), tmsize_t(decoded_picture_limit));
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), note_lost_pixels, &file);
    return Tiff(TIFFClientOpenExt("memory", "r", &file, read_file, refuse_write, seek_file, close_file, size_of_file,
                                  map_file, unmap_file, options.get()));
}

// What the first page's tags say about its pixels.
struct Layout {
    int width{0};
    int height{0};
    uint16_t bits{1};
    uint16_t samples{1};
    uint16_t photometric{PHOTOMETRIC_MINISBLACK};
    uint16_t planar{PLANARCONFIG_CONTIG};
    uint16_t sample_format{SAMPLEFORMAT_UINT};
    uint16_t ink_set{INKSET_CMYK};
    uint16_t alpha{EXTRASAMPLE_UNSPECIFIED};  // the kind of the first extra sample, if any
    uint16_t orientation{ORIENTATION_TOPLEFT};
};

Layout layout_of(TIFF* tiff)
{
    Layout layout;
    uint32_t width = 0;
    uint32_t height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    layout.width = int(std::min<uint32_t>(width, 1u << 30));
    layout.height = int(std::min<uint32_t>(height, 1u << 30));
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &layout.bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &layout.samples);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &layout.photometric);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &layout.planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &layout.sample_format);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &layout.ink_set);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &layout.orientation);
    uint16_t extra_count = 0;
    uint16_t* extra = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extra_count, &extra) && extra_count > 0 && extra != nullptr)
        layout.alpha = extra[0];
    return layout;
}

QByteArray tag_bytes(TIFF* tiff, uint32_t tag)
{
    uint32_t count = 0;
    const void* data = nullptr;
    if (!TIFFGetField(tiff, tag, &count, &data) || data == nullptr)
        return {};
    return QByteArray(static_cast<const char*>(data), qsizetype(count));
}

bool interleaved_unsigned(const Layout& l)
{
    return l.planar == PLANARCONFIG_CONTIG && l.sample_format == SAMPLEFORMAT_UINT;
}

bool is_cmyk(const Layout& l)
{
    return l.photometric == PHOTOMETRIC_SEPARATED && l.ink_set == INKSET_CMYK && l.samples >= 4
        && (l.bits == 8 || l.bits == 16) && interleaved_unsigned(l);
}

int colour_samples(const Layout& l)
{
    return l.photometric == PHOTOMETRIC_RGB ? 3 : 1;
}

bool is_deep(const Layout& l)
{
    return l.bits == 16 && interleaved_unsigned(l)
        && (l.photometric == PHOTOMETRIC_RGB || l.photometric == PHOTOMETRIC_MINISBLACK)
        && l.samples >= colour_samples(l);
}

bool has_alpha(const Layout& l)
{
    return l.samples > colour_samples(l) && (l.alpha == EXTRASAMPLE_ASSOCALPHA || l.alpha == EXTRASAMPLE_UNASSALPHA);
}

// CMYK through the file's own profile, as for a CMYK JPEG; 16-bit inks are taken at 8 bits.
bool read_cmyk(TIFF* tiff, const Layout& l, const QByteArray& icc, DecodedPicture& decoded)
{
    QImage picture(l.width, l.height, QImage::Format_RGB32);
    if (picture.isNull())
        return false;
    const CmykToSrgb convert(icc, false);
    std::vector<unsigned char> inks(std::size_t(l.width) * 4);
    const int step = l.bits / 8;
    // On a little-endian machine the high byte of a 16-bit sample comes second.
    const int high = step == 2 && QSysInfo::ByteOrder == QSysInfo::LittleEndian ? 1 : 0;
    const bool read = read_interleaved_rows(tiff, l.width, l.height, [&](int y, const unsigned char* row) {
        for (int x = 0; x < l.width; ++x) {
            for (int ink = 0; ink < 4; ++ink)
                inks[std::size_t(x) * 4 + std::size_t(ink)] = row[(x * l.samples + ink) * step + high];
        }
        convert.convert(inks.data(), reinterpret_cast<QRgb*>(picture.scanLine(y)), l.width);
    });
    if (!read || !set_picture(decoded, std::move(picture)))
        return false;
    decoded.picture.setColorSpace(QColorSpace(QColorSpace::SRgb));
    return true;
}

QImage::Format deep_format(const Layout& l)
{
    if (!has_alpha(l))
        return l.photometric == PHOTOMETRIC_RGB ? QImage::Format_RGBX64 : QImage::Format_Grayscale16;
    return l.alpha == EXTRASAMPLE_ASSOCALPHA ? QImage::Format_RGBA64_Premultiplied : QImage::Format_RGBA64;
}

// 16-bit RGB or grey, with or without alpha, kept at full depth (libtiff hands the samples over
// in this machine's byte order).
bool read_deep(TIFF* tiff, const Layout& l, const QByteArray&, DecodedPicture& decoded)
{
    constexpr int deep_bytes_per_pixel = 8;
    if (!fits_decode_limit(QSize(l.width, l.height), deep_bytes_per_pixel))
        return false;
    QImage deep(l.width, l.height, deep_format(l));
    if (deep.isNull())
        return false;
    const int colours = colour_samples(l);
    const bool alpha = has_alpha(l);
    const bool read = read_interleaved_rows(tiff, l.width, l.height, [&](int y, const unsigned char* bytes) {
        const auto* row = reinterpret_cast<const uint16_t*>(bytes);
        if (deep.format() == QImage::Format_Grayscale16) {
            for (int x = 0; x < l.width; ++x)
                reinterpret_cast<uint16_t*>(deep.scanLine(y))[x] = row[x * l.samples];
            return;
        }
        auto* out = reinterpret_cast<QRgba64*>(deep.scanLine(y));
        for (int x = 0; x < l.width; ++x) {
            const uint16_t* pixel = row + std::ptrdiff_t(x) * l.samples;
            const uint16_t a = alpha ? pixel[colours] : uint16_t(65535);
            out[x] = colours == 3 ? QRgba64::fromRgba64(pixel[0], pixel[1], pixel[2], a)
                                  : QRgba64::fromRgba64(pixel[0], pixel[0], pixel[0], a);
        }
    });
    return read && set_deep_picture(decoded, std::move(deep));
}

struct RgbaImageEnd {
    void operator()(TIFFRGBAImage* image) const { TIFFRGBAImageEnd(image); }
};

// Everything else libtiff's RGBA reader knows: 1 to 8 bits, palette, grey, YCbCr, CIE Lab,
// planes stored apart. It hands over associated alpha, packed as ABGR in a 32-bit word.
bool read_rgba(TIFF* tiff, const Layout& l, const QByteArray&, DecodedPicture& decoded)
{
    char message[1024] = {};
    TIFFRGBAImage image{};
    if (!TIFFRGBAImageOK(tiff, message) || !TIFFRGBAImageBegin(&image, tiff, 1, message))
        return false;
    const std::unique_ptr<TIFFRGBAImage, RgbaImageEnd> end(&image);
    image.req_orientation = ORIENTATION_TOPLEFT;
    image.orientation = ORIENTATION_TOPLEFT;  // the rows as stored; the orientation is applied after
    QImage picture(l.width, l.height, QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull() || picture.bytesPerLine() != qsizetype(l.width) * 4)
        return false;
    auto* words = reinterpret_cast<uint32_t*>(picture.bits());
    if (!TIFFRGBAImageGet(&image, words, uint32_t(l.width), uint32_t(l.height)))
        return false;
    const std::size_t count = std::size_t(l.width) * std::size_t(l.height);
    for (std::size_t i = 0; i < count; ++i)
        words[i] = qRgba(int(TIFFGetR(words[i])), int(TIFFGetG(words[i])), int(TIFFGetB(words[i])), int(TIFFGetA(words[i])));
    return set_picture(decoded, std::move(picture));
}

using PageReader = bool (*)(TIFF*, const Layout&, const QByteArray& icc, DecodedPicture&);

// The first row whose test the page passes reads it.
struct ReaderFor {
    bool (*takes)(const Layout&);
    PageReader read;
};
constexpr std::array<ReaderFor, 3> page_readers{{
    {is_cmyk, read_cmyk},
    {is_deep, read_deep},
    {[](const Layout&) { return true; }, read_rgba},
}};

bool read_page(TIFF* tiff, const Layout& layout, const QByteArray& icc, DecodedPicture& decoded)
{
    for (const ReaderFor& reader : page_readers) {
        if (reader.takes(layout))
            return reader.read(tiff, layout, icc, decoded);
    }
    return false;
}

}  // namespace

bool is_tiff_file(QByteArrayView bytes)
{
    static constexpr std::array<QByteArrayView, 4> headers{QByteArrayView("II*\0", 4), QByteArrayView("MM\0*", 4),
                                                           QByteArrayView("II+\0", 4), QByteArrayView("MM\0+", 4)};
    return std::any_of(headers.begin(), headers.end(), [&](QByteArrayView header) { return bytes.startsWith(header); });
}

std::optional<DecodedPicture> decode_tiff(const QByteArray& bytes)
{
    MemoryFile file{bytes};
    const Tiff tiff = open_tiff(file);
    if (!tiff)
        return std::nullopt;
    const Layout layout = layout_of(tiff.get());
    if (layout.width <= 0 || layout.height <= 0 || !fits_decode_limit(QSize(layout.width, layout.height)))
        return std::nullopt;
    const QByteArray icc = tag_bytes(tiff.get(), TIFFTAG_ICCPROFILE);
    DecodedPicture decoded;
    if (!read_page(tiff.get(), layout, icc, decoded) || !turn_decoded_upright(decoded, layout.orientation))
        return std::nullopt;
    if (!is_cmyk(layout))
        attach_rgb_profile(decoded, icc);
    decoded.extras.metadata.xmp = tag_bytes(tiff.get(), TIFFTAG_XMLPACKET);
    decoded.extras.metadata.exif = exif_block_of_tiff(bytes);
    decoded.extras.page_count = std::max(int(TIFFNumberOfDirectories(tiff.get())), 1);
    decoded.incomplete = file.pixels_lost;
    return decoded;
}
