#pragma once
// Decoding a picture file of any supported format, recognised from its first bytes. The file is
// read once. Returns the picture in the one format the encoders read in place (Format_RGB32, or
// Format_ARGB32 when some pixel is not opaque) turned upright by the orientation its format
// honours (EXIF for JPEG, the Orientation tag for TIFF, irot and imir for HEIF and AVIF, none for
// WebP), with what the source held beyond it; nothing when the file cannot be decoded or would
// take more than decoded_picture_limit bytes.

#include "image/jpeg/jpeg_source.h"
#include "image/source_extras.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

constexpr qint64 decoded_picture_limit = qint64{1} << 30;

struct DecodedPicture {
    QImage picture;    // carries the source's colour space
    QByteArray icc;    // the source's ICC profile; empty when it has none
    int quality{100};  // estimated from the tables for a JPEG source, else 100
    SourceExtras extras;
    std::optional<JpegSource> jpeg;  // for a JPEG source
    // Only part of the file could be read (cut short, corrupt data, a broken directory): the
    // picture holds what was read, the rest as the decoder left it.
    bool incomplete{false};
};

std::optional<DecodedPicture> decode_picture_file(const QString& path);

// The same for a file already in memory.
std::optional<DecodedPicture> decode_picture_bytes(const QByteArray& bytes);

// Whether a picture of this size, at 4 bytes a pixel (8 for a 16-bit copy), stays within
// decoded_picture_limit.
bool fits_decode_limit(QSize size, int bytes_per_pixel = 4);
