#pragma once
// What a JPEG encoding is asked for (JpegOptions, with its defaults), the layout of the DCT planes
// that the options make it in, and the options for a picture made from a source of any format.
// The encoder (jpeg_codec.h) and its parts (dct_planes.h, rd_quantiser.h, jpeg_compressor.h) take
// these; none of them includes the encoder.

#include "image/core/jpeg_source.h"
#include "image/metadata/output_metadata.h"

#include <QByteArray>
#include <QSize>

#include <optional>
#include <vector>

// How the DCT coefficients become quantised values. rate_distortion keeps, per coefficient,
// the rounded value, one less in size or zero, whichever costs least in distortion plus
// bit_price x bits; rounding gives exactly the bytes of libjpeg's own encoder.
enum class JpegQuantiser { rate_distortion, rounding };

struct JpegOptions {
    int quality{100};                    // 1..100, clamped
    QByteArray icc;                      // embedded as it is; empty: none
    std::optional<ChromaLayout> chroma;  // none: 4:2:0 below quality 90, 4:4:4 from it on
    bool grayscale{false};               // one channel, from the luminance of the pixels
    bool jfif{true};                     // write the JFIF header
    JfifDensity density;
    std::vector<JpegMarker> markers;     // written in this order
    JpegQuantiser quantiser{JpegQuantiser::rate_distortion};
    double bit_price{0.06};              // in squared quantiser steps per bit
};

// What the DCT planes of an encoding depend on besides the picture: grey, or the chroma layout.
struct PlaneLayout {
    ChromaLayout chroma;  // 1 x 1 when grey
    bool grayscale{false};
    bool operator==(const PlaneLayout&) const = default;
};

// The layout an encoding with these options is made in.
PlaneLayout plane_layout_for(const JpegOptions& options);

// The encoder's options for a picture of this size made from a source of any format: the source's
// EXIF (first, as cameras write it), XMP and ICC profile; and for a JPEG source (source not null)
// its layout, density and its own markers after them. A block too large for one marker is left out.
JpegOptions jpeg_options_for(QSize size, int quality, const OutputMetadata& metadata, const JpegSource* source);
