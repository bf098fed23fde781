#pragma once
// Baseline JPEG encoding. Takes a Format_RGB32 or Format_ARGB32 picture (pixels with alpha are
// composited over white), or its kept DCT planes (dct_planes.h), and the options below; returns
// the complete file, or an empty array when the picture is null or libjpeg fails. The quantised
// coefficients are chosen here and written by libjpeg with its markers and optimised Huffman
// tables. The output depends only on the picture and the options, so equal inputs give equal
// bytes on every machine. stop, when given, may be set from another thread: the encoding then
// ends early with an empty array.

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <atomic>
#include <optional>
#include <vector>

// How much the luma plane is sampled against the two chroma planes, which are always 1 x 1:
// 2 x 2 is 4:2:0, 2 x 1 is 4:2:2, 1 x 2 is 4:4:0, 1 x 1 is 4:4:4.
struct ChromaLayout {
    int horizontal{1};
    int vertical{1};
    bool operator==(const ChromaLayout&) const = default;
};

// Below this quality a picture's chroma planes are halved both ways (4:2:0), from it on they are
// kept whole (4:4:4). Measured by SSIM and butteraugli, 4:2:0 reaches the look of 4:4:4 at
// quality 90 and 95 with 0.75-0.96 x its bytes, but not that of quality 98 (README, "The JPEG
// encoder").
inline constexpr int full_chroma_quality = 96;

// The marker code of EXIF and XMP blocks (APP1).
inline constexpr int app1_marker = 0xE1;

// A marker written as it is, after the JFIF header: its code (JPEG_APP0 + n, JPEG_COM) and payload.
struct JpegMarker {
    int code{};
    QByteArray payload;
};

// The JFIF header's pixel density; unit 0 means an aspect ratio only.
struct JfifDensity {
    int unit{0};
    int x{1};
    int y{1};
};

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

struct DctPlanes;

// size_hint, the size expected (say, of the last encoding), only sets how much room is taken first.
// Makes the picture's DCT planes and encodes them.
QByteArray encode_jpeg(const QImage& picture, const JpegOptions& options, qsizetype size_hint = 0,
                       const std::atomic<bool>* stop = nullptr);

// The same from kept planes, which must be of plane_layout_for(options) (else: empty).
QByteArray encode_jpeg(const DctPlanes& planes, const JpegOptions& options, qsizetype size_hint = 0,
                       const std::atomic<bool>* stop = nullptr);

// libjpeg's own encoder fed the picture row by row, the quantiser option aside: the yardstick
// that the tests and the benchmark measure the encoder above against. float_dct picks libjpeg's
// floating-point DCT instead of its default integer one.
QByteArray encode_jpeg_by_rows(const QImage& picture, const JpegOptions& options, bool float_dct = false);

// What an encoding of a picture of this size takes beside the picture (and beside kept planes),
// in bytes: libjpeg keeps the whole picture's quantised coefficients (two bytes each) to optimise
// its Huffman tables. An encoding from the picture makes its DCT planes, as large, but frees them
// as it fills libjpeg's arrays, so the two never add up; the DC search's few bytes a block (under
// 7 % of this) and the file come on top.
qint64 encoder_memory(QSize size, const JpegOptions& options);
