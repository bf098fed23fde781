// The JPEG encoder built on kept DCT planes: with plain rounding it gives libjpeg's own bytes in
// every layout, so its colour conversion, reduction and DCT are libjpeg's; its rate-distortion
// choice makes smaller files that look the same, decode cleanly elsewhere, repeat exactly, and
// stop when asked, whatever threads their stripes run on.

#include "foreign_decoders.h"
#include "image/jpeg/dc_chain.h"
#include "image/jpeg/dct_planes.h"
#include "image/jpeg/forward_dct.h"
#include "image/jpeg/vector_path.h"
#include "image/jpeg/huffman_lengths.h"
#include "image/jpeg/jpeg_codec.h"
#include "image/jpeg/jpeg_quality.h"
#include "image/jpeg/rd_quantiser.h"
#include "image_test_support.h"
#include "threads/stripe_pool.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <numeric>
#include <thread>

#include <jpeglib.h>

namespace {

// Noise over a gradient: every coefficient of every block is busy, and odd sizes leave partial
// blocks and MCUs at the edges.
QImage noisy(QSize size, bool alpha)
{
    QImage picture(size, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    std::uint32_t state = 12345;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<int>(state >> 24);
    };
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int base = (x * 3 + y * 5) % 256;
            row[x] = qRgba((base + next() / 2) % 256, (255 - base + next() / 4) % 256, next(), alpha ? next() : 255);
        }
    }
    return picture;
}

// A photo's statistics in small: detail at every scale with less strength the finer it is (as
// the spectra of photos fall off), the colour following the light, plus a soft-edged shape.
QImage photo_scene(QSize size)
{
    std::uint32_t state = 777;
    const auto random = [&state] {
        state = state * 1664525u + 1013904223u;
        return double(state >> 8) / double(1 << 24) - 0.5;
    };
    std::vector<double> light(std::size_t(size.width()) * size.height(), 128.0);
    std::vector<double> tint(light.size(), 0.0);
    for (int cell = 64; cell >= 1; cell /= 2) {
        const int across = size.width() / cell + 2;
        const int down = size.height() / cell + 2;
        std::vector<double> knots(std::size_t(across) * down);
        for (double& k : knots)
            k = random();
        const auto at = [&](int kx, int ky) { return knots[std::size_t(ky) * across + kx]; };
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                const double fx = double(x) / cell, fy = double(y) / cell;
                const int kx = int(fx), ky = int(fy);
                const double u = fx - kx, v = fy - ky;
                const double value = (at(kx, ky) * (1 - u) + at(kx + 1, ky) * u) * (1 - v)
                                     + (at(kx, ky + 1) * (1 - u) + at(kx + 1, ky + 1) * u) * v;
                light[std::size_t(y) * size.width() + x] += value * 2.2 * cell;
                tint[std::size_t(y) * size.width() + x] += value * 0.8 * cell;
            }
        }
    }
    QImage picture(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const std::size_t i = std::size_t(y) * size.width() + x;
            const double shape = std::clamp(30 - std::hypot(x - 90.0, y - 70.0), 0.0, 3.0) / 3 * 50;
            const auto channel = [](double v) { return std::clamp(int(std::lround(v)), 0, 255); };
            picture.setPixel(x, y, qRgb(channel(light[i] + tint[i] + shape), channel(light[i] - 0.5 * shape),
                                        channel(light[i] - tint[i])));
        }
    }
    return picture;
}

// Mean SSIM of the luma over 8 x 8 windows a step of 4 apart, as Wang et al. define it.
double ssim_y(const QImage& a, const QImage& b)
{
    const auto luma = [](QRgb p) { return 0.299 * qRed(p) + 0.587 * qGreen(p) + 0.114 * qBlue(p); };
    const double c1 = 6.5025;  // (0.01 x 255)^2
    const double c2 = 58.5225;  // (0.03 x 255)^2
    double total = 0;
    int windows = 0;
    for (int y0 = 0; y0 + 8 <= a.height(); y0 += 4) {
        for (int x0 = 0; x0 + 8 <= a.width(); x0 += 4) {
            double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
            for (int y = y0; y < y0 + 8; ++y) {
                for (int x = x0; x < x0 + 8; ++x) {
                    const double u = luma(a.pixel(x, y));
                    const double v = luma(b.pixel(x, y));
                    sa += u, sb += v, saa += u * u, sbb += v * v, sab += u * v;
                }
            }
            const double ma = sa / 64, mb = sb / 64;
            const double va = saa / 64 - ma * ma, vb = sbb / 64 - mb * mb, cov = sab / 64 - ma * mb;
            total += (2 * ma * mb + c1) * (2 * cov + c2) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
            ++windows;
        }
    }
    return total / windows;
}

