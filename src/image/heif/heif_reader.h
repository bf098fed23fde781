#pragma once
// Decoding HEIC/HEIF and AVIF files from memory with libheif: the primary picture, turned upright
// by the file's own rotation and mirror properties, its ICC profile (or an RGB profile made from
// its colour description), EXIF and XMP. A picture deeper than 8 bits is kept at 16 bits too.
// Nothing when the bytes do not decode or the picture is over the decode limit.

#include "image/core/decoded_picture.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// Whether the bytes start with an ftyp box whose brands name a HEIF or AVIF picture.
bool is_heif_file(QByteArrayView bytes);

std::optional<DecodedPicture> decode_heif(const QByteArray& bytes);

// Whether the libheif in use can decode HEVC (HEIC) and AV1 (AVIF) pictures.
bool heif_decodes_hevc();
bool heif_decodes_av1();
