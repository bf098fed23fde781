#pragma once
// How much each block's error counts in the rate-distortion search against its bits. A block
// that the picture covers only in part counts far more: libjpeg fills the rest by repeating the
// last column and row, so the squared error of the whole block is mostly that of the repeated
// pixels and says little about the few that are seen (a 2 x 2 picture has one pixel in 64 of its
// own). Tiny graphics and the picture's right and bottom edges keep their colours so.

#include "image/jpeg/dct_planes.h"

#include <cstdint>
#include <vector>

// The weight that counts an error as it is, and that of a block the picture covers in part.
inline constexpr int unit_weight = 16;
inline constexpr int partial_block_weight = 255;

// Per component, each block's weight in raster order.
std::vector<std::vector<std::uint8_t>> block_weights(const DctPlanes& planes);
