#include "image/tiff/tiff_rows.h"

#include "image/core/decoded_picture.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace {

// A buffer that libtiff fills before it is read, so it is not cleared first: a page that claims
// large strips but holds little data costs address space, not memory.
using Buffer = std::unique_ptr<unsigned char[]>;

Buffer buffer_of(qint64 size)
{
    if (size <= 0 || size > decoded_picture_limit)
        return nullptr;
    return std::make_unique_for_overwrite<unsigned char[]>(std::size_t(size));
}

tmsize_t bytes_for(qint64 pixels, int pixel_bits)
{
    return tmsize_t((pixels * pixel_bits + 7) / 8);
}

// How the page is cut into the pieces libtiff decodes one at a time: strips as wide as the page,
// or tiles.
struct Pieces {
    bool tiled{false};
    int width{0};  // pixels
    int height{0};  // rows
    tmsize_t bytes{0};  // of a whole piece
    tmsize_t row_bytes{0};
};

Pieces strips_of(TIFF* tiff, const StoredRows& rows, tmsize_t row_bytes)
{
    uint32_t rows_per_strip = 0;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
    const int strip_rows = int(std::clamp<uint32_t>(rows_per_strip, 1, uint32_t(rows.height)));
    return Pieces{false, rows.width, strip_rows, row_bytes * strip_rows, row_bytes};
}

std::optional<Pieces> tiles_of(TIFF* tiff, const StoredRows& rows)
{
    uint32_t tile_width = 0;
    uint32_t tile_height = 0;
    if (!TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tile_width) || !TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tile_height)
        || tile_width == 0 || tile_height == 0)
        return std::nullopt;
    const Pieces tiles{true, int(std::min<uint32_t>(tile_width, 1u << 30)), int(std::min<uint32_t>(tile_height, 1u << 30)),
                       TIFFTileSize(tiff), TIFFTileRowSize(tiff)};
    // Each tile's columns must start on a whole byte of the row, and its rows fit in the tile.
    if (qint64(tiles.width) * rows.pixel_bits % 8 != 0 || tiles.row_bytes != bytes_for(tiles.width, rows.pixel_bits)
        || tiles.row_bytes <= 0 || tiles.row_bytes > tiles.bytes / tiles.height)
        return std::nullopt;
    return tiles;
}

// Reads the band of rows from y, each plane's rows plane_bytes apart in band, the tiles of a row
// side by side.
bool read_band(TIFF* tiff, const StoredRows& rows, const Pieces& pieces, int y, int count, unsigned char* piece,
               unsigned char* band, qint64 plane_bytes)
{
    const tmsize_t row_bytes = bytes_for(rows.width, rows.pixel_bits);
    for (int plane = 0; plane < rows.planes; ++plane) {
        unsigned char* plane_rows = band + plane * plane_bytes;
        if (!pieces.tiled) {
            const tmsize_t wanted = row_bytes * count;
            if (TIFFReadEncodedStrip(tiff, TIFFComputeStrip(tiff, uint32_t(y), uint16_t(plane)), plane_rows, wanted) < wanted)
                return false;
            continue;
        }
        for (int x = 0; x < rows.width; x += pieces.width) {
            const uint32_t tile = TIFFComputeTile(tiff, uint32_t(x), uint32_t(y), 0, uint16_t(plane));
            if (TIFFReadEncodedTile(tiff, tile, piece, pieces.bytes) < 0)
                return false;
            const tmsize_t at = tmsize_t(x) * rows.pixel_bits / 8;
            const tmsize_t columns = bytes_for(std::min(pieces.width, rows.width - x), rows.pixel_bits);
            for (int row = 0; row < count; ++row)
                std::memcpy(plane_rows + row * row_bytes + at, piece + row * pieces.row_bytes, std::size_t(columns));
        }
    }
    return true;
}

}  // namespace

bool read_stored_rows(TIFF* tiff, const StoredRows& rows, const TakeRow& take_row)
{
    if (rows.width <= 0 || rows.height <= 0 || rows.pixel_bits <= 0 || rows.planes <= 0)
        return false;
    const tmsize_t row_bytes = bytes_for(rows.width, rows.pixel_bits);
    if (TIFFScanlineSize(tiff) != row_bytes)
        return false;
    const std::optional<Pieces> pieces = TIFFIsTiled(tiff) ? tiles_of(tiff, rows) : strips_of(tiff, rows, row_bytes);
    if (!pieces)
        return false;
    const int band_rows = std::min(pieces->height, rows.height);
    const qint64 plane_bytes = qint64(row_bytes) * band_rows;
    if (plane_bytes > decoded_picture_limit / rows.planes)
        return false;
    const Buffer band = buffer_of(plane_bytes * rows.planes);
    const Buffer piece = pieces->tiled ? buffer_of(pieces->bytes) : nullptr;
    if (!band || (pieces->tiled && !piece))
        return false;
    std::vector<const unsigned char*> planes(std::size_t(rows.planes));
    for (int y = 0; y < rows.height; y += band_rows) {
        const int count = std::min(band_rows, rows.height - y);
        if (!read_band(tiff, rows, *pieces, y, count, piece.get(), band.get(), plane_bytes))
            return false;
        for (int row = 0; row < count; ++row) {
            for (int plane = 0; plane < rows.planes; ++plane)
                planes[std::size_t(plane)] = band.get() + plane * plane_bytes + row * row_bytes;
            take_row(y + row, planes);
        }
    }
    return true;
}
