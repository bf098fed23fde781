#pragma once
// What every written file carries of its source's metadata, prepared once when the picture is
// loaded, whatever the source's format: the EXIF block marked upright without the thumbnail of the
// unturned picture (its size tags set for each written picture), the XMP packet marked upright,
// and the ICC profile as it came. Each writer takes what its format holds.

#include "image/metadata/exif.h"
#include "image/metadata/source_metadata.h"

#include <QByteArray>

struct OutputMetadata {
    ExifForOutput exif;
    QByteArray xmp;  // the packet, UTF-8; empty: none
    QByteArray icc;  // empty: none
};

OutputMetadata prepare_for_output(const SourceMetadata& metadata, const QByteArray& icc);

// The four bytes at 16 in an ICC profile's header name its colour space ("RGB ", "GRAY", "CMYK" ...).
QByteArray icc_colour_space(const QByteArray& icc);
