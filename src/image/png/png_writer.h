#pragma once
// PNG output through libpng. A 16-bit picture (Format_RGBA64, Format_RGBX64 or Format_Grayscale16)
// is written at 16 bits. An 8-bit one (Format_RGB32 or Format_ARGB32) with at most 256 colours,
// alpha counted and every fully transparent pixel one colour, is written as a palette PNG when
// that file is smaller than the truecolour one. The file carries the metadata given; empty when
// libpng fails or the picture is of another format.

#include "image/core/source_extras.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

// The keyword of the text chunk that holds a PNG's XMP packet, and of the one ImageMagick writes
// it in instead, in hex.
inline constexpr char png_xmp_keyword[] = "XML:com.adobe.xmp";
inline constexpr char png_raw_xmp_keyword[] = "Raw profile type xmp";

struct PngMetadata {
    QByteArray icc;   // written (iCCP) where its colour space fits the pixels': RGB, or grey
    std::optional<PngColourChunks> colour;  // gAMA, cHRM and sRGB, written as given; with no icc
    QByteArray exif;  // TIFF data, written as the eXIf chunk
    QByteArray xmp;   // an uncompressed iTXt chunk without a language tag, where XMP readers look
    // Other text chunks, keyword and text; one holding the XMP packet only when xmp is empty.
    QList<QPair<QString, QString>> texts;
};

QByteArray encode_png_file(const QImage& picture, const PngMetadata& metadata = {});

// The picture as Format_Indexed8 with exactly its own colours, or nothing past 256 colours.
std::optional<QImage> as_palette(const QImage& picture);
