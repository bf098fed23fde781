#pragma once
// Whether a BMP file ends before the pixel data its header describes: rows of uncompressed data
// (the width's bits padded to whole 4-byte words, times the height) or the size the header gives
// run-length data. Takes the whole file; false when the header does not tell.

#include <QByteArray>

bool bmp_pixels_cut_short(const QByteArray& bytes);