struct LayoutCase {
    const char* name;
    std::optional<ChromaLayout> chroma;
    bool grayscale;
};

const LayoutCase layouts[] = {
    {"by quality", std::nullopt, false},  {"4:2:0", ChromaLayout{2, 2}, false},
    {"4:2:2", ChromaLayout{2, 1}, false}, {"4:4:0", ChromaLayout{1, 2}, false},
    {"4:4:4", ChromaLayout{1, 1}, false}, {"4:1:1", ChromaLayout{4, 1}, false},
    {"grey", std::nullopt, true},
};

JpegOptions options_for(const LayoutCase& layout, int quality, JpegQuantiser quantiser)
{
    JpegOptions options;
    options.quality = quality;
    options.chroma = layout.chroma;
    options.grayscale = layout.grayscale;
    options.quantiser = quantiser;
    return options;
}

constexpr int qualities[] = {1, 23, 50, 75, 89, 90, 97, 100};

// libjpeg's own tables at a quality, as jpeg_set_quality makes them for a baseline file.
QuantTables libjpeg_tables(int quality)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    info.in_color_space = JCS_RGB;
    info.input_components = 3;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    QuantTables tables{};
    std::copy_n(info.quant_tbl_ptrs[0]->quantval, 64, tables.luma.begin());
    std::copy_n(info.quant_tbl_ptrs[1]->quantval, 64, tables.chroma.begin());
    jpeg_destroy_compress(&info);
    return tables;
}

// The tables a file carries, in natural order, as libjpeg's decoder reads them.
std::vector<QuantTable> tables_in(const QByteArray& jpeg)
{
    jpeg_decompress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.constData()), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    std::vector<QuantTable> tables;
    for (const JQUANT_TBL* table : info.quant_tbl_ptrs) {
        if (table != nullptr) {
            QuantTable entries{};
            std::copy_n(table->quantval, 64, entries.begin());
            tables.push_back(entries);
        }
    }
    jpeg_destroy_decompress(&info);
    return tables;
}

}  // namespace

class JpegEncoderTest : public FixtureTest {
    Q_OBJECT

private slots:
    void program_tables_keep_the_standard_totals();
    void each_quantiser_writes_its_tables();
    void rounding_gives_libjpeg_bytes_data();
    void rounding_gives_libjpeg_bytes();
    void vector_dct_gives_the_same_coefficients();
    void other_formats_encode_as_converted_data();
    void other_formats_encode_as_converted();
    void smaller_at_the_same_look_data();
    void smaller_at_the_same_look();
    void small_graphics_keep_their_colours_data();
    void small_graphics_keep_their_colours();
    void same_bytes_every_time();
    void same_bytes_on_any_threads_data();
    void same_bytes_on_any_threads();
    void other_decoders_read_it_cleanly_data();
    void other_decoders_read_it_cleanly();
    void stop_ends_the_new_loops();
    void stop_between_stripes_ends_the_encoding();
    void planes_of_another_layout_give_nothing();
    void code_lengths_fit_in_16_bits();
};

// Other tools read a file's quality from its tables' totals (below 50 some only from an equal
// total): the program's tables have libjpeg's totals at every quality, table by table.
void JpegEncoderTest::program_tables_keep_the_standard_totals()
{
    const auto sum = [](const QuantTable& t) { return std::accumulate(t.begin(), t.end(), 0L); };
    const auto baseline = [](const QuantTable& t) {
        return std::all_of(t.begin(), t.end(), [](int v) { return v >= 1 && v <= 255; });
    };
    for (int quality = 1; quality <= 100; ++quality) {
        const QuantTables program = program_tables(quality);
        const QuantTables standard = libjpeg_tables(quality);
        QCOMPARE(sum(program.luma), sum(standard.luma));
        QCOMPARE(sum(program.chroma), sum(standard.chroma));
        QVERIFY(baseline(program.luma));
        QVERIFY(baseline(program.chroma));
    }
}

