#include "image/jpeg/dct_planes.h"

#include "image/core/stop_flag.h"
#include "image/jpeg/colour_rows.h"
#include "image/jpeg/forward_dct.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

namespace {

constexpr int block_size = 8;
constexpr int largest_jpeg_side = 65500;

// How one component is cut from the picture. A component's sample (x, y) is the mean of the
// box of factor_h x factor_v converted pixels at (x * factor_h, y' * factor_v), the picture's
// last column and row repeated past its edges; y' is y up to the rows that libjpeg makes from
// the picture's row groups, below which it repeats the last of them.
struct Component {
    int h{1};
    int v{1};
    int factor_h{1};
    int factor_v{1};
    int blocks_wide{0};
    int blocks_high{0};
    int made_rows{0};
};

int round_up_division(long long a, long long b)
{
    return static_cast<int>((a + b - 1) / b);
}

std::vector<Component> components_of(QSize size, PlaneLayout layout, int& max_h, int& max_v)
{
    max_h = layout.grayscale ? 1 : layout.chroma.horizontal;
    max_v = layout.grayscale ? 1 : layout.chroma.vertical;
    std::vector<Component> components;
    const int count = layout.grayscale ? 1 : 3;
    for (int c = 0; c < count; ++c) {
        Component k;
        k.h = c == 0 ? max_h : 1;
        k.v = c == 0 ? max_v : 1;
        k.factor_h = max_h / k.h;
        k.factor_v = max_v / k.v;
        k.blocks_wide = round_up_division(static_cast<long long>(size.width()) * k.h, max_h * block_size);
        k.blocks_high = round_up_division(static_cast<long long>(size.height()) * k.v, max_v * block_size);
        k.made_rows = round_up_division(size.height(), max_v) * k.v;
        components.push_back(k);
    }
    return components;
}

// libjpeg's reduction: a pair across rounds alternately down and up, a 2 x 2 box alternately
// by 1 and 2 quarters, any other box to nearest with halves up. Rows are whole blocks wide, so the
// two common cases run in chunks of 8 into a local array, which GCC vectorises at -O2.
void halve_across(const std::uint8_t* const* source, std::uint8_t* out, int width)
{
    for (int x = 0; x < width; x += block_size) {
        const std::uint8_t* in = source[0] + 2 * x;
        std::uint8_t reduced[block_size];
        for (int i = 0; i < block_size; ++i)
            reduced[i] = static_cast<std::uint8_t>((in[2 * i] + in[2 * i + 1] + (i & 1)) >> 1);
        std::memcpy(out + x, reduced, block_size);
    }
}

void halve_both(const std::uint8_t* const* source, std::uint8_t* out, int width)
{
    for (int x = 0; x < width; x += block_size) {
        const std::uint8_t* top = source[0] + 2 * x;
        const std::uint8_t* bottom = source[1] + 2 * x;
        std::uint8_t reduced[block_size];
        for (int i = 0; i < block_size; ++i) {
            const int sum = top[2 * i] + top[2 * i + 1] + bottom[2 * i] + bottom[2 * i + 1];
            reduced[i] = static_cast<std::uint8_t>((sum + 1 + (i & 1)) >> 2);
        }
        std::memcpy(out + x, reduced, block_size);
    }
}

void downsample_row(const std::uint8_t* const* source, const Component& k, std::uint8_t* out, int width)
{
    if (k.factor_h == 2 && k.factor_v == 1)
        return halve_across(source, out, width);
    if (k.factor_h == 2 && k.factor_v == 2)
        return halve_both(source, out, width);
    const int count = k.factor_h * k.factor_v;
    for (int x = 0; x < width; ++x) {
        int sum = count / 2;
        for (int j = 0; j < k.factor_v; ++j) {
            for (int i = 0; i < k.factor_h; ++i)
                sum += source[j][x * k.factor_h + i];
        }
        out[x] = static_cast<std::uint8_t>(sum / count);
    }
}

// The rows of one iMCU row (8 x max_v picture rows) converted to YCbCr, each padded to the MCU
// grid's width by repeating its last pixel; rows past the picture's bottom are its last row.
class ConvertedStrip {
public:
    ConvertedStrip(const QImage& picture, int channels, int rows, int padded_width)
        : picture_(picture), channels_(channels), rows_(rows), padded_width_(padded_width),
          samples_(static_cast<std::size_t>(channels) * rows * padded_width),
          composited_(picture.hasAlphaChannel() ? static_cast<std::size_t>(picture.width()) : 0)
    {
    }

