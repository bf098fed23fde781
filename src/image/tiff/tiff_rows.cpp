#include "image/tiff/tiff_rows.h"

#include "image/picture_loader.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// A buffer that libtiff fills before it is read, so it is not cleared first: a page that claims
// large strips but holds little data costs address space, not memory.
using Buffer = std::unique_ptr<unsigned char[]>;

Buffer buffer_of(tmsize_t size)
{
    if (size <= 0 || size > decoded_picture_limit)
        return nullptr;
    return std::make_unique_for_overwrite<unsigned char[]>(std::size_t(size));
}

bool read_strips(TIFF* tiff, int height, tmsize_t row_bytes, const TakeRow& take_row)
{
    uint32_t rows_per_strip = 0;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
    const int strip_rows = int(std::clamp<uint32_t>(rows_per_strip, 1, uint32_t(height)));
    const Buffer strip = buffer_of(row_bytes * strip_rows);
    if (!strip)
        return false;
    for (int y = 0; y < height; y += strip_rows) {
        const int rows = std::min(strip_rows, height - y);
        const tmsize_t wanted = row_bytes * rows;
        if (TIFFReadEncodedStrip(tiff, TIFFComputeStrip(tiff, uint32_t(y), 0), strip.get(), wanted) < wanted)
            return false;
        for (int row = 0; row < rows; ++row)
            take_row(y + row, strip.get() + row * row_bytes);
    }
    return true;
}

struct TileGrid {
    int width;       // of a tile, in pixels
    int height;
    tmsize_t bytes;  // of a whole tile
    tmsize_t row_bytes;
};

// Reads the tiles of one band of rows, from y, side by side into band.
bool read_band(TIFF* tiff, const TileGrid& grid, int y, int rows, int width, unsigned char* tile,
               unsigned char* band, tmsize_t row_bytes)
{
    const tmsize_t pixel_bytes = row_bytes / width;
    for (int x = 0; x < width; x += grid.width) {
        if (TIFFReadEncodedTile(tiff, TIFFComputeTile(tiff, uint32_t(x), uint32_t(y), 0, 0), tile, grid.bytes) < 0)
            return false;
        const std::size_t columns = std::size_t(std::min(grid.width, width - x)) * std::size_t(pixel_bytes);
        for (int row = 0; row < rows; ++row)
            std::memcpy(band + row * row_bytes + x * pixel_bytes, tile + row * grid.row_bytes, columns);
    }
    return true;
}

bool read_tiles(TIFF* tiff, int width, int height, tmsize_t row_bytes, const TakeRow& take_row)
{
    uint32_t tile_width = 0;
    uint32_t tile_height = 0;
    if (!TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tile_width) || !TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tile_height)
        || tile_width == 0 || tile_height == 0)
        return false;
    const TileGrid grid{int(std::min<uint32_t>(tile_width, 1u << 30)), int(std::min<uint32_t>(tile_height, 1u << 30)),
                        TIFFTileSize(tiff), TIFFTileRowSize(tiff)};
    const int band_rows = std::min(grid.height, height);
    const Buffer tile = buffer_of(grid.bytes);
    const Buffer band = buffer_of(row_bytes * band_rows);
    if (!tile || !band || grid.row_bytes * band_rows > grid.bytes)
        return false;
    for (int y = 0; y < height; y += grid.height) {
        const int rows = std::min(grid.height, height - y);
        if (!read_band(tiff, grid, y, rows, width, tile.get(), band.get(), row_bytes))
            return false;
        for (int row = 0; row < rows; ++row)
            take_row(y + row, band.get() + row * row_bytes);
    }
    return true;
}

}  // namespace

bool read_interleaved_rows(TIFF* tiff, int width, int height, const TakeRow& take_row)
{
    const tmsize_t row_bytes = TIFFScanlineSize(tiff);
    if (row_bytes <= 0 || width <= 0 || height <= 0 || row_bytes % width != 0)
        return false;
    return TIFFIsTiled(tiff) ? read_tiles(tiff, width, height, row_bytes, take_row)
                             : read_strips(tiff, height, row_bytes, take_row);
}
