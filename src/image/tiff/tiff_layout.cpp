/*
 * Reads the tags of the TIFF's current directory into a TiffLayout in one pass. Tags read with
 * libtiff's defaults fill in a missing value; the others keep the struct's own initial value.
 */
#include "image/tiff/tiff_layout.h"

#include <algorithm>

TiffLayout layout_of(TIFF* tiff)
{
    TiffLayout layout;
    uint32_t width = 0;
    uint32_t height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    // The cap keeps the int cast from going negative: a width of 0xFFFFFFFF becomes 1073741824.
    layout.width = int(std::min<uint32_t>(width, 1u << 30));
    layout.height = int(std::min<uint32_t>(height, 1u << 30));
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &layout.bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &layout.samples);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &layout.photometric);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &layout.planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &layout.sample_format);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &layout.ink_set);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &layout.orientation);
    uint16_t extra_count = 0;
    uint16_t* extra = nullptr;
    // Only the kind of the first extra sample is kept. Any later extra samples are not recorded.
    if (TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extra_count, &extra) && extra_count > 0 && extra != nullptr)
        layout.alpha = extra[0];
    return layout;
}

bool is_cmyk(const TiffLayout& layout)
{
    return layout.photometric == PHOTOMETRIC_SEPARATED && layout.ink_set == INKSET_CMYK;
}
