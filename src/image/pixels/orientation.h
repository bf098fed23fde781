#pragma once
// Turning a picture upright by its EXIF orientation (1..8). The XMP of a turned picture is marked
// upright by metadata/xmp.h.

#include <QImage>

// Other values leave the picture as it is. The result may be null when memory runs out.
void turn_upright(QImage& picture, int orientation);
