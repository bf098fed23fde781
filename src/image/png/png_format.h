#pragma once
// PNG for the pipeline (core/format_descriptor.h): files that start with PNG's signature, whose
// pixels Qt reads and whose metadata comes from the file's chunks (png_metadata.h); written through
// libpng (png_writer.h) with the source's metadata, at 16 bits for a 16-bit source.

#include "image/core/format_descriptor.h"

extern const FormatDescriptor png_format;
