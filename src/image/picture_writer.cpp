#include "image/picture_writer.h"

#include "image/formats.h"

#include <QSaveFile>

QByteArray encode_file(const QImage& picture, ImageFormat format, const FileSettings& settings)
{
    const FormatDescriptor* written = format_named(format);
    if (picture.isNull() || written == nullptr || written->encode == nullptr)
        return {};
    return written->encode(picture, settings);
}

bool write_atomically(const QString& path, const QByteArray& bytes)
{
    // An uncommitted QSaveFile removes its temporary file when it goes out of scope. Unbuffered,
    // because a buffered file writes small pictures only while committing, and Qt's commit then
    // misses a failure such as a full disk and renames the empty temporary file over path.
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && file.write(bytes) == bytes.size()
        && file.commit();
}
