#pragma once
// Baseline JPEG encoding through libjpeg. Takes a Format_RGB32 or Format_ARGB32 picture (pixels
// with alpha are composited over white) and the options below; returns the complete file, or an
// empty array when the picture is null or libjpeg fails. The output depends only on the picture
// and the options, so equal inputs give equal bytes. stop, when given, may be set from another
// thread: the encoding then ends early with an empty array.

#include <QByteArray>
#include <QImage>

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

struct JpegOptions {
    int quality{100};                    // 1..100, clamped
    QByteArray icc;                      // embedded as it is; empty: none
    std::optional<ChromaLayout> chroma;  // none: 4:2:0 below quality 90, 4:4:4 from it on
    bool grayscale{false};               // one channel, from the luminance of the pixels
    bool jfif{true};                     // write the JFIF header
    JfifDensity density;
    std::vector<JpegMarker> markers;     // written in this order
};

// size_hint, the size expected (say, of the last encoding), only sets how much room is taken first.
QByteArray encode_jpeg(const QImage& picture, const JpegOptions& options, qsizetype size_hint = 0,
                       const std::atomic<bool>* stop = nullptr);

// What an encoding of a picture of this size takes beside the picture, in bytes: libjpeg keeps
// the whole picture's DCT coefficients (two bytes each) to optimise its Huffman tables.
qint64 encoder_memory(QSize size, const JpegOptions& options);
