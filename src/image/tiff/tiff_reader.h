#pragma once
// Decoding the first page of a TIFF file from memory with libtiff: the picture turned upright by
// its orientation tag, CMYK turned into sRGB through its own profile, 16-bit RGB and grey kept at
// full depth too, with its ICC profile, XMP and EXIF. Nothing when the page cannot be read whole
// or is over the decode limit.

#include "image/picture_loader.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// Whether the bytes start with a TIFF or BigTIFF header, in either byte order.
bool is_tiff_file(QByteArrayView bytes);

std::optional<DecodedPicture> decode_tiff(const QByteArray& bytes);
