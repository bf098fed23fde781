#include "image/core/qt_codec.h"

#include "image/core/reader_common.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QImageWriter>

namespace {

// Set once, as the program starts (see qt_codec.h).
[[maybe_unused]] const bool qt_allocation_limit_set = [] {
    QImageReader::setAllocationLimit(static_cast<int>(decoded_picture_limit >> 20));
    return true;
}();

// Qt's reader over bytes in memory, which may lie about their format in the file's name.
struct QtReader {
    QBuffer device;
    QImageReader reader;

    explicit QtReader(const QByteArray& bytes)
    {
        device.setData(bytes);
        device.open(QIODevice::ReadOnly);
        reader.setDevice(&device);
        reader.setDecideFormatFromContent(true);  // extensions lie, or are missing
        reader.setAutoTransform(true);
    }
};

// Qt's reader leaves the part of a picture it did not read as the memory held it. So the picture
// is cleared and read again: Qt fills a picture of the size and format it reads in place, and the
// part the file lacks stays black or transparent (colour 0 of a palette). False when Qt did not
// fill it in place.
bool read_again_into_cleared(const QByteArray& bytes, QImage& picture)
{
    picture.fill(Qt::transparent);
    const uchar* cleared = picture.constBits();
    QtReader qt(bytes);
    qt.reader.read(&picture);  // fails again where the first read failed
    return !picture.isNull() && picture.constBits() == cleared;
}

struct QtRead {
    QImage picture;
    bool incomplete{false};
};

std::optional<QtRead> read_with_qt(const QByteArray& bytes, const PartialRule& rule)
{
    QtReader qt(bytes);
    // Refuse before decoding where the header tells the size; the allocation limit covers the rest.
    const QSize size = qt.reader.size();
    if (size.isValid() && !fits_decode_limit(size))
        return std::nullopt;
    QtRead read;
    const bool whole = qt.reader.read(&read.picture);
    if (read.picture.isNull() || (!whole && !rule.keep_after_error) || !fits_decode_limit(read.picture.size()))
        return std::nullopt;
    read.incomplete = !whole || (rule.cut_short != nullptr && rule.cut_short(bytes));
    if (read.incomplete && !read_again_into_cleared(bytes, read.picture))
        return std::nullopt;
    return read;
}

}  // namespace

std::optional<DecodedPicture> decode_with_qt(const QByteArray& bytes, const PartialRule& rule)
{
    std::optional<QtRead> read = read_with_qt(bytes, rule);
    if (!read)
        return std::nullopt;
    DecodedPicture decoded;
    decoded.incomplete = read->incomplete;
    QImage picture = std::move(read->picture);
    read.reset();
    // A 16-bit picture is kept as read, for saves at full depth; the 8-bit one is converted from it.
    const bool set = is_deep_picture(picture) ? set_deep_picture(decoded, std::move(picture))
                                              : set_picture(decoded, std::move(picture));
    if (!set)
        return std::nullopt;
    decoded.icc = decoded.picture.colorSpace().iccProfile();
    return decoded;
}

QByteArray encode_with_qt(const QImage& picture, const char* format)
{
    QByteArray output;
    QBuffer buffer(&output);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    return writer.write(picture) ? output : QByteArray();
}
