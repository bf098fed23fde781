#include "image/heif/heif_composed.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <map>

// The boxes are read as libheif 1.15 reads them (ISO/IEC 14496-12 and 23008-12), so that the size
// found is the size libheif will allocate: an iloc box of version 1 carries no extent index there.

namespace {

// Big-endian fields read in turn from a span; a read past its end fails the reader and gives 0.
class Fields {
public:
    explicit Fields(QByteArrayView bytes) : bytes_(bytes) {}

    quint64 read(int size)
    {
        if (size < 0 || size > 8 || at_ + size > bytes_.size()) {
            ok_ = false;
            return 0;
        }
        quint64 value = 0;
        for (int i = 0; i < size; ++i)
            value = (value << 8) | quint8(bytes_[at_ + i]);
        at_ += size;
        return value;
    }
    QByteArrayView take(qsizetype size)
    {
        if (size < 0 || at_ + size > bytes_.size()) {
            ok_ = false;
            return {};
        }
        at_ += size;
        return bytes_.sliced(at_ - size, size);
    }
    QByteArrayView rest() const { return bytes_.sliced(std::min(at_, bytes_.size())); }
    bool ok() const { return ok_; }

private:
    QByteArrayView bytes_;
    qsizetype at_{0};
    bool ok_{true};
};

struct Box {
    QByteArrayView type;
    QByteArrayView body;  // after the header
};

// The boxes that follow one another in bytes; a box that runs past the end ends the list and
// fails it.
std::optional<std::vector<Box>> boxes_in(QByteArrayView bytes)
{
    std::vector<Box> boxes;
    Fields fields(bytes);
    while (!fields.rest().isEmpty()) {
        const qsizetype start = bytes.size() - fields.rest().size();
        quint64 size = fields.read(4);
        const QByteArrayView type = fields.take(4);
        if (size == 1)
            size = fields.read(8);
        else if (size == 0)
            size = quint64(bytes.size() - start);
        const qsizetype header = bytes.size() - fields.rest().size() - start;
        if (!fields.ok() || size < quint64(header) || size - quint64(header) > quint64(fields.rest().size()))
            return std::nullopt;
        boxes.push_back({type, fields.take(qsizetype(size) - header)});
    }
    return boxes;
}

const Box* find_box(const std::vector<Box>& boxes, QByteArrayView type)
{
    const auto found = std::find_if(boxes.begin(), boxes.end(), [&](const Box& box) { return box.type == type; });
    return found == boxes.end() ? nullptr : &*found;
}

enum class Composed { grid, overlay };

// The grid and overlay items, by item ID, from the item information box.
std::optional<std::map<quint32, Composed>> composed_items(QByteArrayView iinf)
{
    Fields fields(iinf);
    const quint64 version = fields.read(4) >> 24;
    fields.read(version == 0 ? 2 : 4);  // the entry count; the boxes that follow are counted instead
    const auto entries = boxes_in(fields.rest());
    if (!fields.ok() || !entries)
        return std::nullopt;
    std::map<quint32, Composed> items;
    for (const Box& entry : *entries) {
        Fields infe(entry.body);
        const quint64 infe_version = infe.read(4) >> 24;
        if (entry.type != "infe" || infe_version < 2)  // older entries have no item type
            continue;
        const auto id = quint32(infe.read(infe_version == 2 ? 2 : 4));
        infe.read(2);  // protection index
        const QByteArrayView type = infe.take(4);
        if (infe.ok() && (type == "grid" || type == "iovl"))
            items[id] = type == "grid" ? Composed::grid : Composed::overlay;
    }
    return items;
}

// Where an item's data lies: in the file (construction method 0) or in the idat box (1); each
// extent's offset and length.
struct Extent {
    quint64 offset;
    quint64 length;  // 0: to the end
};
struct Location {
    quint64 method{0};
    quint64 base{0};
    std::vector<Extent> extents;
};

std::optional<std::map<quint32, Location>> item_locations(QByteArrayView iloc)
{
    Fields fields(iloc);
    const quint64 version = fields.read(4) >> 24;
    const quint64 sizes = fields.read(2);
    const int offset_size = int(sizes >> 12), length_size = int(sizes >> 8) & 15, base_size = int(sizes >> 4) & 15;
    const int index_size = version > 1 ? int(sizes & 15) : 0;
    const quint64 count = fields.read(version < 2 ? 2 : 4);
    std::map<quint32, Location> locations;
    for (quint64 i = 0; i < count && fields.ok(); ++i) {
        const auto id = quint32(fields.read(version < 2 ? 2 : 4));
        Location location;
        location.method = version >= 1 ? fields.read(2) & 15 : 0;
        fields.read(2);  // data reference index
        location.base = fields.read(base_size);
        const quint64 extents = fields.read(2);
        for (quint64 e = 0; e < extents && fields.ok(); ++e) {
            fields.read(index_size);
            const quint64 offset = fields.read(offset_size);
            location.extents.push_back({offset, fields.read(length_size)});
        }
        locations[id] = std::move(location);
    }
    if (!fields.ok())
        return std::nullopt;
    return locations;
}

// The first bytes of an item's data, enough for a grid's or an overlay's size, from its extents
// in order.
std::optional<QByteArray> item_head(const Location& location, QByteArrayView file, QByteArrayView idat)
{
    constexpr qsizetype head_size = 2 + 8 + 2 * 4;  // an overlay's version, flags, fill and 32-bit size
    if (location.method > 1)  // made from other items' data, which libheif does not read
        return std::nullopt;
    const QByteArrayView source = location.method == 0 ? file : idat;
    QByteArray head;
    for (const Extent& extent : location.extents) {
        const quint64 start = location.base + extent.offset;
        if (start < location.base || start > quint64(source.size()))
            return std::nullopt;
        const quint64 available = quint64(source.size()) - start;
        const quint64 length = extent.length == 0 ? available : std::min(extent.length, available);
        head += source.sliced(qsizetype(start), qsizetype(std::min<quint64>(length, quint64(head_size))));
        if (head.size() >= head_size)
            break;
    }
    return head;
}

// A grid's data: version, flags, rows and columns less one, then the output size; an overlay's:
// version, flags, a fill colour of four 16-bit values, then the canvas size. Bit 0 of the flags
// makes the sizes 32 bits wide.
std::optional<QSize> composed_size(Composed kind, QByteArrayView head)
{
    Fields fields(head);
    fields.read(1);
    const int field = (fields.read(1) & 1) != 0 ? 4 : 2;
    fields.take(kind == Composed::grid ? 2 : 8);
    const quint64 width = fields.read(field);
    const quint64 height = fields.read(field);
    if (!fields.ok())
        return std::nullopt;
    constexpr quint64 largest = 1u << 30;
    return QSize(int(std::min(width, largest)), int(std::min(height, largest)));
}

}  // namespace

std::optional<std::vector<QSize>> heif_composed_sizes(QByteArrayView file)
{
    const auto top = boxes_in(file);
    const Box* meta = top ? find_box(*top, "meta") : nullptr;
    const auto children = meta && meta->body.size() >= 4 ? boxes_in(meta->body.sliced(4)) : std::nullopt;
    if (!children)
        return std::nullopt;
    const Box* iinf = find_box(*children, "iinf");
    const auto items = iinf ? composed_items(iinf->body) : std::nullopt;
    if (!items)
        return std::nullopt;
    if (items->empty())
        return std::vector<QSize>();
    const Box* iloc = find_box(*children, "iloc");
    const Box* idat = find_box(*children, "idat");
    const auto locations = iloc ? item_locations(iloc->body) : std::nullopt;
    if (!locations)
        return std::nullopt;
    std::vector<QSize> sizes;
    for (const auto& [id, kind] : *items) {
        const auto location = locations->find(id);
        const auto head = location == locations->end() ? std::nullopt
                                                        : item_head(location->second, file, idat ? idat->body : QByteArrayView());
        const auto size = head ? composed_size(kind, *head) : std::nullopt;
        if (!size)
            return std::nullopt;
        sizes.push_back(*size);
    }
    return sizes;
}
