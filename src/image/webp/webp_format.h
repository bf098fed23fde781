#pragma once
// WebP for the pipeline (core/format_descriptor.h): RIFF files of the WEBP form, read through
// libwebp (webp_reader.h), an animation kept for GIF output. Read only.

#include "image/core/format_descriptor.h"

extern const FormatDescriptor webp_format;
