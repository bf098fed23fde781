// The encoder's own file writing and entropy coding: for the same quantised values, the very file
// that libjpeg's jpeg_write_coefficients makes with optimised tables, whatever the values (every
// size category, long runs of zeros, symbols spread so unevenly that the tables reach the 16-bit
// limit), layout, size and quality; the same bytes on 1, 2 or 8 threads and however the scan is
// cut into stripes; and nothing, never a broken file, when stopped or when a table lacks a word.

#include "foreign_decoders.h"
#include "image/jpeg/dct_planes.h"
#include "image/jpeg/jpeg_codec.h"
#include "image/jpeg/jpeg_compressor.h"
#include "image/jpeg/jpeg_file.h"
#include "image/jpeg/scan_coder.h"
#include "image_test_support.h"
#include "quantised_value_fixtures.h"
#include "threads/stripe_pool.h"

#include <atomic>

namespace {

int round_up(int value, int multiple)
{
    return (value + multiple - 1) / multiple * multiple;
}

// libjpeg writes the values with its own markers and optimised tables. Owns nothing that needs a
// destructor: a libjpeg error jumps back here.
bool write_with_libjpeg(JpegCompressor& compressor, const QuantisedBlocks& blocks, QSize size,
                        const JpegOptions& options, jvirt_barray_ptr* arrays)
{
    if (setjmp(compressor.trap.jump) != 0)
        return false;
    set_up_compressor(compressor, size, options);
    jpeg_compress_struct& cinfo = compressor.info;
    const auto common = reinterpret_cast<j_common_ptr>(&cinfo);
    const auto mcu = [&](const QuantisedComponent& c) { return blocks.components.size() == 1 ? std::pair{1, 1} : std::pair{c.h_sampling, c.v_sampling}; };
    for (std::size_t c = 0; c < blocks.components.size(); ++c) {
        const QuantisedComponent& component = blocks.components[c];
        const auto [h, v] = mcu(component);
        const auto rows = static_cast<JDIMENSION>(round_up(component.blocks_high, v));
        arrays[c] = cinfo.mem->request_virt_barray(common, JPOOL_IMAGE, FALSE,
                                                   static_cast<JDIMENSION>(round_up(component.blocks_wide, h)), rows, rows);
    }
    jpeg_write_coefficients(&cinfo, arrays);
    write_markers(cinfo, options);
    for (std::size_t c = 0; c < blocks.components.size(); ++c) {
        const QuantisedComponent& component = blocks.components[c];
        const auto rows = static_cast<JDIMENSION>(round_up(component.blocks_high, mcu(component).second));
        JBLOCKARRAY target = cinfo.mem->access_virt_barray(common, arrays[c], 0, rows, TRUE);
        for (int r = 0; r < component.blocks_high; ++r)
            std::copy_n(component.block(r, 0), std::size_t(component.blocks_wide) * DCTSIZE2, target[r][0]);
    }
    jpeg_finish_compress(&cinfo);
    return true;
}

QByteArray libjpeg_file(const QuantisedBlocks& blocks, QSize size, const JpegOptions& options)
{
    QByteArray out;
    JpegCompressor compressor(out, 0, nullptr);
    std::array<jvirt_barray_ptr, 3> arrays{};
    return write_with_libjpeg(compressor, blocks, size, options, arrays.data()) ? out : QByteArray();
}

// The program's file for the same values, on a runner.
QByteArray our_file(QSize size, const JpegOptions& options, Values kind, const RunStripes& run)
{
    QByteArray unused;
    JpegCompressor compressor(unused, 0, nullptr);
    if (setjmp(compressor.trap.jump) != 0)
        return {};
    set_up_compressor(compressor, size, options);
    return write_jpeg_file(values_for(size, options, kind), compressor.info, options, nullptr, run);
}

// libjpeg reads a file's quantised values and writes them again.
bool read_with_libjpeg(JpegDecompressor& decompressor, const QByteArray& file, QuantisedBlocks& blocks)
{
    if (setjmp(decompressor.trap.jump) != 0)
        return false;
    jpeg_decompress_struct& dinfo = decompressor.info;
    dinfo.err = install_error_trap(decompressor.trap);
    jpeg_create_decompress(&dinfo);
    decompressor.created = true;
    jpeg_mem_src(&dinfo, reinterpret_cast<const unsigned char*>(file.constData()), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&dinfo, TRUE);
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&dinfo);
    for (std::size_t c = 0; c < blocks.components.size(); ++c) {
        QuantisedComponent& component = blocks.components[c];
        for (int r = 0; r < component.blocks_high; ++r) {
            JBLOCKARRAY row = dinfo.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&dinfo), arrays[c],
                                                            static_cast<JDIMENSION>(r), 1, FALSE);
            std::copy_n(row[0][0], std::size_t(component.blocks_wide) * DCTSIZE2, component.blocks[std::size_t(r) * component.blocks_wide]);
        }
    }
    jpeg_finish_decompress(&dinfo);
    return decompressor.trap.warnings.none();
}

