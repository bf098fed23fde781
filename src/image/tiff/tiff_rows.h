#pragma once
// Reading the rows of a TIFF page whose samples are stored interleaved (planar configuration 1),
// from strips or tiles alike, in order from the top. No buffer larger than the decode limit is
// allocated; a strip or tile that cannot be read ends the reading with false.

#include <tiffio.h>

#include <functional>

// row holds width x samples per pixel samples of bits per sample / 8 bytes each, as decoded.
using TakeRow = std::function<void(int y, const unsigned char* row)>;

bool read_interleaved_rows(TIFF* tiff, int width, int height, const TakeRow& take_row);
