#include "image/bmp/bmp_extent.h"

#include "image/core/le_bytes.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>

namespace {

constexpr qint64 pixels_offset_at = 10;
constexpr qint64 info_at = 14;
constexpr quint32 core_header_size = 12;  // the oldest header, with 16-bit sides
constexpr quint32 info_header_size = 40;

// What the header says about the pixel data.
struct PixelData {
    qint64 width{};
    qint64 height{};  // rows, whichever way they run
    int bits{};
    quint32 compression{};
    qint64 stated_size{};  // 0 when not given
};

std::optional<PixelData> pixel_data_of(const QByteArray& bytes)
{
    if (!bytes.startsWith("BM") || !has_bytes(bytes, info_at, 4))
        return std::nullopt;
    const quint32 header_size = le32_at(bytes, info_at);
    if (header_size == core_header_size && has_bytes(bytes, info_at, core_header_size))
        return PixelData{le16_at(bytes, info_at + 4), le16_at(bytes, info_at + 6), le16_at(bytes, info_at + 10), 0, 0};
    if (header_size < info_header_size || !has_bytes(bytes, info_at, info_header_size))
        return std::nullopt;
    return PixelData{signed_le32_at(bytes, info_at + 4), std::abs(qint64{signed_le32_at(bytes, info_at + 8)}),
                     le16_at(bytes, info_at + 14), le32_at(bytes, info_at + 16), le32_at(bytes, info_at + 20)};
}

// The compressions whose data size follows from the sides: none and the bit-field masks.
constexpr std::array<quint32, 3> row_compressions{0, 3, 6};
// Run-length data (8 and 4 bits), whose size only the header's field gives.
constexpr std::array<quint32, 2> run_length_compressions{1, 2};

template <std::size_t n>
bool is_one_of(const std::array<quint32, n>& codes, quint32 code)
{
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

}  // namespace

bool bmp_pixels_cut_short(const QByteArray& bytes)
{
    const std::optional<PixelData> data = pixel_data_of(bytes);
    if (!data || data->width <= 0 || data->bits <= 0 || !has_bytes(bytes, pixels_offset_at, 4))
        return false;
    const qint64 available = bytes.size() - qint64{le32_at(bytes, pixels_offset_at)};
    if (is_one_of(run_length_compressions, data->compression))
        return data->stated_size > available;
    if (!is_one_of(row_compressions, data->compression))
        return false;
    const qint64 stride = (data->width * data->bits + 31) / 32 * 4;
    // Divided rather than multiplied, so that huge sides cannot overflow.
    return available < 0 || data->height > available / stride;
}
