#pragma once
// GIF for the pipeline (core/format_descriptor.h): files that start with "GIF8", read with every
// frame (the first composed on the screen is the picture); written with every frame of an animated
// source whose frames were kept, else as one frame.

#include "image/core/format_descriptor.h"

extern const FormatDescriptor gif_format;
