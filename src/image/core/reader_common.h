#pragma once
// What the readers of several formats share once their codec has decoded the pixels: the picture
// brought to the loader's one format, a deep source kept at full depth beside its 8-bit copy, both
// turned upright, the ICC profile attached, and alpha bytes left unused told apart.

#include "image/core/decoded_picture.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>

#include <optional>

// A decoded picture of an 8-bit picture of any format (brought to the loader's format as by
// set_picture below), with what the source held beyond it; nothing when memory ran out.
std::optional<DecodedPicture> decoded_from(QImage picture, SourceExtras extras = {}, bool incomplete = false);

// Sets decoded.picture from an 8-bit picture of any format, brought to Format_RGB32, or
// Format_ARGB32 when some pixel is not opaque (in place where Qt can); false when memory ran out.
bool set_picture(DecodedPicture& decoded, QImage picture);

// Keeps a 16-bit picture (Format_RGBA64, Format_RGBX64 or Format_Grayscale16) as extras.deep, for
// saves at full depth, and its 8-bit copy as the picture; an alpha channel that every pixel fills
// is dropped from both. False when memory ran out.
bool set_deep_picture(DecodedPicture& decoded, QImage deep);

// Turns the picture, and its 16-bit copy where there is one, upright by an EXIF or TIFF
// orientation (1..8); false when memory ran out.
bool turn_decoded_upright(DecodedPicture& decoded, int orientation);

// Attaches an RGB profile to the picture and keeps it for output; any other profile (grey, CMYK,
// broken) is left out, since the picture handed on is RGB.
void attach_rgb_profile(DecodedPicture& decoded, const QByteArray& icc);

// Whether every pixel's alpha is 0: BMP and icon data that leave the alpha bytes unused.
bool every_alpha_zero(const QImage& picture);
