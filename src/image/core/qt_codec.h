#pragma once
// Qt's own readers and writer, for the formats that use them (BMP but for 16-bit pixels, PNG's
// pixels, ICO's PNG entries) and for any file that no format of the list recognises. Qt tells the
// format from the contents, whatever the file's name says. Qt's reader allocation limit, which is
// process-wide, is set to decoded_picture_limit once, as the program starts, rather than on every
// decode (which would also race with decodes on other threads).

#include "image/core/decoded_picture.h"

#include <QByteArray>
#include <QImage>

#include <optional>

// Which pictures that Qt's reader read only in part are kept: PNG's reader reports an error but
// keeps the rows it read before the data ended or failed its checksum; BMP's reader reports
// success for a file cut short, which the header tells. Other formats' part is refused.
struct PartialRule {
    bool keep_after_error{false};
    bool (*cut_short)(const QByteArray& bytes){nullptr};
};

// The picture in the loader's format (a 16-bit one kept at full depth beside its 8-bit copy) with
// its profile; a part read is kept as rule says, the part the file lacks black or transparent.
// Nothing when Qt cannot read it, or it is over the decode limit (refused before decoding where
// the header tells the size).
std::optional<DecodedPicture> decode_with_qt(const QByteArray& bytes, const PartialRule& rule = {});

// The file Qt's writer for the format ("png", "bmp" ...) makes of the picture; empty on failure.
QByteArray encode_with_qt(const QImage& picture, const char* format);