    void convert(int first_row)
    {
        first_row_ = first_row;
        const int last = picture_.height() - 1;
        for (int i = 0; i < rows_ && first_row + i <= last; ++i)
            convert_row(first_row + i, i);
    }

    // Row y of the picture (clamped to its last row) in the given channel.
    const std::uint8_t* row(int channel, int y) const
    {
        return samples_.data() + offset(channel, std::min(y, picture_.height() - 1) - first_row_);
    }

private:
    std::size_t offset(int channel, int local) const
    {
        return (static_cast<std::size_t>(channel) * rows_ + local) * padded_width_;
    }
    std::uint8_t* at(int channel, int local) { return samples_.data() + offset(channel, local); }

    void convert_row(int y, int local)
    {
        const int width = picture_.width();
        const auto* pixels = reinterpret_cast<const quint32*>(picture_.constScanLine(y));
        if (!composited_.empty()) {
            composite_over_white(reinterpret_cast<const QRgb*>(pixels), composited_.data(), width);
            pixels = composited_.data();
        }
        const bool colour = channels_ == 3;
        rgb_row_to_ycc(pixels, width, at(0, local), colour ? at(1, local) : nullptr, colour ? at(2, local) : nullptr);
        for (int c = 0; c < channels_; ++c)
            std::fill(at(c, local) + width, at(c, local) + padded_width_, at(c, local)[width - 1]);
    }

