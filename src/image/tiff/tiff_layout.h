#pragma once
// What the tags of a TIFF page say about its pixels, read once, with libtiff's defaults where a
// tag is missing.

#include <tiffio.h>

struct TiffLayout {
    int width{0};
    int height{0};
    uint16_t bits{1};
    uint16_t samples{1};
    uint16_t photometric{PHOTOMETRIC_MINISBLACK};
    uint16_t planar{PLANARCONFIG_CONTIG};
    uint16_t sample_format{SAMPLEFORMAT_UINT};
    uint16_t ink_set{INKSET_CMYK};
    uint16_t alpha{EXTRASAMPLE_UNSPECIFIED};  // the kind of the first extra sample, if any
    uint16_t orientation{ORIENTATION_TOPLEFT};
};

// The current directory's layout; sides over 2^30 are cut to 2^30, which no picture fits in.
TiffLayout layout_of(TIFF* tiff);

// CMYK inks, whose profile is not one for the RGB picture handed on.
bool is_cmyk(const TiffLayout& layout);
