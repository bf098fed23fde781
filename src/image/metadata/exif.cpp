#include "image/metadata/exif.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <optional>

namespace {

constexpr int deepest_directory = 4;  // IFD0 -> Exif -> Interop, with room to spare

enum Tag : quint16 {
    image_width = 0x0100,
    image_height = 0x0101,
    orientation = 0x0112,
    thumbnail_offset = 0x0201,
    exif_directory = 0x8769,
    gps_directory = 0x8825,
    pixel_x_dimension = 0xA002,
    pixel_y_dimension = 0xA003,
    interop_directory = 0xA005,
};

// IFD is TIFF's type for a directory's offset, stored as a LONG: libtiff writes the links to the
// EXIF and GPS directories with it, and a TIFF's EXIF block is made from those directories.
enum Type : quint16 { type_short = 3, type_long = 4, type_slong = 9, type_ifd = 13 };

// The TIFF structure inside the block, read with its byte order; every read is bounds-checked.
class Tiff {
public:
    explicit Tiff(const QByteArray& block) : block_(block)
    {
        const std::optional<quint16> order = raw16(0);
        big_ = order == 0x4d4d;  // "MM"
        valid_ = (order == 0x4d4d || order == 0x4949) && u16(2) == 42;
    }
    bool valid() const { return valid_; }
    bool big_endian() const { return big_; }

    // Offsets are from the TIFF header, as the directories store them.
    std::optional<quint16> u16(qint64 at) const
    {
        const std::optional<quint16> raw = raw16(at);
        if (!raw)
            return std::nullopt;
        return big_ ? qFromBigEndian(*raw) : qFromLittleEndian(*raw);
    }
    std::optional<quint32> u32(qint64 at) const
    {
        if (at < 0 || at + 4 > block_.size())
            return std::nullopt;
        const auto* p = reinterpret_cast<const uchar*>(block_.constData() + at);
        return big_ ? qFromBigEndian<quint32>(p) : qFromLittleEndian<quint32>(p);
    }
    qint64 size() const { return block_.size(); }

private:
    std::optional<quint16> raw16(qint64 at) const
    {
        if (at < 0 || at + 2 > block_.size())
            return std::nullopt;
        quint16 value;
        std::copy_n(block_.constData() + at, 2, reinterpret_cast<char*>(&value));
        return value;
    }

    const QByteArray& block_;
    bool big_{false};
    bool valid_{false};
};

struct Entry {
    qint64 at;  // of the entry, from the TIFF header
    quint16 tag;
    quint16 type;
    quint32 count;
    qint64 value_at;  // of its value: inline in the entry, or where its offset points
    qint64 value_end;
};

// The entries of the directory at `at`, each with its value's place; nothing when the directory
// does not lie inside the block.
std::optional<std::vector<Entry>> entries_of(const Tiff& tiff, qint64 at)
{
    const std::optional<quint16> count = tiff.u16(at);
    if (!count || at + 2 + qint64{*count} * tiff_entry_size + 4 > tiff.size())
        return std::nullopt;
    std::vector<Entry> entries;
    for (int i = 0; i < *count; ++i) {
        const qint64 entry = at + 2 + i * tiff_entry_size;
        Entry e{entry, *tiff.u16(entry), *tiff.u16(entry + 2), *tiff.u32(entry + 4), entry + 8, entry + 12};
        const qint64 bytes = qint64{tiff_type_size(e.type)} * e.count;
        if (bytes > 4) {
            e.value_at = *tiff.u32(entry + 8);
            e.value_end = e.value_at + bytes;
        }
        entries.push_back(e);
    }
    return entries;
}

// The value of a one-number SHORT, LONG, SLONG or IFD entry.
std::optional<qint64> number_of(const Tiff& tiff, const Entry& e)
{
    if (e.count != 1)
        return std::nullopt;
    if (e.type == type_short)
        return tiff.u16(e.value_at);
    if (e.type == type_long || e.type == type_slong || e.type == type_ifd) {
        const std::optional<quint32> value = tiff.u32(e.value_at);
        if (!value)
            return std::nullopt;
        return e.type == type_slong ? qint64{static_cast<qint32>(*value)} : qint64{*value};
    }
    return std::nullopt;
}

const Entry* find_tag(const std::vector<Entry>& entries, quint16 tag)
{
    const auto found = std::find_if(entries.begin(), entries.end(), [tag](const Entry& e) { return e.tag == tag; });
    return found == entries.end() ? nullptr : &*found;
}

std::optional<std::vector<Entry>> first_directory(const Tiff& tiff)
{
    const std::optional<quint32> at = tiff.u32(4);
    if (!tiff.valid() || !at)
        return std::nullopt;
    return entries_of(tiff, *at);
}

void put(QByteArray& block, bool big, qint64 at, quint32 value, bool is_long)
{
    uchar* p = reinterpret_cast<uchar*>(block.data() + at);
    if (is_long)
        big ? qToBigEndian(value, p) : qToLittleEndian(value, p);
    else
        big ? qToBigEndian(quint16(value), p) : qToLittleEndian(quint16(value), p);
}

// Walks IFD0 and the directories it points to (Exif, GPS, Interop): the end of everything they
// hold, and the size tags found on the way.
struct Walk {
    qint64 end{0};
    std::vector<ExifForOutput::SizeField> size_fields;
    std::vector<qint64> seen;
};

void walk(const Tiff& tiff, qint64 at, int depth, Walk& w)
{
    if (depth > deepest_directory || std::find(w.seen.begin(), w.seen.end(), at) != w.seen.end())
        return;
    w.seen.push_back(at);
    const std::optional<std::vector<Entry>> entries = entries_of(tiff, at);
    if (!entries)
        return;
    w.end = std::max(w.end, at + 2 + qint64(entries->size()) * tiff_entry_size + 4);
    for (const Entry& e : *entries) {
        if (e.value_end <= tiff.size())
            w.end = std::max(w.end, e.value_end);
        const bool one_number = e.count == 1 && (e.type == type_short || e.type == type_long);
        const bool is_width = e.tag == image_width || e.tag == pixel_x_dimension;
        if (one_number && (is_width || e.tag == image_height || e.tag == pixel_y_dimension))
            w.size_fields.push_back({e.value_at, e.type == type_long, is_width});
        if (e.tag == exif_directory || e.tag == gps_directory || e.tag == interop_directory) {
            if (const std::optional<qint64> next = number_of(tiff, e))
                walk(tiff, *next, depth + 1, w);
        }
    }
}

// Where the thumbnail's directory and data begin, when they come after all the rest, so that the
// block can be cut there; nothing when something else might lie beyond.
std::optional<qint64> thumbnail_start(const Tiff& tiff, qint64 directory, qint64 others_end)
{
    if (directory == 0 || directory < others_end)
        return std::nullopt;
    qint64 start = directory;
    if (const std::optional<std::vector<Entry>> ifd1 = entries_of(tiff, directory)) {
        if (const Entry* data = find_tag(*ifd1, thumbnail_offset))
            start = std::min(start, number_of(tiff, *data).value_or(start));
    }
    if (start < others_end || start >= tiff.size())
        return std::nullopt;
    return start;
}

}  // namespace

