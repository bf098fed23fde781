#pragma once
// The XMP packet of a picture whose pixels were turned upright: its orientation marked upright
// too, so that no viewer turns the picture a second time.

#include <QByteArray>

// Sets tiff:Orientation to 1 in the XMP packet, in place, in every form XMP writes it in.
void mark_upright_in_xmp(QByteArray& packet);
