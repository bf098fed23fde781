#pragma once
// The one list of the formats the library knows. The loader recognises files by it, the writer
// writes by it, and the program's names (the extension map, the dialog filters, the title) are
// made from it. Each entry pairs a format folder's descriptor (core/format_descriptor.h) with the
// code that names the format across the library's interface; a format read only has none. A new
// format is a folder that exports its descriptor, and one line in formats.cpp.

#include "image/core/format_descriptor.h"
#include "image/image_format.h"

#include <QByteArray>

#include <span>

struct KnownFormat {
    ImageFormat code;  // Unknown for a format read only
    const FormatDescriptor* format;
};

// In the order the open dialog lists them.
std::span<const KnownFormat> known_formats();

// The format a code names; null for Unknown and for a code that names none.
const FormatDescriptor* format_named(ImageFormat code);

// The format whose files start as these bytes do; null when none does (Qt's readers may still
// read the file).
const FormatDescriptor* format_of_contents(const QByteArray& bytes);
