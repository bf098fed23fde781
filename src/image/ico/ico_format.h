#pragma once
// ICO for the pipeline (core/format_descriptor.h): files that start with an icon directory's
// header, read with every entry (the largest is the picture); written with every entry of an icon
// source, or the usual sizes made from any other picture.

#include "image/core/format_descriptor.h"

extern const FormatDescriptor ico_format;
