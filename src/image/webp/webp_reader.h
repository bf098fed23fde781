#pragma once
// Decoding a WebP file from memory with libwebp: still or animated, the first frame on the canvas
// (the canvas size is checked against the decode limit before anything is allocated), with the
// file's ICC profile, EXIF and XMP, and the frame count. A whole animated file whose frames all
// fit the decode limit is kept as it came, for GIF output, which decodes every frame then. A file
// cut short gives its first frame when that arrived whole, marked incomplete. Nothing when the
// bytes do not decode.

#include "image/core/animation.h"
#include "image/core/decoded_picture.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// Whether the bytes start like a WebP file: a RIFF container of the WEBP form.
bool is_webp_file(QByteArrayView bytes);

std::optional<DecodedPicture> decode_webp(const QByteArray& bytes);

// Every frame of a whole animated file, composed on the canvas by libwebp's animation decoder
// (blending and disposal applied), with its duration; nothing for a still or broken file, or one
// whose frames do not all fit the decode limit.
std::optional<ComposedAnimation> decode_webp_animation(const QByteArray& bytes);
