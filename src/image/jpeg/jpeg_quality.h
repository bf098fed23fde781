#pragma once
// The program's quantisation tables at a quality setting (1..100), and the quality setting a JPEG
// file was written with, estimated from its tables. A quality scales the program's tables as
// libjpeg's jpeg_set_quality scales its own (the JPEG standard's example tables), and they keep
// libjpeg's totals, so that tools which read a quality back from the totals read the one that was
// set. The JPEG reader hands over the tables it has read.

#include <array>
#include <cstdint>

using QuantTable = std::array<std::uint16_t, 64>;  // natural (row-major) order

struct QuantTables {
    QuantTable luma;
    QuantTable chroma;
};

// The program's tables at a quality, which the rate-distortion quantiser writes (jpeg_quality.cpp
// says how they were made); entries within 1..255, as in a baseline file.
QuantTables program_tables(int quality);

// Files made with libjpeg's or the program's tables give back the exact quality (1..100); other
// tables give the quality whose standard tables hold about the same total. chroma may be null (a
// greyscale file has only the luminance table).
int estimate_quality_from_tables(const QuantTable& luma, const QuantTable* chroma);
