#pragma once
// A picture reduced to at most 256 palette entries, as GIF stores it. Takes Format_RGB32 or
// Format_ARGB32; pixels with alpha below gif_alpha_threshold take the transparent entry (the last
// one). A picture with no more distinct opaque colours than fit keeps exactly those; any other
// gets a chosen palette and Floyd-Steinberg error diffusion in serpentine order.

#include <QImage>

#include <cstdint>
#include <vector>

struct IndexedPicture {
    std::vector<QRgb> palette;          // opaque colours, then the transparent entry if any
    int transparent_index{-1};          // -1 when no pixel is transparent
    std::vector<std::uint8_t> indices;  // width x height, in reading order
};

IndexedPicture index_picture(const QImage& picture);
