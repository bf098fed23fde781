#pragma once
// What a JPEG file held beyond its pixels, carried into every JPEG made from it so that saving
// over the file loses nothing: its EXIF (prepared for the written picture), XMP, IPTC and
// comments, its chroma layout, whether it was grey, and its JFIF density.

#include "image/exif.h"
#include "image/jpeg/jpeg_codec.h"

#include <QSize>

#include <optional>
#include <vector>

struct JpegSource {
    ExifForOutput exif;
    std::vector<JpegMarker> markers;  // XMP, IPTC and comments, in the file's order
    std::optional<ChromaLayout> chroma;  // of a file of three components, where the encoder has it
    bool grayscale{false};            // one component
    bool colour_converted{false};     // CMYK or YCCK turned into sRGB, its CMYK profile used up
    bool jfif{false};                 // the file had a JFIF header
    JfifDensity density;

    // The encoder's options for a picture of this size made from the source.
    JpegOptions options_for(QSize size, int quality, const QByteArray& icc) const;
};
