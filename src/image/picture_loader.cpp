#include "image/picture_loader.h"

#include "image/bmp/bmp16_reader.h"
#include "image/gif/gif_reader.h"
#include "image/heif/heif_reader.h"
#include "image/ico/ico_reader.h"
#include "image/jpeg/jpeg_reader.h"
#include "image/png/png_metadata.h"
#include "image/reader_common.h"
#include "image/tiff/tiff_reader.h"
#include "image/webp/webp_reader.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImageReader>

#include <array>
#include <string_view>

namespace {

// Qt's reader allocation limit is process-wide, so it is set once, as the program starts, rather
// than on every decode (which would also race with decodes on other threads).
[[maybe_unused]] const bool qt_allocation_limit_set = [] {
    QImageReader::setAllocationLimit(static_cast<int>(decoded_picture_limit >> 20));
    return true;
}();

std::optional<QImage> read_with_qt(const QByteArray& bytes)
{
    QBuffer device;
    device.setData(bytes);
    device.open(QIODevice::ReadOnly);
    QImageReader reader(&device);
    reader.setDecideFormatFromContent(true);  // extensions lie, or are missing
    reader.setAutoTransform(true);
    // Refuse before decoding where the header tells the size; the allocation limit covers the rest.
    const QSize size = reader.size();
    if (size.isValid() && !fits_decode_limit(size))
        return std::nullopt;
    QImage picture;
    if (!reader.read(&picture) || !fits_decode_limit(picture.size()))
        return std::nullopt;
    return picture;
}

bool is_deep(const QImage& picture)
{
    return picture.format() == QImage::Format_RGBA64 || picture.format() == QImage::Format_RGBX64
        || picture.format() == QImage::Format_Grayscale16;
}

// Any format Qt reads, recognised by Qt from the contents.
std::optional<DecodedPicture> decode_with_qt(const QByteArray& bytes)
{
    std::optional<QImage> picture = read_with_qt(bytes);
    if (!picture)
        return std::nullopt;
    DecodedPicture decoded;
    // A 16-bit picture is kept as read, for saves at full depth; the 8-bit one is converted from it.
    if (is_deep(*picture))
        decoded.extras.deep = *picture;
    decoded.picture = std::move(*picture);
    picture.reset();
    if (!normalise_picture(decoded.picture))
        return std::nullopt;
    if (decoded.extras.deep.format() == QImage::Format_RGBA64 && !decoded.picture.hasAlphaChannel())
        decoded.extras.deep.convertTo(QImage::Format_RGBX64);  // an alpha channel nobody uses
    decoded.icc = decoded.picture.colorSpace().iccProfile();
    return decoded;
}

std::optional<DecodedPicture> decoded_from(QImage picture, SourceExtras extras = {})
{
    DecodedPicture decoded;
    if (!set_picture(decoded, std::move(picture)))
        return std::nullopt;
    decoded.extras = std::move(extras);
    return decoded;
}

// The largest entry is the picture; every entry is kept for saves as ICO.
std::optional<DecodedPicture> decode_icon(const QByteArray& bytes)
{
    std::vector<IconEntry> entries = read_icon_entries(bytes);
    if (entries.empty())
        return std::nullopt;
    const QImage largest = entries[largest_icon_entry(entries)].picture;
    SourceExtras extras;
    for (IconEntry& entry : entries)
        extras.icon_entries.push_back(std::move(entry.picture));
    return decoded_from(largest, std::move(extras));
}

// Qt widens 16-bit channels by a shift only, so those are decoded here; Qt reads the others.
std::optional<DecodedPicture> decode_bmp(const QByteArray& bytes)
{
    if (!is_16_bit_bmp(bytes))
        return decode_with_qt(bytes);
    std::optional<QImage> picture = decode_16_bit_bmp(bytes);
    return picture ? decoded_from(std::move(*picture)) : std::nullopt;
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
    decoded.extras.animation = std::move(gif->animation);
    return decoded;
}

// Qt reads the pixels, the ICC profile and the text chunks; the metadata is added from the file.
std::optional<DecodedPicture> decode_png(const QByteArray& bytes)
{
    std::optional<DecodedPicture> decoded = decode_with_qt(bytes);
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

bool fits_decode_limit(QSize size, int bytes_per_pixel)
{
    return qint64{size.width()} * size.height() * bytes_per_pixel <= decoded_picture_limit;
}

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
