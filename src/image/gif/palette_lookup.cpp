#include "image/gif/palette_lookup.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {

constexpr int cell_bits = 3;
constexpr int block_bits = 5;

int squared(int value)
{
    return value * value;
}

// The squared distance from value to the nearest and to the farthest point of [low, high].
std::array<int, 2> span_distances(int value, int low, int high)
{
    const int nearest = value < low ? low - value : value > high ? value - high : 0;
    return {squared(nearest), squared(std::max(value - low, high - value))};
}

// The distance between a colour and the centre of the cell of side 1 << bits that holds (r, g, b).
float from_centre(int red, int green, int blue, int r, int g, int b, int bits)
{
    const int side = 1 << bits;
    const auto twice_off = [&](int value, int corner) { return squared(2 * (value - (corner & ~(side - 1))) - (side - 1)); };
    return std::sqrt(static_cast<float>(twice_off(red, r) + twice_off(green, g) + twice_off(blue, b))) / 2;
}

std::size_t cell_index(int red, int green, int blue, int bits)
{
    const int per_side = 256 >> bits;
    return static_cast<std::size_t>((((red >> bits) * per_side) + (green >> bits)) * per_side + (blue >> bits));
}

}  // namespace

PaletteLookup::PaletteLookup(const std::vector<QRgb>& palette)
    : palette_(palette),
      blocks_{block_bits, std::vector<Span>(cell_index(255, 255, 255, block_bits) + 1), {}},
      cells_{cell_bits, std::vector<Span>(cell_index(255, 255, 255, cell_bits) + 1), {}}
{
    for (std::size_t i = 0; i < palette_.size(); ++i)
        all_.push_back({0, static_cast<std::uint8_t>(i)});
}

// An entry can be nearest to some colour of the cell only if its distance to the cell's nearest
// point is no more than the smallest distance any entry has to the cell's farthest point. The
// list is sorted by distance from the cell's centre, so a search can stop early.
void PaletteLookup::fill(Level& level, Span& span, int red, int green, int blue, const Candidate* from, std::size_t count)
{
    const int side = 1 << level.bits;
    const int r0 = red & ~(side - 1), g0 = green & ~(side - 1), b0 = blue & ~(side - 1);
    std::array<int, 256> nearest_point{};
    int bound = std::numeric_limits<int>::max();
    for (std::size_t k = 0; k < count; ++k) {
        const QRgb entry = palette_[from[k].entry];
        const auto r = span_distances(qRed(entry), r0, r0 + side - 1);
        const auto g = span_distances(qGreen(entry), g0, g0 + side - 1);
        const auto b = span_distances(qBlue(entry), b0, b0 + side - 1);
        nearest_point[k] = r[0] + g[0] + b[0];
        bound = std::min(bound, r[1] + g[1] + b[1]);
    }
    span.begin = static_cast<std::uint32_t>(level.pool.size());
    for (std::size_t k = 0; k < count; ++k) {
        if (nearest_point[k] > bound)
            continue;
        const QRgb entry = palette_[from[k].entry];
        level.pool.push_back({from_centre(qRed(entry), qGreen(entry), qBlue(entry), r0, g0, b0, level.bits), from[k].entry});
    }
    span.end = static_cast<std::uint32_t>(level.pool.size());
    std::sort(level.pool.begin() + span.begin, level.pool.end(),
              [](const Candidate& a, const Candidate& b) { return a.from_centre < b.from_centre; });
}

// Whatever can be nearest somewhere in a cell can be nearest somewhere in its block, so a cell's
// list is cut from its block's short list instead of the whole palette.
PaletteLookup::Span PaletteLookup::cell_candidates(int red, int green, int blue)
{
    Span& cell = cells_.cells[cell_index(red, green, blue, cell_bits)];
    if (cell.end != 0)
        return cell;
    Span& block = blocks_.cells[cell_index(red, green, blue, block_bits)];
    if (block.end == 0)
        fill(blocks_, block, red, green, blue, all_.data(), all_.size());
    fill(cells_, cell, red, green, blue, blocks_.pool.data() + block.begin, block.end - block.begin);
    return cell;
}

// By the triangle inequality an entry whose distance from the centre exceeds the colour's own by
// more than the best distance found cannot be nearer, nor can any after it. Squared distances
// spare a square root per entry.
int PaletteLookup::nearest(int red, int green, int blue)
{
    const Span span = cell_candidates(red, green, blue);
    const Candidate* list = cells_.pool.data();
    if (span.end - span.begin == 1)
        return list[span.begin].entry;
    const float offset = from_centre(red, green, blue, red, green, blue, cell_bits);
    int best = list[span.begin].entry;
    int best_distance = std::numeric_limits<int>::max();
    for (std::uint32_t k = span.begin; k < span.end; ++k) {
        const float gap = list[k].from_centre - offset;
        if (gap > 0 && gap * gap > static_cast<float>(best_distance) + 0.01f)
            break;
        const QRgb entry = palette_[list[k].entry];
        const int distance = squared(qRed(entry) - red) + squared(qGreen(entry) - green) + squared(qBlue(entry) - blue);
        if (distance < best_distance) {
            best_distance = distance;
            best = list[k].entry;
        }
    }
    return best;
}
