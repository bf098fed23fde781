#pragma once
// Decoding a picture file of any supported format, recognised from its first bytes by the list of
// formats (formats.h); Qt's readers take any other file. The file is read once. Returns the
// picture in the one format the encoders read in place (Format_RGB32, or Format_ARGB32 when some
// pixel is not opaque) turned upright by the orientation its format honours (EXIF for JPEG, the
// Orientation tag for TIFF, irot and imir for HEIF and AVIF, none for WebP), with what the source
// held beyond it; nothing when the file cannot be decoded or would take more than
// decoded_picture_limit bytes.

#include "image/core/decoded_picture.h"

#include <QByteArray>
#include <QString>

#include <optional>

std::optional<DecodedPicture> decode_picture_file(const QString& path);

// The same for a file already in memory.
std::optional<DecodedPicture> decode_picture_bytes(const QByteArray& bytes);