// The tables each quantiser's files carry, read back by libjpeg's decoder: libjpeg's own with
// plain rounding (and in libjpeg's own encoder, the benchmarks' yardstick), the program's with the
// rate-distortion search; a grey file has the luma's alone.
void JpegEncoderTest::each_quantiser_writes_its_tables()
{
    const QImage picture = photo_scene(QSize(48, 40));
    for (const int quality : qualities) {
        const QuantTables standard = libjpeg_tables(quality);
        const QuantTables program = program_tables(quality);
        const auto tables_of = [&](const LayoutCase& layout, JpegQuantiser quantiser) {
            return tables_in(encode_jpeg(picture, options_for(layout, quality, quantiser)));
        };
        const std::vector<QuantTable> libjpeg_own =
            tables_in(encode_jpeg_by_rows(picture, options_for(layouts[1], quality, JpegQuantiser::rate_distortion)));
        QCOMPARE(tables_of(layouts[1], JpegQuantiser::rounding), (std::vector{standard.luma, standard.chroma}));
        QCOMPARE(libjpeg_own, (std::vector{standard.luma, standard.chroma}));
        QCOMPARE(tables_of(layouts[1], JpegQuantiser::rate_distortion), (std::vector{program.luma, program.chroma}));
        QCOMPARE(tables_of(layouts[6], JpegQuantiser::rate_distortion), std::vector{program.luma});
    }
}

void JpegEncoderTest::rounding_gives_libjpeg_bytes_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("alpha");
    QTest::addColumn<int>("layout");
    const QSize sizes[] = {QSize(35, 39), QSize(1, 1), QSize(17, 9), QSize(64, 48), QSize(40, 40)};
    for (int l = 0; l < int(std::size(layouts)); ++l) {
        for (const QSize size : sizes) {
            for (const bool alpha : {false, true}) {
                QTest::addRow("%s %dx%d%s", layouts[l].name, size.width(), size.height(), alpha ? " alpha" : "")
                    << size << alpha << l;
            }
        }
    }
    // Planes this large are held in several chunks.
    QTest::newRow("by quality 1100x1000") << QSize(1100, 1000) << false << 0;
    QTest::newRow("4:2:2 1100x1000 alpha") << QSize(1100, 1000) << true << 2;
}

void JpegEncoderTest::rounding_gives_libjpeg_bytes()
{
    QFETCH(QSize, size);
    QFETCH(bool, alpha);
    QFETCH(int, layout);
    const QImage picture = noisy(size, alpha);
    for (const int quality : qualities) {
        JpegOptions options = options_for(layouts[layout], quality, JpegQuantiser::rounding);
        options.icc = QByteArray(300, 'p');
        options.markers = {{JPEG_COM, "a comment"}};
        const QByteArray expected = encode_jpeg_by_rows(picture, options);
        QVERIFY2(!expected.isEmpty(), "libjpeg gave nothing");
        QCOMPARE(encode_jpeg(picture, options), expected);
        // libjpeg's own encoder rounds with libjpeg's tables, whichever quantiser the options name:
        // the benchmarks measure the program against it.
        options.quantiser = JpegQuantiser::rate_distortion;
        QCOMPARE(encode_jpeg_by_rows(picture, options), expected);
    }
}

// The DCT the processor's vector instructions run is checked above only where this machine has
// them; here it meets the portable one on random blocks and on the extremes, where a wrong shift
// or an overflow would show.
void JpegEncoderTest::vector_dct_gives_the_same_coefficients()
{
    if (!processor_has_avx2())
        QSKIP("this processor has no vector path");
    std::uint32_t state = 99;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<std::uint8_t>(state >> 24);
    };
    for (int kind = 0; kind < 2000; ++kind) {
        std::uint8_t samples[8][8];
        for (int r = 0; r < 8; ++r) {
            for (int x = 0; x < 8; ++x) {
                switch (kind) {
                case 0: samples[r][x] = 0; break;
                case 1: samples[r][x] = 255; break;
                case 2: samples[r][x] = (r + x) % 2 == 0 ? 255 : 0; break;
                case 3: samples[r][x] = (r + x) % 2 == 0 ? 0 : 255; break;
                case 4: samples[r][x] = x < 4 ? 0 : 255; break;
                default: samples[r][x] = next();
                }
            }
        }
        const std::uint8_t* rows[8];
        for (int r = 0; r < 8; ++r)
            rows[r] = samples[r];
        std::int16_t fast[64];
        std::int16_t portable[64];
        forward_dct_block(rows, fast);
        forward_dct_block_portable(rows, portable);
        for (int i = 0; i < 64; ++i) {
            if (fast[i] != portable[i])
                QFAIL(qPrintable(QStringLiteral("block %1, coefficient %2: %3, portable %4").arg(kind).arg(i).arg(fast[i]).arg(portable[i])));
        }
    }
}