    const QImage& picture_;
    int channels_;
    int rows_;
    int padded_width_;
    int first_row_{0};
    std::vector<std::uint8_t> samples_;
    std::vector<quint32> composited_;
};

// One component's rows of one iMCU row, reduced, and the DCT of its blocks in that row.
void transform_strip(const ConvertedStrip& strip, int channel, const Component& k, int imcu_row,
                     std::vector<std::uint8_t>& reduced, DctPlane& plane)
{
    const int width = plane.blocks_wide * block_size;
    const int rows = k.v * block_size;
    std::array<const std::uint8_t*, 4 * block_size> row_of{};
    for (int r = 0; r < rows; ++r) {
        const int made = std::min(imcu_row * rows + r, k.made_rows - 1);
        const std::uint8_t* source[4];
        for (int j = 0; j < k.factor_v; ++j)
            source[j] = strip.row(channel, made * k.factor_v + j);
        if (k.factor_h == 1 && k.factor_v == 1) {
            row_of[static_cast<std::size_t>(r)] = source[0];
            continue;
        }
        std::uint8_t* out = reduced.data() + static_cast<std::size_t>(r) * width;
        downsample_row(source, k, out, width);
        row_of[static_cast<std::size_t>(r)] = out;
    }
    for (int block_row = 0; block_row < k.v; ++block_row) {
        const int row = imcu_row * k.v + block_row;
        if (row >= plane.blocks_high)
            break;
        std::int16_t* out = plane.row(row);
        for (int column = 0; column < plane.blocks_wide; ++column, out += 64) {
            const std::uint8_t* rows8[block_size];
            for (int i = 0; i < block_size; ++i)
                rows8[i] = row_of[static_cast<std::size_t>(block_row * block_size + i)] + column * block_size;
            forward_dct_block(rows8, out);
        }
    }
}

// About a megabyte a chunk, so that each is a block of its own that goes back to the system when
// freed (the program sets glibc's threshold for that at 256 kB).
constexpr std::size_t chunk_bytes = std::size_t{1} << 20;

DctPlane plane_for(const Component& k)
{
    DctPlane plane{k.blocks_wide, k.blocks_high, k.h, k.v, 1, {}};
    const std::size_t row_values = static_cast<std::size_t>(k.blocks_wide) * 64;
    plane.rows_per_chunk = std::max(1, static_cast<int>(chunk_bytes / (row_values * sizeof(std::int16_t))));
    for (int first = 0; first < k.blocks_high; first += plane.rows_per_chunk) {
        const int rows = std::min(plane.rows_per_chunk, k.blocks_high - first);
        plane.chunks.push_back(std::make_unique_for_overwrite<std::int16_t[]>(row_values * rows));
    }
    return plane;
}

bool valid(QSize size, PlaneLayout layout)
{
    const auto in_range = [](int f) { return f >= 1 && f <= 4; };
    return size.width() > 0 && size.height() > 0 && size.width() <= largest_jpeg_side
           && size.height() <= largest_jpeg_side
           && (layout.grayscale || (in_range(layout.chroma.horizontal) && in_range(layout.chroma.vertical)));
}

DctPlanes make_planes(const QImage& picture, PlaneLayout layout, const std::atomic<bool>* stop)
{
    DctPlanes planes;
    planes.size = picture.size();
    planes.layout = layout;
    int max_h = 1;
    int max_v = 1;
    const std::vector<Component> components = components_of(picture.size(), layout, max_h, max_v);
    planes.mcus_wide = round_up_division(picture.width(), max_h * block_size);
    planes.mcus_high = round_up_division(picture.height(), max_v * block_size);
    for (const Component& k : components)
        planes.planes.push_back(plane_for(k));
    const int padded_width = planes.mcus_wide * max_h * block_size;
    ConvertedStrip strip(picture, static_cast<int>(components.size()), max_v * block_size, padded_width);
    std::vector<std::uint8_t> reduced(static_cast<std::size_t>(padded_width) * max_v * block_size);
    for (int imcu_row = 0; imcu_row < planes.mcus_high; ++imcu_row) {
        if (stop_requested(stop))
            return {};
        strip.convert(imcu_row * max_v * block_size);
        for (std::size_t c = 0; c < components.size(); ++c)
            transform_strip(strip, static_cast<int>(c), components[c], imcu_row, reduced, planes.planes[c]);
    }
    return planes;
}

}  // namespace

void DctPlane::release_rows_before(int r)
{
    for (int chunk = 0; chunk < static_cast<int>(chunks.size()); ++chunk) {
        if (std::min((chunk + 1) * rows_per_chunk, blocks_high) <= r)
            chunks[static_cast<std::size_t>(chunk)].reset();
    }
}

std::size_t DctPlanes::bytes() const
{
    std::size_t total = 0;
    for (const DctPlane& plane : planes)
        total += static_cast<std::size_t>(plane.blocks_wide) * plane.blocks_high * 64 * sizeof(std::int16_t);
    return total;
}

DctPlanes make_dct_planes(const QImage& picture, PlaneLayout layout, const std::atomic<bool>* stop)
{
    if (picture.isNull() || !valid(picture.size(), layout))
        return {};
    if (layout.grayscale)
        layout.chroma = ChromaLayout{};
    try {
        if (picture.format() == QImage::Format_RGB32 || picture.format() == QImage::Format_ARGB32)
            return make_planes(picture, layout, stop);
        const QImage converted =
            picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        return converted.isNull() ? DctPlanes{} : make_planes(converted, layout, stop);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

double dct_plane_bytes_per_pixel(PlaneLayout layout)
{
    const double bytes_per_sample = sizeof(std::int16_t);
    if (layout.grayscale)
        return bytes_per_sample;
    return bytes_per_sample * (1.0 + 2.0 / (layout.chroma.horizontal * layout.chroma.vertical));
}
