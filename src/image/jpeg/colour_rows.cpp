#include "image/jpeg/colour_rows.h"

#include "image/jpeg/vector_path.h"

#include <cstring>

namespace {

// The JFIF conversion from RGB in 16-bit fixed point, as libjpeg does it: luma rounds to
// nearest, and the chroma offset leaves out the last 1/65536 so that 255 is never exceeded.
constexpr int scale_bits = 16;
constexpr std::uint32_t fix16(double x)
{
    return static_cast<std::uint32_t>(x * (1 << scale_bits) + 0.5);
}
constexpr std::uint32_t one_half = 1u << (scale_bits - 1);
constexpr std::uint32_t chroma_offset = (128u << scale_bits) + one_half - 1;

constexpr std::uint32_t y_r = fix16(0.29900);
constexpr std::uint32_t y_g = fix16(0.58700);
constexpr std::uint32_t y_b = fix16(0.11400);
constexpr std::uint32_t cb_r = fix16(0.16874);
constexpr std::uint32_t cb_g = fix16(0.33126);
constexpr std::uint32_t half = fix16(0.5);
constexpr std::uint32_t cr_g = fix16(0.41869);
constexpr std::uint32_t cr_b = fix16(0.08131);

// The loops run in chunks of a fixed count into local arrays, which is what lets GCC's
// vectoriser at -O2 take them (it wants a known trip count and no possible overlap); the tail of
// a row runs one pixel at a time. The products are unsigned 16 x 16 bits into 32, which SSE2 has.
constexpr int chunk = 16;

struct Rgb {
    std::uint16_t r[chunk];
    std::uint16_t g[chunk];
    std::uint16_t b[chunk];
};

// Cb and Cr subtract their negative terms last: the sums are never below zero, so unsigned
// arithmetic gives them exactly.
template <int count>
[[gnu::always_inline]] inline void convert_chunk(const quint32* pixels, std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr)
{
    Rgb c;
    for (int i = 0; i < count; ++i) {
        c.r[i] = static_cast<std::uint16_t>((pixels[i] >> 16) & 0xff);
        c.g[i] = static_cast<std::uint16_t>((pixels[i] >> 8) & 0xff);
        c.b[i] = static_cast<std::uint16_t>(pixels[i] & 0xff);
    }
    std::uint8_t out[3][chunk];
    for (int i = 0; i < count; ++i)
        out[0][i] = static_cast<std::uint8_t>((y_r * c.r[i] + y_g * c.g[i] + y_b * c.b[i] + one_half) >> scale_bits);
    std::memcpy(y, out[0], count);
    if (cb == nullptr)
        return;
    for (int i = 0; i < count; ++i) {
        out[1][i] = static_cast<std::uint8_t>((half * c.b[i] + chroma_offset - cb_r * c.r[i] - cb_g * c.g[i]) >> scale_bits);
        out[2][i] = static_cast<std::uint8_t>((half * c.r[i] + chroma_offset - cr_g * c.g[i] - cr_b * c.b[i]) >> scale_bits);
    }
    std::memcpy(cb, out[1], count);
    std::memcpy(cr, out[2], count);
}

[[gnu::always_inline]] inline void convert_row(const quint32* pixels, int width, std::uint8_t* y, std::uint8_t* cb,
                                               std::uint8_t* cr)
{
    const auto at = [](std::uint8_t* row, int x) { return row == nullptr ? nullptr : row + x; };
    int x = 0;
    for (; x + chunk <= width; x += chunk)
        convert_chunk<chunk>(pixels + x, y + x, at(cb, x), at(cr, x));
    for (; x < width; ++x)
        convert_chunk<1>(pixels + x, y + x, at(cb, x), at(cr, x));
}

// The same loops vectorised for AVX2: twice the pixels an instruction.
#if JPEG_AVX2_PATH
[[gnu::target("avx2")]] void convert_row_avx2(const quint32* pixels, int width, std::uint8_t* y, std::uint8_t* cb,
                                                std::uint8_t* cr)
{
    convert_row(pixels, width, y, cb, cr);
}
#endif

}  // namespace

void rgb_row_to_ycc(const quint32* pixels, int width, std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr)
{
#if JPEG_AVX2_PATH
    if (processor_has_avx2())
        return convert_row_avx2(pixels, width, y, cb, cr);
#endif
    convert_row(pixels, width, y, cb, cr);
}

void composite_over_white(const QRgb* source, quint32* target, int width)
{
    for (int x = 0; x < width; ++x) {
        const int a = qAlpha(source[x]);
        const auto blend = [a](int c) { return (c * a + 255 * (255 - a) + 127) / 255; };
        target[x] = qRgb(blend(qRed(source[x])), blend(qGreen(source[x])), blend(qBlue(source[x])));
    }
}
