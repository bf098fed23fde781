#pragma once
// Rows of 32-bit pixels (0xffRRGGBB) turned into JPEG's YCbCr, or into luma alone, exactly as
// libjpeg's encoder turns them; and pixels with straight alpha composited over white first.

#include <QRgb>

#include <cstdint>

// cb and cr may both be null: luma alone.
void rgb_row_to_ycc(const quint32* pixels, int width, std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr);

// Straight alpha over white: each channel becomes c * a + 255 * (1 - a), rounded.
void composite_over_white(const QRgb* source, quint32* target, int width);
