#pragma once
// JPEG for the pipeline (core/format_descriptor.h): files that start with a start-of-image marker
// and another marker, read through libjpeg-turbo (jpeg_reader.h); written by the encoder of
// jpeg_codec.h with the source's metadata, and a JPEG source's layout and markers.

#include "image/core/format_descriptor.h"

extern const FormatDescriptor jpeg_format;
