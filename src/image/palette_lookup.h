#pragma once
// The nearest palette entry (least squared RGB distance) to any 8-bit colour, exact. The colour
// cube is cut into 8 x 8 x 8 cells; each cell's list of the entries that can be nearest to some
// colour in it is made the first time a colour falls there, so a lookup compares a few entries.

#include <QRgb>

#include <cstdint>
#include <vector>

class PaletteLookup {
public:
    // palette: 1 to 256 colours (alpha ignored); the lookup keeps its own copy.
    explicit PaletteLookup(const std::vector<QRgb>& palette);

    int nearest(int red, int green, int blue);

private:
    static constexpr int cell_bits = 3;
    static constexpr int cells_a_side = 256 >> cell_bits;

    const std::vector<std::uint8_t>& candidates(int cell, int red, int green, int blue);

    std::vector<QRgb> palette_;
    std::vector<std::vector<std::uint8_t>> cells_;
};
