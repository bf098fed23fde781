#pragma once
// PNG output through Qt's writer, which embeds the picture's colour space and keeps alpha. A
// 16-bit picture (Format_RGBA64, Format_RGBX64 or Format_Grayscale16) is written at 16 bits. An
// 8-bit one (Format_RGB32 or Format_ARGB32) with at most 256 colours, alpha counted and every
// fully transparent pixel one colour, is written as a palette PNG when that file is smaller than
// the truecolour one. Empty when Qt's writer fails.

#include <QByteArray>
#include <QImage>

#include <optional>

QByteArray encode_png_file(const QImage& picture);

// The picture as Format_Indexed8 with exactly its own colours, or nothing past 256 colours.
std::optional<QImage> as_palette(const QImage& picture);

// The file Qt's writer for the format ("png", "bmp" ...) makes of the picture; empty on failure.
QByteArray encode_with_qt(const QImage& picture, const char* format);
