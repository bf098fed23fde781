#pragma once
// The EXIF block of a JPEG (the payload of its APP1 "Exif" marker): its orientation, and the
// block prepared for pictures made from it. Every offset is checked against the block: a tag or
// directory that points past the end is ignored, never read.

#include <QByteArray>
#include <QSize>

#include <vector>

// The APP1 payload of an EXIF block starts with these six bytes.
bool is_exif_payload(const QByteArray& payload);

// The orientation 1..8 (stored as SHORT, LONG or SLONG, in either byte order); 1 when the block
// has none or holds another value.
int exif_orientation(const QByteArray& payload);

// The block for written pictures, prepared once: orientation 1, since the pixels are already
// turned upright; the thumbnail dropped, since it would show the picture as it was; and the
// pixel-size tags set to each written picture's size.
class ExifForOutput {
public:
    ExifForOutput() = default;
    explicit ExifForOutput(const QByteArray& payload);

    bool is_empty() const { return block_.isEmpty(); }
    // The payload for a written picture of this size; only the size tags differ between sizes.
    QByteArray for_size(QSize size) const;

    // Where a size tag's value is stored, from the TIFF header.
    struct SizeField {
        qsizetype offset;
        bool is_long;   // LONG, else SHORT
        bool is_width;  // else the height
    };

private:
    QByteArray block_;
    bool big_endian_{false};
    std::vector<SizeField> size_fields_;
};
