#include "image/picture_writer.h"

#include "image/bmp/bmp_writer.h"
#include "image/downscale.h"
#include "image/gif/gif_writer.h"
#include "image/ico/ico_writer.h"
#include "image/jpeg/jpeg_codec.h"
#include "image/png/png_writer.h"

#include <QSaveFile>

#include <array>

namespace {

using FileEncoder = QByteArray (*)(const QImage&, const FileSettings&);

QByteArray encode_bmp(const QImage& picture, const FileSettings&)
{
    // Qt writes 24 bits, which is right for an opaque picture but would drop alpha.
    return picture.hasAlphaChannel() ? encode_bmp_with_alpha(picture) : encode_with_qt(picture, "bmp");
}

// A GIF source keeps all its frames; any other picture is written as one frame.
QByteArray encode_gif_file(const QImage& picture, const FileSettings& settings)
{
    if (settings.source != nullptr && settings.source->animation && !settings.source->animation->frames.empty())
        return encode_gif_animation(*settings.source->animation, settings.ratio);
    return encode_gif(picture);
}

QByteArray encode_jpeg_file(const QImage& picture, const FileSettings& settings)
{
    JpegOptions options;
    options.quality = settings.quality;
    options.icc = settings.icc;
    return encode_jpeg(picture, options);
}

QByteArray encode_png(const QImage& picture, const FileSettings& settings)
{
    if (settings.source != nullptr && !settings.source->deep.isNull())
        return encode_png_file(downscale_deep(settings.source->deep, settings.ratio));
    return encode_png_file(picture);
}

// An icon source keeps every entry; any other picture gets the usual sizes made from it.
QByteArray encode_ico(const QImage& picture, const FileSettings& settings)
{
    if (settings.source == nullptr || settings.source->icon_entries.empty())
        return encode_icon(icon_entries_for(picture));
    std::vector<QImage> entries;
    for (const QImage& entry : settings.source->icon_entries)
        entries.push_back(downscale(entry, settings.ratio));
    return encode_icon(entries);
}

// Indexed by the ImageFormat code.
constexpr std::array<FileEncoder, 6> encoders{
    nullptr, encode_bmp, encode_gif_file, encode_jpeg_file, encode_png, encode_ico};

}  // namespace

QByteArray encode_file(const QImage& picture, ImageFormat format, const FileSettings& settings)
{
    const auto code = static_cast<std::size_t>(format);
    if (picture.isNull() || code >= encoders.size() || encoders[code] == nullptr)
        return {};
    return encoders[code](picture, settings);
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
