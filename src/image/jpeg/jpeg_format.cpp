/*
 * Registers JPEG with the pipeline: its signature bytes, the reader, and an encoder driven by the
 * file settings.
 */
#include "image/jpeg/jpeg_format.h"

#include "image/jpeg/jpeg_codec.h"
#include "image/jpeg/jpeg_reader.h"

namespace {

QByteArray encode_jpeg_file(const QImage& picture, const FileSettings& settings)
{
    // The settings' quality, metadata and optional JPEG source become the encoder's options.
    return encode_jpeg(picture,
                       jpeg_options_for(picture.size(), settings.quality, settings.metadata_or_none(), settings.jpeg));
}

}  // namespace

constinit const FormatDescriptor jpeg_format{
    .name = "JPEG",
    .magic = "\xFF\xD8\xFF",
    .decode = decode_jpeg,
    .encode = encode_jpeg_file,
    .extensions = {"jpg", "jpeg"},
    .title_name = "",
};
