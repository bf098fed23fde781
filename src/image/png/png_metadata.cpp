#include "image/png/png_metadata.h"

#include "image/exif.h"
#include "image/png/png_writer.h"
#include "image/reader_common.h"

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

// The data of the file's first eXIf chunk whose checksum holds, as TIFF data; empty when none.
QByteArray png_exif_chunk(const QByteArray& bytes)
{
    if (!bytes.startsWith(png_signature))
        return {};
    // Only the chunks' headers are read on the way: the pixel data is not inflated a second time.
    qsizetype at = png_signature.size();
    while (at + chunk_header + chunk_checksum <= bytes.size()) {
        const qint64 length = big_endian_at(bytes, at);
        const QByteArrayView type(bytes.constData() + at + 4, 4);
        const qsizetype data_at = at + chunk_header;
        if (length > bytes.size() - data_at - chunk_checksum || type == "IEND")
            return {};
        if (type == "eXIf" && checksum_holds(bytes, at + 4, length))
            return exif_block_from(QByteArrayView(bytes).sliced(data_at, length));
        at = data_at + length + chunk_checksum;
    }
    return {};
}

}  // namespace

bool add_png_metadata(const QByteArray& bytes, DecodedPicture& decoded)
{
    SourceMetadata& metadata = decoded.extras.metadata;
    metadata.exif = png_exif_chunk(bytes);
    // Qt's reader hands over every text chunk, compressed or not, before or after the pixels.
    metadata.xmp = decoded.picture.text(QLatin1String(png_xmp_keyword)).toUtf8();
    if (metadata.xmp.isEmpty())
        metadata.xmp = raw_profile(decoded.picture.text(QLatin1String(png_raw_xmp_keyword)));
    return turn_decoded_upright(decoded, exif_orientation(metadata.exif));
}
