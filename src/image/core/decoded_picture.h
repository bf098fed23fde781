#pragma once
// What a reader hands the loader: the picture in the one format the encoders read in place
// (Format_RGB32, or Format_ARGB32 when some pixel is not opaque), turned upright by the
// orientation its format honours, with what the source held beyond it. The decode limit that
// every reader checks before it allocates is here too.

#include "image/core/jpeg_source.h"
#include "image/core/source_extras.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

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

// Whether a picture of this size, at 4 bytes a pixel (8 for a 16-bit copy), stays within
// decoded_picture_limit.
inline bool fits_decode_limit(QSize size, int bytes_per_pixel = 4)
{
    return qint64{size.width()} * size.height() * bytes_per_pixel <= decoded_picture_limit;
}
