#pragma once
// Shrinking a picture by its compression ratio. Each output pixel is the mean of its ratio x ratio
// block of source pixels (at the right and bottom edges, of the pixels that exist), so the result
// is ceil(width / ratio) x ceil(height / ratio). Colours are averaged weighted by alpha, so fully
// transparent pixels lend no colour to their block.

#include <QImage>

// 2, 4 and 8 stay as they are; every other value means no reduction.
int effective_ratio(int ratio);

// The size of a picture of `size` reduced by the ratio: ceil(width / ratio) x ceil(height / ratio).
QSize reduced_size(QSize size, int ratio);

// Takes and returns Format_RGB32 or Format_ARGB32 with the colour space kept. At ratio 1 the
// result shares the picture's pixels instead of copying them; a failed allocation gives null.
QImage downscale(const QImage& picture, int ratio);

// The same for a 16-bit picture (Format_RGBA64, Format_RGBX64 or Format_Grayscale16), averaged at
// 16 bits.
QImage downscale_deep(const QImage& picture, int ratio);
