#include "image/jpeg/chroma_detail.h"

#include "image/core/stop_flag.h"
#include "image/jpeg/colour_rows.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// A 2 x 2 cell counts when one of its pixels' Cb or Cr lies more than 12 levels from the cell's
// mean: halving the chroma moves that pixel's colour by as much. Measured on ten photos, the
// pictures whose chroma was already halved (JPEG sources) have at most 1 such cell in 10 000; those
// where 4:2:0 visibly loses colour at quality 90 (a night sky's coloured points, lamps at dusk, a
// portrait, rock and sea) have 30 to 600 (docs/jpeg-encoder.md). One cell in 2000 divides them.
constexpr int cell_deviation = 12;
constexpr std::int64_t cells_per_fine_cell = 2000;
constexpr int rows_between_stop_checks = 64;

struct ChromaRows {
    std::vector<std::uint8_t> y, cb[2], cr[2];
    std::vector<quint32> composited;
};

// Row row of the picture into its Cb and Cr (slot 0 or 1), through the encoder's own conversion.
void convert_row(const QImage& picture, int row, ChromaRows& rows, int slot)
{
    const auto* pixels = reinterpret_cast<const quint32*>(picture.constScanLine(row));
    if (picture.format() == QImage::Format_ARGB32) {
        composite_over_white(reinterpret_cast<const QRgb*>(pixels), rows.composited.data(), picture.width());
        pixels = rows.composited.data();
    }
    rgb_row_to_ycc(pixels, picture.width(), rows.y.data(), rows.cb[slot].data(), rows.cr[slot].data());
}

// Whether a cell of the plane's two rows at column x strays from its mean: 4 x a pixel against
// the sum of the four, so that no division rounds.
bool strays(const std::vector<std::uint8_t>* plane, int x)
{
    const int values[4] = {plane[0][x], plane[0][x + 1], plane[1][x], plane[1][x + 1]};
    const int sum = values[0] + values[1] + values[2] + values[3];
    for (const int v : values) {
        if (std::abs(4 * v - sum) > 4 * cell_deviation)
            return true;
    }
    return false;
}

}  // namespace

bool has_fine_chroma(const QImage& picture, const std::atomic<bool>* stop)
{
    const QImage rgb = picture.format() == QImage::Format_RGB32 || picture.format() == QImage::Format_ARGB32
                           ? picture
                           : picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_ARGB32
                                                                               : QImage::Format_RGB32);
    const int width = rgb.width() / 2 * 2;
    const int height = rgb.height() / 2 * 2;
    const std::int64_t cells = std::int64_t{width / 2} * (height / 2);
    if (cells == 0)
        return true;  // a picture of one row or column: nothing to halve across
    const std::int64_t enough = cells / cells_per_fine_cell + 1;
    ChromaRows rows;
    const auto w = static_cast<std::size_t>(rgb.width());
    rows.y.resize(w);
    rows.composited.resize(w);
    for (int slot = 0; slot < 2; ++slot) {
        rows.cb[slot].resize(w);
        rows.cr[slot].resize(w);
    }
    std::int64_t fine = 0;
    for (int row = 0; row < height; row += 2) {
        if (row % rows_between_stop_checks == 0 && stop_requested(stop))
            return true;
        convert_row(rgb, row, rows, 0);
        convert_row(rgb, row + 1, rows, 1);
        for (int x = 0; x < width; x += 2)
            fine += strays(rows.cb, x) || strays(rows.cr, x) ? 1 : 0;
        if (fine >= enough)
            return true;
    }
    return false;
}
