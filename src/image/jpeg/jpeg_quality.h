#pragma once
// Estimates the quality setting a JPEG file was written with, from its quantization tables.
// Files made with libjpeg's standard tables give back the exact quality (1..100); other tables
// give the quality whose standard tables hold about the same total. The JPEG reader hands over
// the tables it has read.

#include <array>
#include <cstdint>

using QuantTable = std::array<std::uint16_t, 64>;  // natural (row-major) order

// chroma may be null (a greyscale file has only the luminance table).
int estimate_quality_from_tables(const QuantTable& luma, const QuantTable* chroma);
