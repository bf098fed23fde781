#pragma once
// What a JPEG file held beyond its pixels and the metadata every format carries, kept with the
// decoded picture for every JPEG made from it, so that saving over the file loses nothing: the
// markers only JPEG carries (IPTC, comments, extended XMP), its chroma layout, whether it was
// grey, and its JFIF density. The encoder's options (jpeg/jpeg_options.h) take the same kinds of
// values.

#include <QByteArray>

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

struct JpegSource {
    std::vector<JpegMarker> markers;  // IPTC, comments and extended XMP, in the file's order
    std::optional<ChromaLayout> chroma;  // of a file of three components, where the encoder has it
    bool grayscale{false};            // one component
    bool colour_converted{false};     // CMYK or YCCK turned into sRGB, its CMYK profile used up
    bool jfif{false};                 // the file had a JFIF header
    JfifDensity density;
};
