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

// Below this quality a picture's chroma planes are halved both ways (4:2:0), from it on they are
// kept whole (4:4:4). Measured by SSIM and butteraugli, 4:2:0 reaches the look of 4:4:4 at
// quality 90 and 95 with 0.75-0.96 x its bytes, but not that of quality 98 (docs/jpeg-encoder.md).
inline constexpr int full_chroma_quality = 96;

// How the DCT coefficients become quantised values. rate_distortion keeps, per coefficient,
// the rounded value, one less in size or zero, whichever costs least in distortion plus
// bit_price x bits; rounding gives exactly the bytes of libjpeg's own encoder.
enum class JpegQuantiser { rate_distortion, rounding };

struct JpegOptions {
    int quality{100};                    // 1..100, clamped
    QByteArray icc;                      // embedded as it is; empty: none
    std::optional<ChromaLayout> chroma;  // none: by full_chroma_quality
    bool grayscale{false};               // one channel, from the luminance of the pixels
    bool jfif{true};                     // write the JFIF header
    JfifDensity density;
    std::vector<JpegMarker> markers;     // written in this order
    JpegQuantiser quantiser{JpegQuantiser::rate_distortion};
    double bit_price{0.12};              // in squared errors (quant_steps.h's units) per bit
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
