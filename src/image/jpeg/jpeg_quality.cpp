#include "image/jpeg/jpeg_quality.h"

#include "image/jpeg/jpeg_error.h"


#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

// The example tables of the JPEG standard (Annex K), which libjpeg scales for every quality.
constexpr QuantTable standard_luma{
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr QuantTable standard_chroma{
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
    24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// The program's tables are the standard ones made flatter and scaled back to the same total:
// each entry s becomes s^0.8 x c, c fixed once per table. Luma's lowest frequencies get steps up
// to half as coarse again (the DC step 21 for 16), its highest up to 11 % finer; chroma's lowest
// 15-40 % coarser, its highest 2 % finer. With them the rate-distortion search reaches the same
// look on photos, by butteraugli and by colour SSIM, in fewer bytes than with the standard shape
// (flatter still, butteraugli gains and SSIM loses for the luma, the other way for the chroma).
// At each quality the scaled tables are brought to the standard ones' totals exactly
// (program_table), which keeps the quality that tools read back from a file. What each shape
// bought is in docs/measurements.md.
constexpr QuantTable program_luma{
    21, 16, 15, 21, 30, 44,  54,  62, 17, 17, 19, 25, 31,  60, 61,  57,
    19, 18, 21, 30, 44, 59,  69,  58, 19, 22, 28, 34, 54,  83, 77,  63,
    23, 28, 42, 58, 68, 99,  95,  75, 30, 40, 57, 65, 78,  95, 102, 87,
    52, 65, 76, 83, 95, 108, 107, 93, 71, 87, 89, 91, 101, 93, 95,  92};
constexpr QuantTable program_chroma{
    24, 25, 31, 54, 97, 97, 97, 97, 25, 28, 33, 70, 97, 97, 97, 97,
    31, 33, 62, 97, 97, 97, 97, 97, 54, 70, 97, 97, 97, 97, 97, 97,
    97, 97, 97, 97, 97, 97, 97, 97, 97, 97, 97, 97, 97, 97, 97, 97,
    97, 97, 97, 97, 97, 97, 97, 97, 97, 97, 97, 97, 97, 97, 97, 97};

// Scales a base table the way jpeg_add_quant_table does; a baseline file caps entries at 255.
QuantTable scaled(const QuantTable& base, int quality, bool baseline)
{
    const long scale = jpeg_quality_scaling(std::clamp(quality, 1, 100));
    const long cap = baseline ? 255 : 32767;
    QuantTable table{};
    std::transform(base.begin(), base.end(), table.begin(), [&](std::uint16_t value) {
        return static_cast<std::uint16_t>(std::clamp((value * scale + 50) / 100, 1L, cap));
    });
    return table;
}

long total(const QuantTable& table)
{
    return std::accumulate(table.begin(), table.end(), 0L);
}

// One of the program's tables at a quality: scaled, then brought to the total of the standard
// table at the same quality by steps of one, from the highest frequency down (entries kept within
// 1..255). Tools estimate a file's quality by comparing its tables' totals with the standard
// ones', and below 50 some recognise only an equal total: so the file reads back as its quality.
QuantTable program_table(const QuantTable& base, const QuantTable& standard, int quality)
{
    QuantTable table = scaled(base, quality, true);
    long excess = total(table) - total(scaled(standard, quality, true));
    for (bool moved = true; excess != 0 && moved;) {
        moved = false;
        for (int i = 63; i >= 0 && excess != 0; --i) {
            const int step = excess > 0 ? -1 : 1;
            const int value = table[static_cast<std::size_t>(i)] + step;
            if (value < 1 || value > 255)
                continue;
            table[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(value);
            excess += step;
            moved = true;
        }
    }
    return table;
}

// Whether a table is the standard one at a quality, as a baseline file caps it or not.
bool matches(const QuantTable& table, const QuantTable& standard, int quality)
{
    return table == scaled(standard, quality, true) || table == scaled(standard, quality, false);
}

// Inverts libjpeg's quality scaling for the percentage by which the tables exceed the standard.
int quality_for_scale(double scale_percent)
{
    const double quality = scale_percent <= 100.0 ? (200.0 - scale_percent) / 2.0
                                                  : 5000.0 / scale_percent;
    return std::clamp(static_cast<int>(std::lround(quality)), 1, 100);
}

}  // namespace

QuantTables program_tables(int quality)
{
    return {program_table(program_luma, standard_luma, quality),
            program_table(program_chroma, standard_chroma, quality)};
}

int estimate_quality_from_tables(const QuantTable& luma, const QuantTable* chroma)
{
    for (int quality = 1; quality <= 100; ++quality) {
        const bool standard = matches(luma, standard_luma, quality)
                              && (chroma == nullptr || matches(*chroma, standard_chroma, quality));
        const QuantTables program = program_tables(quality);
        const bool own = luma == program.luma && (chroma == nullptr || *chroma == program.chroma);
        if (standard || own)
            return quality;
    }
    long sum = total(luma);
    long standard_sum = total(standard_luma);
    if (chroma != nullptr) {
        sum += total(*chroma);
        standard_sum += total(standard_chroma);
    }
    return quality_for_scale(100.0 * static_cast<double>(sum) / static_cast<double>(standard_sum));
}
