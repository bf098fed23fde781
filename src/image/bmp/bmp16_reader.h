#pragma once
// Decoding 16-bit BMPs (5-5-5, 5-6-5 or any bitfield masks) with each channel widened to the full
// range, where Qt only shifts it (white read as 248). Takes the whole file; returns Format_RGB32,
// or Format_ARGB32 when a mask holds alpha, or nothing when the header is not a sound 16-bit BMP's
// or the picture would decode to more than decoded_picture_limit bytes. Rows the file ends before
// are black, or transparent where a mask holds alpha (bmp_pixels_cut_short tells such a file).

#include <QByteArray>
#include <QImage>

#include <optional>

bool is_16_bit_bmp(const QByteArray& bytes);

std::optional<QImage> decode_16_bit_bmp(const QByteArray& bytes);
