#pragma once
// Reading the stored rows of a TIFF page, from strips or tiles alike, in order from the top, as
// libtiff decodes them: with the samples interleaved (planar configuration 1) one plane, else a
// plane a sample, of which the first `planes` are read. No buffer larger than the decode limit is
// allocated; a strip or tile that cannot be read whole ends the reading with false.

#include <tiffio.h>

#include <functional>
#include <span>

struct StoredRows {
    int width{0};
    int height{0};
    int pixel_bits{8};  // the bits of one pixel within one plane
    int planes{1};      // how many planes to read
};

// planes[p] holds row y of plane p: width x pixel_bits bits, padded to a whole byte.
using TakeRow = std::function<void(int y, std::span<const unsigned char* const> planes)>;

bool read_stored_rows(TIFF* tiff, const StoredRows& rows, const TakeRow& take_row);
