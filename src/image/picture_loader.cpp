#include "image/picture_loader.h"

#include "image/bmp16_reader.h"
#include "image/ico_reader.h"
#include "image/jpeg_quality.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImageReader>

namespace {

constexpr qint64 stored_bytes_per_pixel = 4;

bool fits_limit(QSize size)
{
    return qint64{size.width()} * size.height() * stored_bytes_per_pixel <= decoded_picture_limit;
}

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

std::optional<QImage> read_picture(QIODevice& device, QByteArray& format)
{
    QImageReader::setAllocationLimit(static_cast<int>(decoded_picture_limit >> 20));
    QImageReader reader(&device);
    reader.setDecideFormatFromContent(true);  // extensions lie, or are missing
    reader.setAutoTransform(true);
    // Refuse before decoding where the header tells the size; the allocation limit covers the rest.
    const QSize size = reader.size();
    if (size.isValid() && !fits_limit(size))
        return std::nullopt;
    // Asked before reading: afterwards the handler can no longer recognise its device.
    format = reader.format();
    QImage picture;
    if (!reader.read(&picture) || !fits_limit(picture.size()))
        return std::nullopt;
    return picture;
}

bool is_deep(const QImage& picture)
{
    return picture.format() == QImage::Format_RGBA64 || picture.format() == QImage::Format_RGBX64;
}

// Reads and normalises; format names the handler that decoded it ("jpeg", "png", ...).
std::optional<DecodedPicture> decode_picture(QIODevice& device, QByteArray& format)
{
    std::optional<QImage> picture = read_picture(device, format);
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
    if (!decoded.extras.deep.isNull() && !decoded.picture.hasAlphaChannel())
        decoded.extras.deep.convertTo(QImage::Format_RGBX64);  // an alpha channel nobody uses
    decoded.icc = decoded.picture.colorSpace().iccProfile();
    return decoded;
}

std::optional<DecodedPicture> decoded_from(QImage picture, SourceExtras extras = {})
{
    normalise(picture);
    if (picture.isNull())
        return std::nullopt;
    return DecodedPicture{picture, {}, 100, std::move(extras)};
}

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

std::optional<DecodedPicture> decode_bmp16(const QByteArray& bytes)
{
    std::optional<QImage> picture = decode_16_bit_bmp(bytes);
    return picture ? decoded_from(std::move(*picture)) : std::nullopt;
}

// Formats decoded here rather than by Qt, recognised by their first bytes (header_bytes suffice).
struct OwnDecoder {
    bool (*recognises)(const QByteArray&);
    std::optional<DecodedPicture> (*decode)(const QByteArray&);
};
constexpr qint64 header_bytes = 64;
constexpr OwnDecoder own_decoders[] = {{looks_like_ico, decode_icon}, {is_16_bit_bmp, decode_bmp16}};

const OwnDecoder* own_decoder_for(const QByteArray& header)
{
    for (const OwnDecoder& decoder : own_decoders) {
        if (decoder.recognises(header))
            return &decoder;
    }
    return nullptr;
}

}  // namespace

std::optional<DecodedPicture> decode_picture_file(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    if (const OwnDecoder* own = own_decoder_for(file.peek(header_bytes)))
        return own->decode(file.readAll());
    QByteArray format;
    std::optional<DecodedPicture> decoded = decode_picture(file, format);
    if (decoded && format == "jpeg")
        decoded->quality = estimate_jpeg_quality(path).value_or(100);
    return decoded;
}

std::optional<DecodedPicture> decode_picture_bytes(const QByteArray& bytes)
{
    if (const OwnDecoder* own = own_decoder_for(bytes.left(header_bytes)))
        return own->decode(bytes);
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QByteArray format;
    return decode_picture(buffer, format);
}
