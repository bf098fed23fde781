#include "image/picture_writer.h"

#include "image/bmp/bmp_writer.h"
#include "image/gif/gif_writer.h"
#include "image/ico/ico_writer.h"
#include "image/jpeg/jpeg_codec.h"
#include "image/pixels/downscale.h"
#include "image/png/png_writer.h"
#include "image/webp/webp_reader.h"

#include <QColorSpace>
#include <QSaveFile>

#include <array>

namespace {

using FileEncoder = QByteArray (*)(const QImage&, const FileSettings&);

const OutputMetadata no_metadata;

const OutputMetadata& metadata_of(const FileSettings& settings)
{
    return settings.metadata != nullptr ? *settings.metadata : no_metadata;
}

// The source's profile; for a picture whose source had none, the colour space Qt gave it (a PNG's
// gamma and chromaticities, or sRGB after a CMYK conversion), as Qt's writers embedded it.
QByteArray profile_for(const QImage& picture, const FileSettings& settings)
{
    const QByteArray& icc = metadata_of(settings).icc;
    return icc.isEmpty() && picture.colorSpace().isValid() ? picture.colorSpace().iccProfile() : icc;
}

QByteArray encode_bmp(const QImage& picture, const FileSettings& settings)
{
    // Qt writes 24 bits without a profile, which is right for an opaque picture whose source had
    // none; a picture with alpha or with the source's profile needs a V5 header.
    const QByteArray& icc = metadata_of(settings).icc;
    const bool rgb_profile = icc_colour_space(icc) == "RGB ";
    if (picture.hasAlphaChannel() || rgb_profile)
        return encode_bmp_v5(picture, rgb_profile ? icc : QByteArray());
    return encode_with_qt(picture, "bmp");
}

// A GIF source keeps all its frames, and so does another animated source whose frames were all
// read; any other picture is written as one frame.
QByteArray encode_gif_file(const QImage& picture, const FileSettings& settings)
{
    const SourceExtras* source = settings.source;
    if (source != nullptr && source->animation && !source->animation->frames.empty())
        return encode_gif_animation(*source->animation, settings.ratio);
    if (source != nullptr && !source->animated_webp.isEmpty()) {
        if (const std::optional<ComposedAnimation> frames = decode_webp_animation(source->animated_webp))
            return encode_gif_composed(*frames, settings.ratio);
    }
    return encode_gif(picture);
}

QByteArray encode_jpeg_file(const QImage& picture, const FileSettings& settings)
{
    return encode_jpeg(picture, jpeg_options_for(picture.size(), settings.quality, metadata_of(settings), settings.jpeg));
}

// The text chunks a PNG source held come back with it, and its colours as it described them;
// the picture keeps the texts at ratio 1.
PngMetadata png_metadata(const QImage& picture, const FileSettings& settings)
{
    const OutputMetadata& metadata = metadata_of(settings);
    const std::optional<PngColourChunks> chunks = settings.source != nullptr ? settings.source->png_colour : std::nullopt;
    PngMetadata png{chunks ? QByteArray() : profile_for(picture, settings), chunks, {}, metadata.xmp, {}};
    if (!metadata.exif.is_empty())
        png.exif = metadata.exif.for_size(picture.size());
    for (const QString& key : picture.textKeys())
        png.texts.append({key, picture.text(key)});
    return png;
}

QByteArray encode_png(const QImage& picture, const FileSettings& settings)
{
    const PngMetadata metadata = png_metadata(picture, settings);
    if (settings.source != nullptr && !settings.source->deep.isNull())
        return encode_png_file(downscale_deep(settings.source->deep, settings.ratio), metadata);
    return encode_png_file(picture, metadata);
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
