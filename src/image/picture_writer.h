#pragma once
// Turning a picture into a file of a chosen format and writing it atomically. Takes the picture
// already reduced by its ratio (Format_RGB32 or Format_ARGB32, colour space set from the source).

#include "image/core/jpeg_source.h"
#include "image/core/source_extras.h"
#include "image/image_format.h"
#include "image/metadata/output_metadata.h"

#include <QByteArray>
#include <QImage>
#include <QString>

struct FileSettings {
    int quality{100};  // JPEG only
    // The source's metadata, carried where the format holds it: EXIF, XMP and the ICC profile in
    // JPEG and PNG, the ICC profile in BMP, nothing in GIF and ICO. Null: none.
    const OutputMetadata* metadata{nullptr};
    // What the source held beyond the picture: a GIF source's frames are written as GIF, an ICO
    // source's entries as ICO, a 16-bit source as PNG, each reduced by ratio here (the picture
    // arrives reduced already).
    const SourceExtras* source{nullptr};
    const JpegSource* jpeg{nullptr};  // a JPEG source's layout and markers, for JPEG output
    int ratio{1};
};

// The complete file in memory; empty when the format is Unknown or the encoder fails.
QByteArray encode_file(const QImage& picture, ImageFormat format, const FileSettings& settings);

// Writes bytes through a temporary file renamed over path, so a failure leaves path untouched.
bool write_atomically(const QString& path, const QByteArray& bytes);
