#pragma once
// The EXIF block as TIFF data, from its "II*\0" or "MM\0*" header (a JPEG's APP1 "Exif" payload
// without its six-byte prefix, a PNG's eXIf chunk): the block found in a container's payload, its
// orientation, and the block prepared for pictures made from it. Every offset is checked against
// the block: a tag or directory that points past the end is ignored, never read.

#include <QByteArray>
#include <QSize>

#include <vector>

// The APP1 payload of an EXIF block starts with these six bytes, which the TIFF data follows.
inline constexpr QByteArrayView exif_payload_prefix("Exif\0\0", 6);
bool is_exif_payload(const QByteArray& payload);

// Whether the bytes start with the header of a TIFF with 4-byte offsets, as an EXIF block does.
bool starts_with_tiff_header(QByteArrayView bytes);

// A directory entry's bytes: tag, type, count, and the value or its offset.
inline constexpr qsizetype tiff_entry_size = 12;

// Bytes per value of a TIFF field type (13, IFD, is a directory's offset); 0 for codes no type has.
int tiff_type_size(quint16 type);

// The EXIF block as TIFF data from a container's EXIF payload (a PNG's eXIf chunk, a WebP's EXIF
// chunk, a HEIF EXIF item), which some writers start with the JPEG marker's six bytes; empty when
// no TIFF header follows.
QByteArray exif_block_from(QByteArrayView payload);

// The orientation 1..8 (stored as SHORT, LONG or SLONG, in either byte order); 1 when the block
// has none or holds another value.
int exif_orientation(const QByteArray& tiff);

// The block for written pictures, prepared once: orientation 1, since the pixels are already
// turned upright; the thumbnail dropped, since it would show the picture as it was (IFD0 then
// links to no further directory, and the thumbnail's bytes are cut off where nothing follows
// them); and the pixel-size tags set to each written picture's size.
class ExifForOutput {
public:
    ExifForOutput() = default;
    explicit ExifForOutput(const QByteArray& tiff);

    bool is_empty() const { return block_.isEmpty(); }
    // The TIFF data for a written picture of this size; only the size tags differ between sizes.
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