QByteArray rewritten_by_libjpeg(const QByteArray& file, QSize size, const JpegOptions& options)
{
    QuantisedBlocks blocks = values_for(size, options, Values::long_runs);
    JpegDecompressor decompressor;
    return read_with_libjpeg(decompressor, file, blocks) ? libjpeg_file(blocks, size, options) : QByteArray();
}

// Noise over gradients, for the quantiser to choose values from: busy blocks and flat ones.
QImage noisy_picture(QSize size)
{
    QImage picture(size, QImage::Format_RGB32);
    Random random{7};
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const int base = (x * 3 + y * 2) % 256;
            const int noise = x < size.width() / 2 ? random.below(64) : random.below(4);
            picture.setPixel(x, y, qRgb((base + noise) % 256, (255 - base + noise / 2) % 256, (y * 4 + noise) % 256));
        }
    }
    return picture;
}

struct Layout {
    const char* name;
    std::optional<ChromaLayout> chroma;
    bool grayscale;
};

const Layout layouts[] = {
    {"grey", std::nullopt, true},         {"4:4:4", ChromaLayout{1, 1}, false}, {"4:2:2", ChromaLayout{2, 1}, false},
    {"4:2:0", ChromaLayout{2, 2}, false}, {"4:4:0", ChromaLayout{1, 2}, false},
};

const QSize sizes[] = {QSize(1, 1), QSize(13, 7), QSize(35, 39), QSize(600, 9), QSize(83, 16), QSize(700, 500)};

constexpr int qualities[] = {1, 50, 75, 92, 100};

JpegOptions options_for(const Layout& layout, int quality)
{
    JpegOptions options;
    options.quality = quality;
    options.chroma = layout.chroma;
    options.grayscale = layout.grayscale;
    options.icc = QByteArray(70000, 'i');  // two markers
    options.markers = {{JPEG_COM, "a comment"}};
    return options;
}

}  // namespace

class JpegScanTest : public FixtureTest {
    Q_OBJECT

private slots:
    void same_values_give_libjpeg_bytes_data();
    void same_values_give_libjpeg_bytes();
    void chosen_values_give_libjpeg_bytes_data();
    void chosen_values_give_libjpeg_bytes();
    void stripes_never_change_the_scan();
    void stopped_unknown_or_too_large_give_nothing();
    void markers_libjpeg_refuses_give_nothing();
};

void JpegScanTest::same_values_give_libjpeg_bytes_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("kind");
    const char* kinds[] = {"every size", "long runs"};
    for (int l = 0; l < int(std::size(layouts)); ++l) {
        for (const QSize size : sizes) {
            for (int k = 0; k < 2; ++k)
                QTest::addRow("%s %dx%d %s", layouts[l].name, size.width(), size.height(), kinds[k]) << l << size << k;
        }
        QTest::addRow("%s 320x240 uneven", layouts[l].name) << l << QSize(320, 240) << int(Values::uneven);
    }
}

