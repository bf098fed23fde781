#pragma once
// Reading a grey, RGB or CMYK page of TIFF from its stored samples, of any kind libtiff hands over
// (integers of 1 to 32 bits, signed or not, floats of 16, 32 and 64 bits; interleaved or in
// planes; in strips or tiles): each sample scaled to 16 bits, and from there grey and RGB deeper
// than 8 bits kept at 16 bits for PNG output beside the 8-bit picture, CMYK turned into sRGB
// through the file's own profile at 8 bits, min-is-white grey turned over, alpha kept with
// associated alpha divided out. False when the page cannot be read whole or would take more than
// the decode limit.

#include "image/core/decoded_picture.h"
#include "image/tiff/tiff_layout.h"

#include <QByteArray>

// Whether read_sample_page takes the page: its colours are grey, RGB or CMYK inks and its samples
// of a kind it reads.
bool is_sample_page(const TiffLayout& layout);

bool read_sample_page(TIFF* tiff, const TiffLayout& layout, const QByteArray& icc, DecodedPicture& decoded);
