#include "image/picture_loader.h"

#include "image/core/qt_codec.h"
#include "image/formats.h"

#include <QFile>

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

// A format of the list decodes what it recognises; any other file goes to Qt's readers.
std::optional<DecodedPicture> decode_picture_bytes(const QByteArray& bytes)
{
    const FormatDescriptor* format = format_of_contents(bytes);
    return format != nullptr ? format->decode(bytes) : decode_with_qt(bytes);
}
