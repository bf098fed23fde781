#pragma once
// BMP for the pipeline (core/format_descriptor.h): files that start with "BM", read by Qt or, for
// 16-bit pixels, by bmp16_reader, with the rows of a file cut short kept; written as 24 bits by Qt,
// or with a V5 header where the picture has alpha or the source an RGB profile.

#include "image/core/format_descriptor.h"

extern const FormatDescriptor bmp_format;
