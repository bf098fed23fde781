#pragma once
// Turning a picture upright by its EXIF orientation (1..8), and marking the XMP of a turned
// picture upright too, so that no viewer turns it a second time. Readers whose format turns the
// picture by other means, or not at all, mark the XMP they hand on upright all the same.

#include "image/jpeg/jpeg_codec.h"

#include <QImage>

#include <vector>

// Other values leave the picture as it is. The result may be null when memory runs out.
void turn_upright(QImage& picture, int orientation);

// Sets tiff:Orientation to 1 in an XMP packet, in place.
void mark_upright_in_xmp_packet(QByteArray& packet);

// Sets tiff:Orientation to 1 in the XMP packets among the markers, in place.
void mark_upright_in_xmp(std::vector<JpegMarker>& markers);
