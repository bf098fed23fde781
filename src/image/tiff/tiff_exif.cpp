#include "image/tiff/tiff_exif.h"

#include "image/metadata/exif.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace {

constexpr qint64 first_directory_at = 4;  // where the header keeps the offset of the first directory
constexpr int deepest_directory = 2;  // the first directory -> EXIF -> interoperability

enum Tag : quint16 { exif_directory = 0x8769, gps_directory = 0x8825, interop_directory = 0xA005 };

// The tags of the first directory that describe the photograph rather than the stored pixels:
// description, make, model, orientation, resolution and its unit, software, date, artist,
// copyright, and the links to the EXIF and GPS directories.
constexpr std::array<quint16, 13> descriptive_tags{0x010E, 0x010F, 0x0110, 0x0112, 0x011A, 0x011B, 0x0128,
                                                   0x0131, 0x0132, 0x013B, 0x8298, exif_directory, gps_directory};
constexpr std::array<quint16, 3> directory_links{exif_directory, gps_directory, interop_directory};

template <std::size_t n>
bool is_one_of(const std::array<quint16, n>& tags, quint16 tag)
{
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

struct Directory;
struct Field {
    quint16 tag;
    quint16 type;
    quint32 count;
    QByteArray value;              // as stored, in the file's byte order
    std::vector<Directory> child;  // the directory a link points to: none or one
};
struct Directory {
    std::vector<Field> fields;
};

// Bounds-checked reads in the file's byte order.
class Reader {
public:
    explicit Reader(const QByteArray& bytes) : bytes_(bytes), big_(bytes.startsWith("MM")) {}
    bool big_endian() const { return big_; }
    qint64 size() const { return bytes_.size(); }
    std::optional<quint16> u16(qint64 at) const
    {
        if (at < 0 || at + 2 > size())
            return std::nullopt;
        const auto* p = reinterpret_cast<const uchar*>(bytes_.constData() + at);
        return big_ ? qFromBigEndian<quint16>(p) : qFromLittleEndian<quint16>(p);
    }
    std::optional<quint32> u32(qint64 at) const
    {
        if (at < 0 || at + 4 > size())
            return std::nullopt;
        const auto* p = reinterpret_cast<const uchar*>(bytes_.constData() + at);
        return big_ ? qFromBigEndian<quint32>(p) : qFromLittleEndian<quint32>(p);
    }
    // The value at `at`; nothing once the values taken would outgrow the file, which only
    // values that overlap on purpose can make them do.
    std::optional<QByteArray> take(qint64 at, qint64 length)
    {
        if (taken_ + length > size())
            return std::nullopt;
        taken_ += length;
        return bytes_.mid(at, length);
    }

private:
    const QByteArray& bytes_;
    bool big_;
    qint64 taken_{0};
};

std::optional<Directory> read_directory(Reader& file, qint64 at, int depth);

// The field of the entry at `at`, its value read where it lies; nothing when it lies outside the
// file, has a type no reader knows, or is a link whose directory cannot be read.
std::optional<Field> read_field(Reader& file, qint64 at, int depth)
{
    Field field{*file.u16(at), *file.u16(at + 2), *file.u32(at + 4), {}, {}};
    const int unit = tiff_type_size(field.type);
    const qint64 length = qint64{unit} * field.count;
    const qint64 value_at = length <= 4 ? at + 8 : qint64{*file.u32(at + 8)};
    if (unit == 0 || length == 0 || value_at + length > file.size())
        return std::nullopt;
    if (!is_one_of(directory_links, field.tag)) {
        std::optional<QByteArray> value = file.take(value_at, length);
        if (!value)
            return std::nullopt;
        field.value = std::move(*value);
        return field;
    }
    if (depth >= deepest_directory || field.count != 1 || unit != 4)
        return std::nullopt;
    std::optional<Directory> child = read_directory(file, *file.u32(value_at), depth + 1);
    if (!child)
        return std::nullopt;
    field.child.push_back(std::move(*child));
    return field;
}

// The directory at `at` with every field that could be read; in the first directory, only the
// descriptive ones.
std::optional<Directory> read_directory(Reader& file, qint64 at, int depth)
{
    const std::optional<quint16> count = file.u16(at);
    if (!count || at + 2 + qint64{*count} * tiff_entry_size + 4 > file.size())
        return std::nullopt;
    Directory directory;
    for (int i = 0; i < *count; ++i) {
        const qint64 entry = at + 2 + i * tiff_entry_size;
        if (depth == 0 && !is_one_of(descriptive_tags, *file.u16(entry)))
            continue;
        if (std::optional<Field> field = read_field(file, entry, depth))
            directory.fields.push_back(std::move(*field));
    }
    return directory;
}

// Writes TIFF data in one byte order; offsets are from the start of the block.
class Writer {
public:
    explicit Writer(bool big_endian) : big_(big_endian) {}
    QByteArray& bytes() { return bytes_; }
    void put16(qsizetype at, quint16 value)
    {
        big_ ? qToBigEndian(value, bytes_.data() + at) : qToLittleEndian(value, bytes_.data() + at);
    }
    void put32(qsizetype at, quint32 value)
    {
        big_ ? qToBigEndian(value, bytes_.data() + at) : qToLittleEndian(value, bytes_.data() + at);
    }
    // Values and directories start on a word boundary.
    qsizetype align()
    {
        if (bytes_.size() % 2 != 0)
            bytes_.append('\0');
        return bytes_.size();
    }

private:
    QByteArray bytes_;
    bool big_;
};

// Writes the directory where the block ends, then its values and the directories it links to;
// its link to a next directory is 0. Returns where it starts.
qsizetype write_directory(Writer& out, const Directory& directory)
{
    const qsizetype at = out.align();
    const auto count = static_cast<quint16>(directory.fields.size());
    out.bytes().append(2 + count * tiff_entry_size + 4, '\0');
    out.put16(at, count);
    for (int i = 0; i < count; ++i) {
        const Field& field = directory.fields[std::size_t(i)];
        const qsizetype entry = at + 2 + i * tiff_entry_size;
        out.put16(entry, field.tag);
        out.put16(entry + 2, field.type);
        out.put32(entry + 4, field.count);
        if (!field.child.empty())
            continue;  // its offset is written below, once the directory is placed
        if (field.value.size() <= 4) {
            std::copy(field.value.begin(), field.value.end(), out.bytes().begin() + entry + 8);
        } else {
            out.put32(entry + 8, quint32(out.align()));
            out.bytes().append(field.value);
        }
    }
    for (int i = 0; i < count; ++i) {
        const Field& field = directory.fields[std::size_t(i)];
        if (!field.child.empty())
            out.put32(at + 2 + i * tiff_entry_size + 8, quint32(write_directory(out, field.child.front())));
    }
    return at;
}

bool links_to_exif_or_gps(const Directory& directory)
{
    return std::any_of(directory.fields.begin(), directory.fields.end(),
                       [](const Field& f) { return !f.child.empty() && f.tag != interop_directory; });
}

}  // namespace

QByteArray exif_block_of_tiff(const QByteArray& file)
{
    if (!starts_with_tiff_header(file))
        return {};  // BigTIFF's 8-byte offsets have no place in an EXIF block
    Reader reader(file);
    const std::optional<quint32> first_at = reader.u32(first_directory_at);
    const std::optional<Directory> first = first_at ? read_directory(reader, qint64{*first_at}, 0) : std::nullopt;
    if (!first || !links_to_exif_or_gps(*first))
        return {};
    Writer out(reader.big_endian());
    out.bytes() = file.left(4);
    out.bytes().append(4, '\0');
    out.put32(first_directory_at, 8);
    write_directory(out, *first);
    return out.bytes();
}
