#include "image/png/png_metadata.h"

#include "image/core/reader_common.h"
#include "image/metadata/exif.h"
#include "image/png/png_writer.h"

#include <QtEndian>

#include <zlib.h>

namespace {

constexpr QByteArrayView png_signature("\x89PNG\r\n\x1a\n", 8);
constexpr qsizetype chunk_header = 8;  // the data's length, then the type
constexpr qsizetype chunk_checksum = 4;

quint32 big_endian_at(const QByteArray& bytes, qsizetype at)
{
    return qFromBigEndian<quint32>(bytes.constData() + at);
}

// The checksum covers the type and the data.
bool checksum_holds(const QByteArray& bytes, qsizetype type_at, qsizetype length)
{
    const auto* start = reinterpret_cast<const Bytef*>(bytes.constData() + type_at);
    const uLong sum = crc32(crc32(0, nullptr, 0), start, uInt(4 + length));
    return sum == big_endian_at(bytes, type_at + 4 + length);
}

// ImageMagick stores a profile as the text of a chunk "Raw profile type NAME": an empty line, the
// name, the length in bytes, then the bytes in hex over many lines.
QByteArray raw_profile(const QString& text)
{
    const QStringList lines = text.split(u'\n');
    bool ok = false;
    const qsizetype length = lines.size() > 3 ? lines[2].trimmed().toLongLong(&ok) : 0;
    if (!ok)
        return {};
    const QByteArray bytes = QByteArray::fromHex(lines.mid(3).join(QString()).toLatin1());
    return bytes.size() == length ? bytes : QByteArray();
}

// What the chunks beside the pixels hold that Qt's reader does not hand over as it came.
struct Chunks {
    QByteArray exif;  // the first eXIf chunk whose checksum holds, as TIFF data
    PngColourChunks colour;
    bool has_profile{false};  // an iCCP chunk
};

void take_colour_chunk(QByteArrayView type, QByteArrayView data, Chunks& chunks)
{
    const auto word = [&](int i) { return qFromBigEndian<quint32>(data.constData() + 4 * i); };
    if (type == "gAMA" && data.size() == 4)
        chunks.colour.gamma = word(0);
    else if (type == "cHRM" && data.size() == 32)
        chunks.colour.chromaticities = std::array<quint32, 8>{word(0), word(1), word(2), word(3),
                                                               word(4), word(5), word(6), word(7)};
    else if (type == "sRGB" && data.size() == 1)
        chunks.colour.srgb_intent = quint8(data[0]);
    else if (type == "iCCP")
        chunks.has_profile = true;
}

Chunks chunks_of(const QByteArray& bytes)
{
    Chunks chunks;
    if (!bytes.startsWith(png_signature))
        return chunks;
    // Only the chunks' headers are read on the way: the pixel data is not inflated a second time.
    // The colour chunks count before the pixel data only, as the format places them.
    bool before_pixels = true;
    qsizetype at = png_signature.size();
    while (at + chunk_header + chunk_checksum <= bytes.size()) {
        const qint64 length = big_endian_at(bytes, at);
        const QByteArrayView type(bytes.constData() + at + 4, 4);
        const qsizetype data_at = at + chunk_header;
        if (length > bytes.size() - data_at - chunk_checksum || type == "IEND")
            break;
        const bool sound = checksum_holds(bytes, at + 4, length);
        const QByteArrayView data(bytes.constData() + data_at, length);
        before_pixels = before_pixels && type != "IDAT";
        if (type == "eXIf" && sound && chunks.exif.isEmpty())
            chunks.exif = exif_block_from(data);
        else if (before_pixels && sound)
            take_colour_chunk(type, data, chunks);
        at = data_at + length + chunk_checksum;
    }
    return chunks;
}

}  // namespace

bool add_png_metadata(const QByteArray& bytes, DecodedPicture& decoded)
{
    SourceMetadata& metadata = decoded.extras.metadata;
    const Chunks chunks = chunks_of(bytes);
    metadata.exif = chunks.exif;
    const PngColourChunks& colour = chunks.colour;
    if (!chunks.has_profile && (colour.gamma || colour.chromaticities || colour.srgb_intent))
        decoded.extras.png_colour = colour;
    // Qt's reader hands over every text chunk, compressed or not, before or after the pixels.
    metadata.xmp = decoded.picture.text(QLatin1String(png_xmp_keyword)).toUtf8();
    if (metadata.xmp.isEmpty())
        metadata.xmp = raw_profile(decoded.picture.text(QLatin1String(png_raw_xmp_keyword)));
    return turn_decoded_upright(decoded, exif_orientation(metadata.exif));
}
