#include "image/picture_loader.h"

#include "image/bmp/bmp16_reader.h"
#include "image/ico/ico_reader.h"
#include "image/gif/gif_reader.h"
#include "image/jpeg/jpeg_reader.h"
#include "image/png/png_metadata.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImageReader>

#include <array>
#include <string_view>

namespace {

constexpr qint64 stored_bytes_per_pixel = 4;

// Qt's reader allocation limit is process-wide, so it is set once, as the program starts, rather
// than on every decode (which would also race with decodes on other threads).
[[maybe_unused]] const bool qt_allocation_limit_set = [] {
    QImageReader::setAllocationLimit(static_cast<int>(decoded_picture_limit >> 20));
    return true;
}();

bool fully_opaque(const QImage& picture)
{
    for (int y = 0; y < picture.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            if (qAlpha(row[x]) != 255)
                return false;
        }
    }
    return true;
}

// Converts in place where Qt can (same depth), so at most one extra copy exists for a moment.
void normalise(QImage& picture)
{
    const bool has_alpha = picture.hasAlphaChannel();
    picture.convertTo(has_alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // An alpha channel nobody uses would only cost compositing and 32-bit BMPs later.
    if (has_alpha && fully_opaque(picture))
        picture.convertTo(QImage::Format_RGB32);
}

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
    normalise(decoded.picture);
    if (decoded.picture.isNull())
        return std::nullopt;
    if (decoded.extras.deep.format() == QImage::Format_RGBA64 && !decoded.picture.hasAlphaChannel())
        decoded.extras.deep.convertTo(QImage::Format_RGBX64);  // an alpha channel nobody uses
    decoded.icc = decoded.picture.colorSpace().iccProfile();
    return decoded;
}

std::optional<DecodedPicture> decoded_from(QImage picture, SourceExtras extras = {})
{
    normalise(picture);
    if (picture.isNull())
        return std::nullopt;
    DecodedPicture decoded;
    decoded.picture = std::move(picture);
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

// The formats with a decoder of their own (PNG: Qt's, with the metadata added), by the bytes their
// files start with; any other file goes to Qt's readers.
struct DecoderByMagic {
    std::string_view magic;
    Decoder decode;
};
constexpr std::array<DecoderByMagic, 5> own_decoders{{
    {"\xFF\xD8\xFF", decode_jpeg},
    {"\x89PNG\r\n\x1A\n", decode_png},
    {"GIF8", decode_gif_source},
    {{"\0\0\1\0", 4}, decode_icon},
    {"BM", decode_bmp},
}};

Decoder decoder_for(const QByteArray& bytes)
{
    for (const DecoderByMagic& entry : own_decoders) {
        if (bytes.startsWith(QByteArrayView(entry.magic.data(), qsizetype(entry.magic.size()))))
            return entry.decode;
    }
    return decode_with_qt;
}

}  // namespace

bool fits_decode_limit(QSize size)
{
    return qint64{size.width()} * size.height() * stored_bytes_per_pixel <= decoded_picture_limit;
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
