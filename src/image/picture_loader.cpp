#include "image/picture_loader.h"

#include "image/bmp/bmp16_reader.h"
#include "image/bmp/bmp_extent.h"
#include "image/core/reader_common.h"
#include "image/gif/gif_reader.h"
#include "image/heif/heif_reader.h"
#include "image/ico/ico_reader.h"
#include "image/jpeg/jpeg_reader.h"
#include "image/png/png_metadata.h"
#include "image/tiff/tiff_reader.h"
#include "image/webp/webp_reader.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImageReader>

#include <algorithm>
#include <array>
#include <string_view>

namespace {

// Qt's reader allocation limit is process-wide, so it is set once, as the program starts, rather
// than on every decode (which would also race with decodes on other threads).
[[maybe_unused]] const bool qt_allocation_limit_set = [] {
    QImageReader::setAllocationLimit(static_cast<int>(decoded_picture_limit >> 20));
    return true;
}();

// Qt's reader over bytes in memory, which may lie about their format in the file's name.
struct QtReader {
    QBuffer device;
    QImageReader reader;

    explicit QtReader(const QByteArray& bytes)
    {
        device.setData(bytes);
        device.open(QIODevice::ReadOnly);
        reader.setDevice(&device);
        reader.setDecideFormatFromContent(true);  // extensions lie, or are missing
        reader.setAutoTransform(true);
    }
};

// Which pictures that Qt's reader read only in part are kept: PNG's reader reports an error but
// keeps the rows it read before the data ended or failed its checksum; BMP's reader reports
// success for a file cut short, which the header tells. Other formats' part is refused.
struct PartialRule {
    bool keep_after_error{false};
    bool (*cut_short)(const QByteArray& bytes){nullptr};
};

// Qt's reader leaves the part of a picture it did not read as the memory held it. So the picture
// is cleared and read again: Qt fills a picture of the size and format it reads in place, and the
// part the file lacks stays black or transparent (colour 0 of a palette). False when Qt did not
// fill it in place.
bool read_again_into_cleared(const QByteArray& bytes, QImage& picture)
{
    picture.fill(Qt::transparent);
    const uchar* cleared = picture.constBits();
    QtReader qt(bytes);
    qt.reader.read(&picture);  // fails again where the first read failed
    return !picture.isNull() && picture.constBits() == cleared;
}

struct QtRead {
    QImage picture;
    bool incomplete{false};
};

std::optional<QtRead> read_with_qt(const QByteArray& bytes, const PartialRule& rule)
{
    QtReader qt(bytes);
    // Refuse before decoding where the header tells the size; the allocation limit covers the rest.
    const QSize size = qt.reader.size();
    if (size.isValid() && !fits_decode_limit(size))
        return std::nullopt;
    QtRead read;
    const bool whole = qt.reader.read(&read.picture);
    if (read.picture.isNull() || (!whole && !rule.keep_after_error) || !fits_decode_limit(read.picture.size()))
        return std::nullopt;
    read.incomplete = !whole || (rule.cut_short != nullptr && rule.cut_short(bytes));
    if (read.incomplete && !read_again_into_cleared(bytes, read.picture))
        return std::nullopt;
    return read;
}

// Any format Qt reads, recognised by Qt from the contents; a part read is kept as rule says.
std::optional<DecodedPicture> decode_with_qt(const QByteArray& bytes, const PartialRule& rule)
{
    std::optional<QtRead> read = read_with_qt(bytes, rule);
    if (!read)
        return std::nullopt;
    DecodedPicture decoded;
    decoded.incomplete = read->incomplete;
    QImage picture = std::move(read->picture);
    read.reset();
    // A 16-bit picture is kept as read, for saves at full depth; the 8-bit one is converted from it.
    const bool set = is_deep_picture(picture) ? set_deep_picture(decoded, std::move(picture))
                                              : set_picture(decoded, std::move(picture));
    if (!set)
        return std::nullopt;
    decoded.icc = decoded.picture.colorSpace().iccProfile();
    return decoded;
}

std::optional<DecodedPicture> decode_with_qt(const QByteArray& bytes)
{
    return decode_with_qt(bytes, PartialRule{});
}

std::optional<DecodedPicture> decoded_from(QImage picture, SourceExtras extras = {}, bool incomplete = false)
{
    DecodedPicture decoded;
    if (!set_picture(decoded, std::move(picture)))
        return std::nullopt;
    decoded.extras = std::move(extras);
    decoded.incomplete = incomplete;
    return decoded;
}

// The largest entry is the picture; every entry is kept for saves as ICO.
std::optional<DecodedPicture> decode_icon(const QByteArray& bytes)
{
    IconEntries icon = read_icon_entries(bytes);
    if (icon.entries.empty())
        return std::nullopt;
    const QImage largest = icon.entries[largest_icon_entry(icon.entries)].picture;
    SourceExtras extras;
    for (IconEntry& entry : icon.entries)
        extras.icon_entries.push_back(std::move(entry.picture));
    return decoded_from(largest, std::move(extras), icon.incomplete);
}

// Qt widens 16-bit channels by a shift only, so those are decoded here; Qt reads the others.
// Both keep the rows of a file cut short.
std::optional<DecodedPicture> decode_bmp(const QByteArray& bytes)
{
    if (!is_16_bit_bmp(bytes))
        return decode_with_qt(bytes, PartialRule{.cut_short = bmp_pixels_cut_short});
    std::optional<QImage> picture = decode_16_bit_bmp(bytes);
    return picture ? decoded_from(std::move(*picture), {}, bmp_pixels_cut_short(bytes)) : std::nullopt;
}

// All of a GIF's frames count against the decode limit, as one picture would; the first frame
// composed on the screen is the picture, and every frame is kept for saves as GIF.
std::optional<DecodedPicture> decode_gif_source(const QByteArray& bytes)
{
    std::optional<DecodedGif> gif = decode_gif(bytes, decoded_picture_limit);
    if (!gif)
        return std::nullopt;
    DecodedPicture decoded;
    decoded.picture = std::move(gif->first);
    decoded.extras.frame_count = std::max(int(gif->animation.frames.size()), 1);
    decoded.extras.animation = std::move(gif->animation);
    decoded.incomplete = gif->incomplete;
    return decoded;
}

// Qt reads the pixels, the ICC profile and the text chunks; the metadata is added from the file.
// The rows read before the pixel data ended or failed its checksum are kept, and so is a picture
// whose file ends before its end chunk, which may have held more text or EXIF.
std::optional<DecodedPicture> decode_png(const QByteArray& bytes)
{
    std::optional<DecodedPicture> decoded = decode_with_qt(bytes, PartialRule{.keep_after_error = true});
    if (decoded && !add_png_metadata(bytes, *decoded))
        return std::nullopt;
    return decoded;
}

using Decoder = std::optional<DecodedPicture> (*)(const QByteArray&);

// The formats with a decoder of their own, recognised by the bytes their files start with: a
// magic string at an offset, and where that is not enough, a closer look at the contents (WebP
// is one of several RIFF forms, an ftyp box names brands of many kinds). PNG is read by Qt, with
// its metadata added. Any other file goes to Qt's readers.
struct DecoderByContents {
    qsizetype offset;
    std::string_view magic;
    bool (*closer_look)(QByteArrayView bytes);  // null when the magic is enough
    Decoder decode;
};
constexpr std::array<DecoderByContents, 8> own_decoders{{
    {0, "\xFF\xD8\xFF", nullptr, decode_jpeg},
    {0, "\x89PNG\r\n\x1A\n", nullptr, decode_png},
    {0, "GIF8", nullptr, decode_gif_source},
    {0, {"\0\0\1\0", 4}, nullptr, decode_icon},
    {0, "BM", nullptr, decode_bmp},
    {0, "RIFF", is_webp_file, decode_webp},
    {0, "", is_tiff_file, decode_tiff},
    {4, "ftyp", is_heif_file, decode_heif},
}};

bool recognises(const DecoderByContents& entry, const QByteArray& bytes)
{
    const QByteArrayView magic(entry.magic.data(), qsizetype(entry.magic.size()));
    if (bytes.size() < entry.offset + magic.size() || QByteArrayView(bytes).sliced(entry.offset, magic.size()) != magic)
        return false;
    return entry.closer_look == nullptr || entry.closer_look(bytes);
}

Decoder decoder_for(const QByteArray& bytes)
{
    for (const DecoderByContents& entry : own_decoders) {
        if (recognises(entry, bytes))
            return entry.decode;
    }
    return decode_with_qt;
}

}  // namespace

std::optional<DecodedPicture> decode_picture_file(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Mapped where the system lets us, so that reading costs no copy; the bytes are valid while
    // the file stays open.
    const qint64 size = file.size();
    if (const uchar* mapped = size > 0 ? file.map(0, size) : nullptr)
        return decode_picture_bytes(QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), size));
    return decode_picture_bytes(file.readAll());
}

std::optional<DecodedPicture> decode_picture_bytes(const QByteArray& bytes)
{
    return decoder_for(bytes)(bytes);
}
