#include "image/palette_lookup.h"

#include <algorithm>
#include <array>
#include <limits>

namespace {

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

}  // namespace

PaletteLookup::PaletteLookup(const std::vector<QRgb>& palette)
    : palette_(palette), cells_(static_cast<std::size_t>(cells_a_side * cells_a_side * cells_a_side))
{
}

// An entry can be nearest to some colour of the cell only if its distance to the cell's nearest
// point is no more than the smallest distance any entry has to the cell's farthest point.
const std::vector<std::uint8_t>& PaletteLookup::candidates(int cell, int red, int green, int blue)
{
    std::vector<std::uint8_t>& list = cells_[static_cast<std::size_t>(cell)];
    if (!list.empty())
        return list;
    constexpr int side = (1 << cell_bits) - 1;
    const int r0 = red & ~side, g0 = green & ~side, b0 = blue & ~side;
    std::vector<int> nearest_point(palette_.size());
    int bound = std::numeric_limits<int>::max();
    for (std::size_t i = 0; i < palette_.size(); ++i) {
        const QRgb entry = palette_[i];
        const auto r = span_distances(qRed(entry), r0, r0 + side);
        const auto g = span_distances(qGreen(entry), g0, g0 + side);
        const auto b = span_distances(qBlue(entry), b0, b0 + side);
        nearest_point[i] = r[0] + g[0] + b[0];
        bound = std::min(bound, r[1] + g[1] + b[1]);
    }
    for (std::size_t i = 0; i < palette_.size(); ++i) {
        if (nearest_point[i] <= bound)
            list.push_back(static_cast<std::uint8_t>(i));
    }
    return list;
}

int PaletteLookup::nearest(int red, int green, int blue)
{
    const int cell = ((red >> cell_bits) * cells_a_side + (green >> cell_bits)) * cells_a_side + (blue >> cell_bits);
    int best = 0;
    int best_distance = std::numeric_limits<int>::max();
    for (const std::uint8_t i : candidates(cell, red, green, blue)) {
        const QRgb entry = palette_[i];
        const int distance = squared(qRed(entry) - red) + squared(qGreen(entry) - green) + squared(qBlue(entry) - blue);
        if (distance < best_distance) {
            best_distance = distance;
            best = i;
        }
    }
    return best;
}
