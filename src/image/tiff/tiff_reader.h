#pragma once
// Decoding the first page of a TIFF file from memory with libtiff: the picture turned upright by
// its orientation tag, grey, RGB and CMYK from samples of any kind (see tiff_sample_reader.h),
// CMYK turned into sRGB through its own profile, grey and RGB of more than 8 bits kept at 16 bits
// too, with its ICC profile, XMP and EXIF. Nothing when the page cannot be read whole or is over
// the decode limit; marked incomplete when JPEG-compressed data decoded with gaps.

#include "image/core/decoded_picture.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// Whether the bytes start with a TIFF or BigTIFF header, in either byte order.
bool is_tiff_file(QByteArrayView bytes);

std::optional<DecodedPicture> decode_tiff(const QByteArray& bytes);
