#pragma once
// HEIC/HEIF and AVIF for the pipeline (core/format_descriptor.h): files whose ftyp box names a
// HEIF or AVIF brand, read through libheif (heif_reader.h). Read only.

#include "image/core/format_descriptor.h"

extern const FormatDescriptor heif_format;
