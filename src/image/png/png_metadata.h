#pragma once
// A PNG source's metadata beside the pixels, ICC profile and text chunks that Qt's reader gives:
// the EXIF block of its eXIf chunk, wherever the chunk lies (writers put it before or after the
// pixel data), the XMP packet of its XML:com.adobe.xmp text chunk, and, where it has no ICC
// profile, the gAMA, cHRM and sRGB chunks that describe its colours instead. The picture is turned
// upright by the EXIF orientation, as a JPEG's is, its 16-bit copy with it.

#include "image/core/decoded_picture.h"

#include <QByteArray>

// Fills decoded.extras.metadata from the file's bytes and turns the pictures upright; false when
// memory ran out while turning them.
bool add_png_metadata(const QByteArray& bytes, DecodedPicture& decoded);
