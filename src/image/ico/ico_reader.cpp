#include "image/ico/ico_reader.h"

#include "image/core/decoded_picture.h"
#include "image/core/le_bytes.h"
#include "image/core/reader_common.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <optional>

namespace {

constexpr qint64 directory_header_size = 6;
constexpr qint64 record_size = 16;
constexpr quint16 icon_type = 1;
constexpr quint32 info_header_size = 40;
constexpr qint64 png_ihdr_size_at = 16;  // width, then height, big-endian
const QByteArray png_signature("\x89PNG\r\n\x1a\n", 8);

// A byte range of the file; entries may not share bytes with each other or with the directory.
struct Span {
    qint64 begin{};
    qint64 end{};
    bool overlaps(const Span& other) const { return begin < other.end && other.begin < end; }
};

// The BMP data of an entry: its header, colour table and pixel rows.
struct Dib {
    int width{};
    int height{};
    int bit_depth{};
    std::array<QRgb, 256> palette{};
    qint64 pixels_at{};
    qint64 stride{};
    qint64 mask_at{};
    bool has_mask{};
};

// Either side alone may be near 2^32, so each is bounded before they are multiplied.
qint64 decoded_bytes(qint64 width, qint64 height)
{
    if (width > decoded_picture_limit || height > decoded_picture_limit)
        return decoded_picture_limit + 1;
    return width * height * 4;
}

bool palette_from(const QByteArray& data, qint64 at, quint32 colours, Dib& dib)
{
    if (!has_bytes(data, at, qint64{colours} * 4))
        return false;
    for (quint32 i = 0; i < colours; ++i)
        dib.palette[i] = 0xff000000u | (le32_at(data, at + 4 * qint64{i}) & 0xffffffu);
    return true;
}

std::optional<Dib> dib_layout(const QByteArray& data, qint64 budget)
{
    if (!has_bytes(data, 0, info_header_size) || le32_at(data, 0) < info_header_size || le32_at(data, 16) != 0)
        return std::nullopt;
    Dib dib;
    const qint32 width = signed_le32_at(data, 4);
    const qint32 stored_height = signed_le32_at(data, 8);  // the colour rows and the mask rows
    dib.bit_depth = le16_at(data, 14);
    if (width <= 0 || stored_height < 2 || decoded_bytes(width, stored_height / 2) > budget)
        return std::nullopt;
    dib.width = width;
    dib.height = stored_height / 2;
    constexpr std::array<int, 5> depths{1, 4, 8, 24, 32};
    if (std::find(depths.begin(), depths.end(), dib.bit_depth) == depths.end())
        return std::nullopt;
    // Above 8 bits a colour table may still be there, as a hint for old displays; it is skipped.
    const quint32 table_size = dib.bit_depth <= 8 ? 1u << dib.bit_depth : 0u;
    const quint32 colours = le32_at(data, 32) != 0 ? le32_at(data, 32) : table_size;
    if (dib.bit_depth <= 8 && (colours > table_size || !palette_from(data, le32_at(data, 0), colours, dib)))
        return std::nullopt;
    dib.pixels_at = le32_at(data, 0) + qint64{colours} * 4;
    dib.stride = (qint64{dib.width} * dib.bit_depth + 31) / 32 * 4;
    dib.mask_at = dib.pixels_at + dib.stride * dib.height;
    if (!has_bytes(data, dib.pixels_at, dib.stride * dib.height))
        return std::nullopt;
    dib.has_mask = has_bytes(data, dib.mask_at, (qint64{dib.width} + 31) / 32 * 4 * dib.height);
    return dib;
}

QRgb dib_pixel(const uchar* row, int x, const Dib& dib)
{
    switch (dib.bit_depth) {
    case 32:
        return qFromLittleEndian<quint32>(row + 4 * x);
    case 24:
        return qRgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
    default: {
        const int per_byte = 8 / dib.bit_depth;
        const int shift = (per_byte - 1 - x % per_byte) * dib.bit_depth;
        const int index = (row[x / per_byte] >> shift) & ((1 << dib.bit_depth) - 1);
        return dib.palette[static_cast<std::size_t>(index)];  // indices past the table read as black
    }
    }
}

bool masked(const QByteArray& data, const Dib& dib, int stored_row, int x)
{
    const qint64 mask_stride = (qint64{dib.width} + 31) / 32 * 4;
    const auto byte = static_cast<uchar>(data[dib.mask_at + stored_row * mask_stride + x / 8]);
    return (byte >> (7 - x % 8)) & 1;
}


// The mask gives alpha unless 32-bit pixels carry it themselves; then the mask only stands in
// when every alpha byte is 0, as older writers leave it. Returns whether the mask was needed.
bool apply_mask(const QByteArray& data, const Dib& dib, QImage& picture)
{
    if (dib.bit_depth == 32 && !every_alpha_zero(picture))
        return false;
    for (int y = 0; y < dib.height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < dib.width; ++x) {
            const bool transparent = dib.has_mask && masked(data, dib, dib.height - 1 - y, x);
            row[x] = transparent ? (row[x] & 0x00ffffffu) : (row[x] | 0xff000000u);
        }
    }
    return true;
}

