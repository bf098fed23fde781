#pragma once
// Turning a picture upright by its EXIF orientation (1..8), and marking the XMP of a turned
// picture upright too, so that no viewer turns it a second time.

#include <QByteArray>
#include <QImage>

// Other values leave the picture as it is. The result may be null when memory runs out.
void turn_upright(QImage& picture, int orientation);

// Sets tiff:Orientation to 1 in the XMP packet, in place, in every form XMP writes it in.
void mark_upright_in_xmp(QByteArray& packet);