bool is_exif_payload(const QByteArray& payload)
{
    return payload.startsWith(exif_payload_prefix);
}

int tiff_type_size(quint16 type)
{
    static constexpr std::array<int, 14> sizes{0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    return type < sizes.size() ? sizes[type] : 0;
}

bool starts_with_tiff_header(QByteArrayView bytes)
{
    return bytes.startsWith(QByteArrayView("II*\0", 4)) || bytes.startsWith(QByteArrayView("MM\0*", 4));
}

QByteArray exif_block_from(QByteArrayView payload)
{
    if (payload.startsWith(exif_payload_prefix))
        payload = payload.sliced(exif_payload_prefix.size());
    return starts_with_tiff_header(payload) ? payload.toByteArray() : QByteArray();
}

int exif_orientation(const QByteArray& block)
{
    const Tiff tiff(block);
    const std::optional<std::vector<Entry>> ifd0 = first_directory(tiff);
    const Entry* entry = ifd0 ? find_tag(*ifd0, orientation) : nullptr;
    const std::optional<qint64> value = entry ? number_of(tiff, *entry) : std::nullopt;
    return value && *value >= 1 && *value <= 8 ? int(*value) : 1;
}

ExifForOutput::ExifForOutput(const QByteArray& block)
{
    const Tiff tiff(block);
    const std::optional<std::vector<Entry>> ifd0 = first_directory(tiff);
    if (!ifd0)
        return;
    block_ = QByteArray(block.constData(), block.size());  // a copy of our own
    big_endian_ = tiff.big_endian();
    if (const Entry* entry = find_tag(*ifd0, orientation); entry && number_of(tiff, *entry))
        put(block_, big_endian_, entry->value_at, 1, entry->type != type_short);

    Walk w;
    walk(tiff, *tiff.u32(4), 0, w);
    size_fields_ = std::move(w.size_fields);
    // Unlink the thumbnail's directory (IFD1), the link that follows IFD0's entries.
    const qint64 link = *tiff.u32(4) + 2 + qint64(ifd0->size()) * tiff_entry_size;
    put(block_, big_endian_, link, 0, true);
    if (const std::optional<qint64> start = thumbnail_start(tiff, *tiff.u32(link), w.end))
        block_.truncate(*start);
}

QByteArray ExifForOutput::for_size(QSize size) const
{
    QByteArray block = block_;
    for (const SizeField& field : size_fields_) {
        const auto value = quint32(field.is_width ? size.width() : size.height());
        if (field.is_long || value <= 0xffff)
            put(block, big_endian_, field.offset, value, field.is_long);
    }
    return block;
}