void JpegEncoderTest::other_formats_encode_as_converted_data()
{
    QTest::addColumn<QImage>("picture");
    const QImage opaque = noisy(QSize(35, 39), false);
    const QImage translucent = noisy(QSize(35, 39), true);
    QTest::newRow("RGB888") << opaque.convertToFormat(QImage::Format_RGB888);
    QTest::newRow("Grayscale8") << opaque.convertToFormat(QImage::Format_Grayscale8);
    QTest::newRow("ARGB32 premultiplied") << translucent.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QTest::newRow("RGBA8888") << translucent.convertToFormat(QImage::Format_RGBA8888);
}

// Any other format is encoded as its conversion to RGB32, or to ARGB32 when it has alpha (which
// is then composited over white).
void JpegEncoderTest::other_formats_encode_as_converted()
{
    QFETCH(QImage, picture);
    const QImage converted =
        picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (const LayoutCase& layout : {layouts[1], layouts[6]}) {
        const JpegOptions options = options_for(layout, 75, JpegQuantiser::rounding);
        QCOMPARE(encode_jpeg(picture, options), encode_jpeg_by_rows(converted, options));
    }
}

void JpegEncoderTest::smaller_at_the_same_look_data()
{
    QTest::addColumn<int>("quality");
    QTest::addColumn<int>("layout");
    QTest::newRow("q50 4:2:0") << 50 << 1;
    QTest::newRow("q75 4:2:0") << 75 << 1;
    QTest::newRow("q92 4:4:4") << 92 << 4;
    QTest::newRow("q75 grey") << 75 << 6;
}

void JpegEncoderTest::smaller_at_the_same_look()
{
    QFETCH(int, quality);
    QFETCH(int, layout);
    const QImage picture = photo_scene(QSize(256, 192));
    const auto encoded = [&](int q, JpegQuantiser quantiser) {
        const QByteArray jpeg = encode_jpeg(picture, options_for(layouts[layout], q, quantiser));
        return std::pair{jpeg.size(), ssim_y(picture, QImage::fromData(jpeg, "jpeg"))};
    };
    const auto [before_bytes, before_ssim] = encoded(quality, JpegQuantiser::rounding);
    const auto [after_bytes, after_ssim] = encoded(quality, JpegQuantiser::rate_distortion);
    // The plain encoding at the highest quality that is not larger looks worse.
    int lower = quality;
    while (lower > 1 && encoded(lower, JpegQuantiser::rounding).first > after_bytes)
        --lower;
    const double lower_ssim = encoded(lower, JpegQuantiser::rounding).second;
    const QString figures = QStringLiteral("bytes x %1, SSIM-Y %2 -> %3; plain at q%4: %5")
                                .arg(double(after_bytes) / double(before_bytes))
                                .arg(before_ssim)
                                .arg(after_ssim)
                                .arg(lower)
                                .arg(lower_ssim);
    // The program's tables are not libjpeg's: flatter, with the same total, they quantise this
    // scene's lowest frequencies more coarsely, so at the same quality the file is far smaller and
    // SSIM-Y a little lower. At equal bytes it must look better.
    QVERIFY2(after_bytes < before_bytes * 0.95, qPrintable(figures));
    QVERIFY2(after_ssim > before_ssim - 0.025, qPrintable(figures));
    QVERIFY2(after_ssim > lower_ssim, qPrintable(figures));
}

void JpegEncoderTest::small_graphics_keep_their_colours_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("layout");
    QTest::addColumn<int>("quality");
    QTest::newRow("2x2 q75 4:2:0") << QSize(2, 2) << 1 << 75;
    QTest::newRow("2x2 q50 4:4:4") << QSize(2, 2) << 4 << 50;
    QTest::newRow("5x3 q90 4:4:4") << QSize(5, 3) << 4 << 90;
    QTest::newRow("12x10 q75 4:2:0") << QSize(12, 10) << 1 << 75;
    QTest::newRow("16x16 q75 4:2:0") << QSize(16, 16) << 1 << 75;
}

