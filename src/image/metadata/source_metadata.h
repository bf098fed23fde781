#pragma once
// Metadata that a file of any format may carry, kept as read, so that a file written in another
// format can carry it too. The pixels are upright already; the EXIF and XMP are marked upright
// once, as they are prepared for output (output_metadata.h).

#include <QByteArray>

struct SourceMetadata {
    QByteArray exif;  // the EXIF block as TIFF data, from its "II*\0" or "MM\0*" header; empty: none
    QByteArray xmp;   // the XMP packet, UTF-8; empty: none
};