// Also read by Pillow, with its warnings taken as errors.
void JpegScanTest::same_values_give_libjpeg_bytes()
{
    QFETCH(int, layout);
    QFETCH(QSize, size);
    QFETCH(int, kind);
    for (const int quality : qualities) {
        const JpegOptions options = options_for(layouts[layout], quality);
        const QByteArray expected = libjpeg_file(values_for(size, options, Values(kind)), size, options);
        QVERIFY2(!expected.isEmpty(), "libjpeg gave nothing");
        for (const int threads : {1, 2, 8}) {
            const QByteArray ours = our_file(size, options, Values(kind), StripePool::on_threads(threads));
            QVERIFY2(ours == expected, qPrintable(QStringLiteral("q%1 on %2 threads: %3 bytes, libjpeg %4")
                                                      .arg(quality).arg(threads).arg(ours.size()).arg(expected.size())));
        }
    }
    QVERIFY(write_bytes(path("values.jpg"), our_file(size, options_for(layouts[layout], 75), Values(kind), in_sequence)));
    QString error;
    const QByteArray size_read = run_program(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-W"), QStringLiteral("error"), QStringLiteral("-c"),
         QStringLiteral("import sys; from PIL import Image; im = Image.open(sys.argv[1]); im.load(); print(im.size)"),
         path("values.jpg")},
        &error);
    QVERIFY2(!size_read.isEmpty(), qPrintable(error));
}

void JpegScanTest::chosen_values_give_libjpeg_bytes_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<QSize>("size");
    for (int l = 0; l < int(std::size(layouts)); ++l) {
        for (const QSize size : sizes)
            QTest::addRow("%s %dx%d", layouts[l].name, size.width(), size.height()) << l << size;
    }
}

// The rate-distortion encoding's file, from the symbols its quantiser counted, is libjpeg's file
// of the values in it, from the symbols libjpeg counts; and the same on any number of threads.
void JpegScanTest::chosen_values_give_libjpeg_bytes()
{
    QFETCH(int, layout);
    QFETCH(QSize, size);
    const QImage picture = noisy_picture(size);
    for (const int quality : qualities) {
        const JpegOptions options = options_for(layouts[layout], quality);
        const QByteArray ours = encode_jpeg(picture, options);
        QVERIFY2(!ours.isEmpty(), "the encoder gave nothing");
        QVERIFY2(ours == rewritten_by_libjpeg(ours, size, options), qPrintable(QStringLiteral("q%1").arg(quality)));
        for (const int threads : {2, 8})
            QVERIFY(encode_jpeg(picture, options, 0, nullptr, StripePool::on_threads(threads)) == ours);
    }
}

// Every cut into stripes, down to one MCU row each, gives the same scan: the joins fall at every
// bit position, and the DC predictions carry over them.
void JpegScanTest::stripes_never_change_the_scan()
{
    for (const Layout& layout : layouts) {
        const JpegOptions options = options_for(layout, 75);
        const QSize size(129, 77);
        const QuantisedBlocks blocks = values_for(size, options, Values::every_size);
        std::vector<int> tables(blocks.components.size(), 1);
        tables[0] = 0;
        const HuffmanCounts counts = count_scan_symbols(blocks, tables);
        QCOMPARE(count_scan_symbols(blocks, tables, StripePool::on_threads(3), 1).dc, counts.dc);
        std::array<HuffmanCodes, 2> dc, ac;
        std::vector<ComponentCodes> codes;
        for (std::size_t t = 0; t < 2; ++t) {
            dc[t] = huffman_codes(optimal_huffman_table(counts.dc[t]));
            ac[t] = huffman_codes(optimal_huffman_table(counts.ac[t]));
        }
        for (const int table : tables)
            codes.push_back({&dc[std::size_t(table)], &ac[std::size_t(table)]});
        QByteArray whole;
        append_scan(code_stripes(blocks, codes, in_sequence, nullptr, 0, blocks.mcus_high), whole);
        for (const int rows : {1, 2, 3, 7}) {
            QByteArray cut;
            append_scan(code_stripes(blocks, codes, StripePool::on_threads(2), nullptr, 0, rows), cut);
            QVERIFY2(cut == whole, qPrintable(QStringLiteral("%1, %2 rows a stripe").arg(layout.name).arg(rows)));
        }
    }
}

