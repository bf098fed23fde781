#pragma once
// TIFF for the pipeline (core/format_descriptor.h): files with a TIFF or BigTIFF header in either
// byte order, whose first page is read through libtiff (tiff_reader.h). Read only.

#include "image/core/format_descriptor.h"

extern const FormatDescriptor tiff_format;
