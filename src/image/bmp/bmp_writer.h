#pragma once
// BMP output with a BITMAPV5HEADER, for what Qt's BMP writer cannot hold: alpha, which it flattens
// to 24 bits, and an ICC profile. Takes a Format_RGB32 or Format_ARGB32 picture and returns the
// complete file: 32 bits a pixel with an alpha mask for a picture with alpha, else 24; the rows
// stored bottom-up; the profile embedded after the pixels when icc is not empty (else the colour
// space is sRGB). Empty for a null picture or one too large for the format.

#include <QByteArray>
#include <QImage>

QByteArray encode_bmp_v5(const QImage& picture, const QByteArray& icc = {});
