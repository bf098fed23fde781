#include "image/tiff/tiff_reader.h"

#include "image/core/jpeg_warnings.h"
#include "image/core/reader_common.h"
#include "image/tiff/tiff_exif.h"
#include "image/tiff/tiff_layout.h"
#include "image/tiff/tiff_sample_reader.h"

#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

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

QByteArray tag_bytes(TIFF* tiff, uint32_t tag)
{
    uint32_t count = 0;
    const void* data = nullptr;
    if (!TIFFGetField(tiff, tag, &count, &data) || data == nullptr)
        return {};
    return QByteArray(static_cast<const char*>(data), qsizetype(count));
}

struct RgbaImageEnd {
    void operator()(TIFFRGBAImage* image) const { TIFFRGBAImageEnd(image); }
};

// Everything else libtiff's RGBA reader knows: palette, YCbCr (JPEG-compressed pages among them),
// CIE Lab. It hands over associated alpha, packed as ABGR in a 32-bit word; for grey with
// unassociated alpha it would not, but grey is read from its samples.
bool read_rgba(TIFF* tiff, const TiffLayout& l, const QByteArray&, DecodedPicture& decoded)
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

using PageReader = bool (*)(TIFF*, const TiffLayout&, const QByteArray& icc, DecodedPicture&);

// The first row whose test the page passes reads it.
struct ReaderFor {
    bool (*takes)(const TiffLayout&);
    PageReader read;
};
constexpr std::array<ReaderFor, 2> page_readers{{
    {is_sample_page, read_sample_page},
    {[](const TiffLayout&) { return true; }, read_rgba},
}};

bool read_page(TIFF* tiff, const TiffLayout& layout, const QByteArray& icc, DecodedPicture& decoded)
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
    const TiffLayout layout = layout_of(tiff.get());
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
