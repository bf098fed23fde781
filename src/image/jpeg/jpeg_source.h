#pragma once
// What a JPEG file held beyond its pixels and the metadata every format carries, kept for every
// JPEG made from it so that saving over the file loses nothing: the markers only JPEG carries
// (IPTC, comments, extended XMP), its chroma layout, whether it was grey, and its JFIF density.
// jpeg_options_for() makes the encoder's options for any source, JPEG or not.

#include "image/jpeg/jpeg_codec.h"
#include "image/metadata/output_metadata.h"

#include <QSize>

#include <optional>
#include <vector>

struct JpegSource {
    std::vector<JpegMarker> markers;  // IPTC, comments and extended XMP, in the file's order
    std::optional<ChromaLayout> chroma;  // of a file of three components, where the encoder has it
    bool grayscale{false};            // one component
    bool colour_converted{false};     // CMYK or YCCK turned into sRGB, its CMYK profile used up
    bool jfif{false};                 // the file had a JFIF header
    JfifDensity density;
};

// The XMP packet of a JPEG file is the payload of an APP1 marker after this prefix.
inline constexpr QByteArrayView xmp_payload_prefix("http://ns.adobe.com/xap/1.0/\0", 29);

// The encoder's options for a picture of this size made from a source of any format: the source's
// EXIF (first, as cameras write it), XMP and ICC profile; and for a JPEG source (source not null)
// its layout, density and its own markers after them. A block too large for one marker is left out.
JpegOptions jpeg_options_for(QSize size, int quality, const OutputMetadata& metadata, const JpegSource* source);
