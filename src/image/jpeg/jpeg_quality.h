#pragma once
// The quantisation tables that a quality setting (1..100) stands for, and the quality setting a
// JPEG file was written with, estimated from its tables. A quality scales a pair of base tables
// as libjpeg's jpeg_quality_scaling does: libjpeg's own (the JPEG standard's example tables) or
// the program's, whose totals are the same, so that tools which read a quality back from the
// totals read about the one that was set. The JPEG reader hands over the tables it has read.

#include <array>
#include <cstdint>

using QuantTable = std::array<std::uint16_t, 64>;  // natural (row-major) order

enum class TableSet {
    standard,  // libjpeg's tables: its own encoder's, and the rounding quantiser's
    program,   // the rate-distortion quantiser's (jpeg_quality.cpp says how they were made)
};

struct QuantTables {
    QuantTable luma;
    QuantTable chroma;
};

// The tables at a quality, capped at 255 as in a baseline file.
QuantTables tables_at(TableSet set, int quality);

// Files made with libjpeg's or the program's tables give back the exact quality (1..100); other
// tables give the quality whose standard tables hold about the same total. chroma may be null (a
// greyscale file has only the luminance table).
int estimate_quality_from_tables(const QuantTable& luma, const QuantTable* chroma);