// Four flat colours, one a quarter. A picture that only partly fills its blocks is the hard case:
// the squared error of a whole block, most of it the repeated edge, says little about the pixels
// that are seen.
void JpegEncoderTest::small_graphics_keep_their_colours()
{
    QFETCH(QSize, size);
    QFETCH(int, layout);
    QFETCH(int, quality);
    QImage picture(size, QImage::Format_RGB32);
    const QRgb colours[] = {qRgb(200, 90, 80), qRgb(90, 170, 100), qRgb(80, 100, 190), qRgb(230, 210, 120)};
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            picture.setPixel(x, y, colours[(2 * y / size.height()) * 2 + 2 * x / size.width()]);
    }
    const auto errors = [&](JpegQuantiser quantiser) {
        const QImage decoded = QImage::fromData(encode_jpeg(picture, options_for(layouts[layout], quality, quantiser)), "jpeg")
                                   .convertToFormat(QImage::Format_RGB32);
        int largest = 0;
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                const QRgb a = picture.pixel(x, y), b = decoded.pixel(x, y);
                largest = std::max({largest, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                    std::abs(qBlue(a) - qBlue(b))});
            }
        }
        return std::pair{largest, mean_error(picture, decoded)};
    };
    const auto [plain_largest, plain_mean] = errors(JpegQuantiser::rounding);
    const auto [largest, mean] = errors(JpegQuantiser::rate_distortion);
    const QString figures = QStringLiteral("largest error %1 against plain %2, mean %3 against %4")
                                .arg(largest).arg(plain_largest).arg(mean).arg(plain_mean);
    QVERIFY2(largest <= plain_largest + 3, qPrintable(figures));
    QVERIFY2(mean <= plain_mean * 1.1 + 0.5, qPrintable(figures));
}

void JpegEncoderTest::same_bytes_every_time()
{
    const QImage picture = noisy(QSize(67, 45), true);
    for (const LayoutCase& layout : layouts) {
        const JpegOptions options = options_for(layout, 80, JpegQuantiser::rate_distortion);
        const QByteArray first = encode_jpeg(picture, options);
        QVERIFY2(!first.isEmpty(), layout.name);
        QCOMPARE(encode_jpeg(picture, options), first);
        // Kept planes give the same bytes, also to two encodings reading them at once.
        const DctPlanes planes = make_dct_planes(picture, plane_layout_for(options));
        QByteArray beside;
        std::thread other([&] { beside = encode_jpeg(planes, options); });
        const QByteArray here = encode_jpeg(planes, options);
        other.join();
        QCOMPARE(here, first);
        QCOMPARE(beside, first);
    }
}

void JpegEncoderTest::same_bytes_on_any_threads_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("layout");
    QTest::addColumn<int>("quality");
    // The large ones are cut into two or three stripes; the small ones into one.
    QTest::newRow("grey q75 2100x700") << QSize(2100, 700) << 6 << 75;
    QTest::newRow("4:4:4 q92 1100x520") << QSize(1100, 520) << 4 << 92;
    QTest::newRow("4:2:2 q50 1100x700") << QSize(1100, 700) << 2 << 50;
    QTest::newRow("4:2:0 q75 1501x1103") << QSize(1501, 1103) << 1 << 75;
    QTest::newRow("4:2:0 q97 1501x1103") << QSize(1501, 1103) << 1 << 97;
    QTest::newRow("4:2:0 q75 1x1") << QSize(1, 1) << 1 << 75;
    QTest::newRow("4:2:2 q23 35x39") << QSize(35, 39) << 2 << 23;
    QTest::newRow("4:4:4 q100 17x9") << QSize(17, 9) << 4 << 100;
    QTest::newRow("grey q89 1x1") << QSize(1, 1) << 6 << 89;
}

