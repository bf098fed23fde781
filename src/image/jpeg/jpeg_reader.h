#pragma once
// Decoding a JPEG file from memory with libjpeg-turbo, in one pass over its bytes: the pixels
// (turned upright by the EXIF orientation; CMYK and YCCK turned into sRGB), the ICC profile,
// the quality estimated from the quantization tables, and what the file held beyond its pixels
// (JpegSource). Nothing when the bytes do not decode or the picture is over the decode limit;
// marked incomplete when libjpeg filled in data the file lacked or scans were lost.

#include "image/core/decoded_picture.h"

#include <QByteArray>

#include <optional>

std::optional<DecodedPicture> decode_jpeg(const QByteArray& bytes);