std::optional<IconEntry> decode_dib(const QByteArray& data, qint64 budget)
{
    const std::optional<Dib> dib = dib_layout(data, budget);
    if (!dib)
        return std::nullopt;
    QImage picture(dib->width, dib->height, QImage::Format_ARGB32);
    if (picture.isNull())
        return std::nullopt;
    for (int y = 0; y < dib->height; ++y) {
        const auto* row = reinterpret_cast<const uchar*>(data.constData() + dib->pixels_at
                                                         + (dib->height - 1 - y) * dib->stride);
        auto* target = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < dib->width; ++x)
            target[x] = dib_pixel(row, x, *dib);
    }
    const bool mask_needed = apply_mask(data, *dib, picture);
    return IconEntry{std::move(picture), dib->bit_depth, mask_needed && !dib->has_mask};
}

std::optional<IconEntry> decode_png(const QByteArray& data, qint64 budget)
{
    if (!has_bytes(data, png_ihdr_size_at, 8))
        return std::nullopt;
    const quint32 width = qFromBigEndian<quint32>(data.constData() + png_ihdr_size_at);
    const quint32 height = qFromBigEndian<quint32>(data.constData() + png_ihdr_size_at + 4);
    if (decoded_bytes(width, height) > budget)
        return std::nullopt;
    QImage picture = QImage::fromData(data, "png");
    if (picture.isNull() || picture.size() != QSize(int(width), int(height)))
        return std::nullopt;
    picture.convertTo(QImage::Format_ARGB32);
    return IconEntry{std::move(picture), 32};
}

std::optional<IconEntry> decode_entry(const QByteArray& data, qint64 budget)
{
    return data.startsWith(png_signature) ? decode_png(data, budget) : decode_dib(data, budget);
}

// The bytes a directory record points at; nothing when they lie in the directory or in another
// entry's bytes. A size running past the end is clamped, since the entry's own header says what
// it needs; a record that needed mending or was left out sets mended.
std::optional<Span> record_span(const QByteArray& bytes, qint64 record, const std::vector<Span>& taken, bool& mended)
{
    const qint64 offset = le32_at(bytes, record + 12);
    const qint64 claimed_end = offset + le32_at(bytes, record + 8);
    const Span span{offset, std::min<qint64>(claimed_end, bytes.size())};
    const bool usable = offset >= record + record_size && span.end > span.begin
                     && std::none_of(taken.begin(), taken.end(), [&](const Span& s) { return s.overlaps(span); });
    mended = mended || claimed_end > bytes.size() || !usable;
    return usable ? std::optional<Span>(span) : std::nullopt;
}

}  // namespace

bool looks_like_ico(const QByteArray& bytes)
{
    return has_bytes(bytes, 0, directory_header_size) && le16_at(bytes, 0) == 0 && le16_at(bytes, 2) == icon_type
        && le16_at(bytes, 4) > 0;
}

IconEntries read_icon_entries(const QByteArray& bytes)
{
    IconEntries read;
    if (!looks_like_ico(bytes))
        return read;
    const int count = le16_at(bytes, 4);
    std::vector<Span> taken;
    qint64 budget = decoded_picture_limit;
    // The directory ends where the first entry's data begins, whatever its count claims.
    qint64 first_data = bytes.size();
    for (int i = 0; i < count; ++i) {
        const qint64 record = directory_header_size + i * record_size;
        if (record + record_size > first_data) {
            read.incomplete = true;
            break;
        }
        const std::optional<Span> span = record_span(bytes, record, taken, read.incomplete);
        if (!span)
            continue;
        // Each range is tried once, so records sharing broken data cost one failed decode.
        taken.push_back(*span);
        first_data = std::min(first_data, span->begin);
        std::optional<IconEntry> entry = decode_entry(bytes.mid(span->begin, span->end - span->begin), budget);
        read.incomplete = read.incomplete || !entry || entry->mask_cut;
        if (!entry)
            continue;
        budget -= decoded_bytes(entry->picture.width(), entry->picture.height());
        read.entries.push_back(std::move(*entry));
    }
    return read;
}

std::size_t largest_icon_entry(const std::vector<IconEntry>& entries)
{
    const auto rank = [](const IconEntry& e) {
        return std::pair{qint64{e.picture.width()} * e.picture.height(), e.bit_depth};
    };
    std::size_t best = 0;
    for (std::size_t i = 1; i < entries.size(); ++i) {
        if (rank(entries[i]) > rank(entries[best]))
            best = i;
    }
    return best;
}