// The stripes run on one thread, on two and on eight of a pool, and on one in reverse order (as
// threads may finish them): from the picture and from kept planes, the bytes stay those of one
// thread in order, with the rate-distortion quantiser and with plain rounding.
void JpegEncoderTest::same_bytes_on_any_threads()
{
    QFETCH(QSize, size);
    QFETCH(int, layout);
    QFETCH(int, quality);
    const QImage picture = photo_scene(size);
    StripePool two(1);
    StripePool eight(7);
    const std::pair<const char*, RunStripes> runners[] = {
        {"2 threads", two.runner()},
        {"8 threads", eight.runner()},
        {"reversed", [](int count, const StripeTask& task) {
             for (int i = count; i-- > 0;)
                 task(i);
         }},
    };
    for (const JpegQuantiser quantiser : {JpegQuantiser::rate_distortion, JpegQuantiser::rounding}) {
        const JpegOptions options = options_for(layouts[layout], quality, quantiser);
        const QByteArray expected = encode_jpeg(picture, options);
        QVERIFY2(!expected.isEmpty(), "nothing was encoded");
        for (const auto& [name, run] : runners) {
            const DctPlanes planes = make_dct_planes(picture, plane_layout_for(options), nullptr, run);
            QVERIFY2(encode_jpeg(planes, options, 0, nullptr, run) == expected, name);
            QVERIFY2(encode_jpeg(picture, options, 0, nullptr, run) == expected, name);
        }
    }
}

void JpegEncoderTest::other_decoders_read_it_cleanly_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("layout");
    QTest::addColumn<int>("quality");
    QTest::newRow("4:2:0 q60 35x39") << QSize(35, 39) << 1 << 60;
    QTest::newRow("4:2:2 q85 17x9") << QSize(17, 9) << 2 << 85;
    QTest::newRow("4:4:0 q40 40x23") << QSize(40, 23) << 3 << 40;
    QTest::newRow("4:4:4 q95 33x33") << QSize(33, 33) << 4 << 95;
    QTest::newRow("grey q75 1x1") << QSize(1, 1) << 6 << 75;
    QTest::newRow("4:2:0 q100 256x192") << QSize(256, 192) << 1 << 100;
}

void JpegEncoderTest::other_decoders_read_it_cleanly()
{
    QFETCH(QSize, size);
    QFETCH(int, layout);
    QFETCH(int, quality);
    const QImage picture = photo_scene(size);
    const QByteArray jpeg = encode_jpeg(picture, options_for(layouts[layout], quality, JpegQuantiser::rate_distortion));
    QVERIFY2(write_bytes(path("rd.jpg"), jpeg), "cannot write the file");
    const QImage ours = QImage::fromData(jpeg, "jpeg").convertToFormat(QImage::Format_RGB32);
    QString error;
    // Warnings are errors in both: a stream that decodes only with complaints fails here.
    const QImage pillow = QImage::fromData(
        run_program(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral("-W"), QStringLiteral("error"), QStringLiteral("-c"),
                     QStringLiteral("import sys, io; from PIL import Image; im = Image.open(sys.argv[1]); im.load();"
                                    "b = io.BytesIO(); im.convert('RGB').save(b, 'PNG'); sys.stdout.buffer.write(b.getvalue())"),
                     path("rd.jpg")},
                    &error),
        "png");
    QVERIFY2(!pillow.isNull(), qPrintable(error));
    const QImage magick = QImage::fromData(
        run_program(QStringLiteral("convert"), {QStringLiteral("-regard-warnings"), path("rd.jpg"), QStringLiteral("png:-")}, &error),
        "png");
    QVERIFY2(!magick.isNull(), qPrintable(error));
    // The decoders may differ in their chroma upsampling, not more.
    QVERIFY2(mean_error(pillow, ours) < 1.0, qPrintable(QString::number(mean_error(pillow, ours))));
    QVERIFY2(mean_error(magick, ours) < 1.0, qPrintable(QString::number(mean_error(magick, ours))));
    QVERIFY2(mean_error(ours, picture) < 12.0, qPrintable(QString::number(mean_error(ours, picture))));
}

