#pragma once
// Decoding a WebP file from memory with libwebp: still or animated, the first frame on the canvas
// (the canvas size is checked against the decode limit before anything is allocated), with the
// file's ICC profile, EXIF and XMP. A file cut short gives its first frame when that arrived whole.
// Nothing when the bytes do not decode.

#include "image/picture_loader.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// Whether the bytes start like a WebP file: a RIFF container of the WEBP form.
bool is_webp_file(QByteArrayView bytes);

std::optional<DecodedPicture> decode_webp(const QByteArray& bytes);
