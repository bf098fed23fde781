#pragma once
// The nearest palette entry (least squared RGB distance) to any 8-bit colour, exact. The colour
// cube is cut into 8 x 8 x 8 cells, grouped in blocks of 4 x 4 x 4 cells; the list of entries that
// can be nearest to some colour of a cell (or block) is made the first time a colour falls there,
// a cell's from its block's, so a lookup compares a few entries.

#include <QRgb>

#include <cstdint>
#include <vector>

class PaletteLookup {
public:
    // palette: 1 to 256 colours (alpha ignored); the lookup keeps its own copy.
    explicit PaletteLookup(const std::vector<QRgb>& palette);

    int nearest(int red, int green, int blue);

private:
    struct Candidate {
        float from_centre;  // distance from the centre of the cell
        std::uint8_t entry;
    };
    struct Span {
        std::uint32_t begin{}, end{};
    };
    // One level of cells of side 1 << bits, with their lists of candidates.
    struct Level {
        int bits;
        std::vector<Span> cells;  // empty until the cell is first used
        std::vector<Candidate> pool;
    };

    Span cell_candidates(int red, int green, int blue);
    void fill(Level& level, Span& span, int red, int green, int blue, const Candidate* from, std::size_t count);

    std::vector<QRgb> palette_;
    std::vector<Candidate> all_;
    Level blocks_, cells_;
};