void JpegEncoderTest::stop_ends_the_new_loops()
{
    const QImage picture = noisy(QSize(64, 64), false);
    const JpegOptions options = options_for(layouts[1], 75, JpegQuantiser::rate_distortion);
    const std::atomic<bool> stop{true};
    QVERIFY2(make_dct_planes(picture, plane_layout_for(options), &stop).empty(), "the planes were made");
    const DctPlanes planes = make_dct_planes(picture, plane_layout_for(options));
    QVERIFY2(encode_jpeg(planes, options, 0, &stop).isEmpty(), "the encoding was made");

    // The quantiser's own loops end at the flag, before libjpeg is handed anything.
    std::vector<std::vector<JBLOCK>> blocks;
    std::vector<std::vector<JBLOCKROW>> rows;
    std::vector<JBLOCKARRAY> out;
    for (const DctPlane& plane : planes.planes) {
        auto& plane_blocks = blocks.emplace_back(std::size_t(plane.blocks_wide) * plane.blocks_high);
        auto& plane_rows = rows.emplace_back();
        for (int r = 0; r < plane.blocks_high; ++r)
            plane_rows.push_back(plane_blocks.data() + std::size_t(r) * plane.blocks_wide);
        out.push_back(plane_rows.data());
    }
    int opened = 0;
    const OpenBlocks open = [&](std::vector<JBLOCKARRAY>& target) {
        ++opened;
        target = out;
        return true;
    };
    std::vector<ComponentCoding> coding(planes.planes.size(), ComponentCoding{{}, 0});
    for (ComponentCoding& c : coding)
        c.steps.fill(10);
    for (const JpegQuantiser quantiser : {JpegQuantiser::rate_distortion, JpegQuantiser::rounding}) {
        QVERIFY(!quantise_planes(planes, coding, open, quantiser, 0.06, &stop));
        QVERIFY(quantise_planes(planes, coding, open, quantiser, 0.06, nullptr));
    }
    QCOMPARE(opened, 3);  // the stopped rate-distortion pass never asked for the output
    const auto& steps = coding;
    const std::vector<std::int16_t> chain(5000, 100);
    const std::vector<std::uint8_t> weights(chain.size(), 16);
    QVERIFY(choose_dc(chain, weights, quant_steps(steps[0].steps), DcPrices{}, &stop).empty());
    QCOMPARE(choose_dc(chain, weights, quant_steps(steps[0].steps), DcPrices{}, nullptr).size(), chain.size());
}

// A stop set while the stripes run on a pool, after the first stripe of any of the encoding's
// passes, ends each of them with nothing.
void JpegEncoderTest::stop_between_stripes_ends_the_encoding()
{
    const QImage picture = photo_scene(QSize(1501, 1103));
    StripePool pool(1);
    for (int pass = 0; pass < 4; ++pass) {
        std::atomic<bool> stop{false};
        int runs = 0;
        const RunStripes run = [&](int count, const StripeTask& task) {
            pool.run(count, [&](int stripe) {
                task(stripe);
                if (runs == pass)
                    stop = true;
            });
            ++runs;
        };
        const JpegOptions options = options_for(layouts[1], 75, JpegQuantiser::rate_distortion);
        QVERIFY2(encode_jpeg(picture, options, 0, &stop, run).isEmpty(), qPrintable(QString::number(pass)));
        QCOMPARE(runs, pass + 1);  // nothing runs after the stopped pass
    }
}

void JpegEncoderTest::planes_of_another_layout_give_nothing()
{
    const QImage picture = noisy(QSize(20, 20), false);
    const DctPlanes planes = make_dct_planes(picture, PlaneLayout{ChromaLayout{2, 2}, false});
    JpegOptions options = options_for(layouts[4], 75, JpegQuantiser::rate_distortion);
    QVERIFY(encode_jpeg(planes, options).isEmpty());
    options.chroma = ChromaLayout{2, 2};
    QVERIFY(!encode_jpeg(planes, options).isEmpty());
    QVERIFY(make_dct_planes(QImage(), plane_layout_for(options)).empty());
    QVERIFY(make_dct_planes(picture, PlaneLayout{ChromaLayout{5, 1}, false}).empty());
}

void JpegEncoderTest::code_lengths_fit_in_16_bits()
{
    // Counts that grow as Fibonacci's numbers make a plain Huffman tree 40 levels deep.
    SymbolCounts counts{};
    std::uint64_t a = 1, b = 1;
    for (std::size_t s = 0; s < 40; ++s) {
        counts[s] = a;
        b = std::exchange(a, a + b);
    }
    const CodeLengths lengths = huffman_code_lengths(counts);
    double kraft = 0;
    for (std::size_t s = 0; s < 256; ++s) {
        QCOMPARE(lengths[s] == 0, counts[s] == 0);
        QVERIFY(lengths[s] <= 16);
        kraft += lengths[s] == 0 ? 0 : std::ldexp(1.0, -lengths[s]);
        if (s > 0 && counts[s] > counts[s - 1] && s < 40)
            QVERIFY(lengths[s] <= lengths[s - 1]);  // more often, never longer
    }
    // A complete code but for the one word left out, which no code word may be all ones.
    QCOMPARE(kraft, 1.0 - std::ldexp(1.0, -16));
}

QTEST_GUILESS_MAIN(JpegEncoderTest)
#include "jpeg_encoder_test.moc"
