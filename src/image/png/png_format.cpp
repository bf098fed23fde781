#include "image/png/png_format.h"

#include "image/core/qt_codec.h"
#include "image/pixels/downscale.h"
#include "image/png/png_metadata.h"
#include "image/png/png_writer.h"

#include <QColorSpace>

namespace {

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

// The source's profile; for a picture whose source had none, the colour space Qt gave it (a PNG's
// gamma and chromaticities, or sRGB after a CMYK conversion), as Qt's writers embedded it.
QByteArray profile_for(const QImage& picture, const FileSettings& settings)
{
    const QByteArray& icc = settings.metadata_or_none().icc;
    return icc.isEmpty() && picture.colorSpace().isValid() ? picture.colorSpace().iccProfile() : icc;
}

// The text chunks a PNG source held come back with it, and its colours as it described them;
// the picture keeps the texts at ratio 1.
PngMetadata png_metadata(const QImage& picture, const FileSettings& settings)
{
    const OutputMetadata& metadata = settings.metadata_or_none();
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

}  // namespace

constinit const FormatDescriptor png_format{
    .name = "PNG",
    .magic = "\x89PNG\r\n\x1A\n",
    .decode = decode_png,
    .encode = encode_png,
    .extensions = {"png"},
    .title_name = "PNG",
};