void JpegScanTest::stopped_unknown_or_too_large_give_nothing()
{
    const JpegOptions options = options_for(layouts[3], 75);
    const QuantisedBlocks blocks = values_for(QSize(64, 64), options, Values::every_size);
    const std::vector<int> tables{0, 1, 1};
    const HuffmanCounts counts = count_scan_symbols(blocks, tables);
    // Tables that know only some of the symbols: long runs never code values of size 10 after
    // runs of 15 zeros as every_size does.
    const QuantisedBlocks sparse = values_for(QSize(64, 64), options, Values::long_runs);
    const HuffmanCounts fewer = count_scan_symbols(sparse, tables);
    std::array<HuffmanCodes, 2> dc, ac, ac_fewer;
    for (std::size_t t = 0; t < 2; ++t) {
        dc[t] = huffman_codes(optimal_huffman_table(counts.dc[t]));
        ac[t] = huffman_codes(optimal_huffman_table(counts.ac[t]));
        ac_fewer[t] = huffman_codes(optimal_huffman_table(fewer.ac[t]));
    }
    const std::vector<ComponentCodes> codes{{&dc[0], &ac[0]}, {&dc[1], &ac[1]}, {&dc[1], &ac[1]}};
    const std::vector<ComponentCodes> lacking{{&dc[0], &ac_fewer[0]}, {&dc[1], &ac_fewer[1]}, {&dc[1], &ac_fewer[1]}};
    const std::atomic<bool> stop{true};
    QVERIFY(!code_stripes(blocks, codes).empty());
    QVERIFY(code_stripes(blocks, codes, in_sequence, &stop).empty());
    QVERIFY(code_stripes(blocks, lacking).empty());
    // A value beyond 10 bits, which libjpeg refuses as well, even with tables made for it.
    QuantisedBlocks too_large = values_for(QSize(64, 64), options, Values::every_size);
    too_large.components[1].blocks[5][9] = 1024;
    QVERIFY(libjpeg_file(too_large, QSize(64, 64), options).isEmpty());
    const HuffmanCounts with_it = count_scan_symbols(too_large, tables);
    const HuffmanCodes ac_with_it = huffman_codes(optimal_huffman_table(with_it.ac[1]));
    QVERIFY(code_stripes(too_large, {codes[0], {&dc[1], &ac_with_it}, {&dc[1], &ac_with_it}}).empty());
}

// A marker's payload is at most 65533 bytes: libjpeg writes that and refuses one byte more, and
// so does the program, never writing a length that wrapped around.
void JpegScanTest::markers_libjpeg_refuses_give_nothing()
{
    const QImage picture = noisy_picture(QSize(20, 20));
    JpegOptions options = options_for(layouts[3], 75);
    options.quantiser = JpegQuantiser::rounding;
    options.markers = {{JPEG_APP0 + 1, QByteArray(65533, 'x')}};
    const QByteArray longest = encode_jpeg(picture, options);
    QVERIFY(!longest.isEmpty());
    QCOMPARE(longest, encode_jpeg_by_rows(picture, options));
    options.markers[0].payload.append('x');
    QVERIFY(encode_jpeg_by_rows(picture, options).isEmpty());
    QVERIFY(encode_jpeg(picture, options).isEmpty());
}

QTEST_GUILESS_MAIN(JpegScanTest)
#include "jpeg_scan_test.moc"
