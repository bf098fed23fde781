// Hostile and broken files dropped on a fresh window each: every load ends within two seconds of
// processor time, leaves the image object either empty or holding the picture the decoder
// recovered, reported incomplete where the decoder read only part of the file (the table says
// which, so a change in a decoder shows up here), and the window loads a valid picture right after.

#include "hostile_corpus.h"
#include "names/file_names.h"
#include "window_fixture.h"
#include "workflow/loading.h"

#include <QElapsedTimer>
#include <QtTest>

#include <ctime>

namespace {

// Processor time, which a busy machine does not stretch as it does the time on the clock; the
// clock gets a bound of its own, generous, against a load that waits rather than works.
constexpr double load_cpu_limit_ms = 2000;
constexpr qint64 load_wall_limit_ms = 20000;

double cpu_ms()
{
    return 1000.0 * double(std::clock()) / CLOCKS_PER_SEC;
}

// What a load leaves: nothing, or a picture of this size, which the library reports incomplete
// when the decoder could read only part of the file.
struct Outcome {
    int width{0};
    int height{0};
    bool incomplete{false};
};
constexpr Outcome empty{};
constexpr bool incomplete = true;

struct Row {
    const char* file;
    Outcome outcome;
};

// clang-format off
const Row rows[] = {
    {"avif_claims_100000x100000.avif", empty},
    {"avif_grid_claims_32767x32767.avif", empty},
    {"avif_grid_claims_65535x65535.avif", empty},
    {"avif_overlay_claims_32767x32767.avif", empty},
    {"avif_overlay_of_200x200.avif", {200, 200}},
    {"bit_flips_in_header.avif", empty},
    {"bit_flips_in_header.bmp", empty},
    {"bit_flips_in_header.gif", {47, 33}},
    {"bit_flips_in_header.heic", empty},
    {"bit_flips_in_header.ico", empty},
    {"bit_flips_in_header.jpg", empty},
    {"bit_flips_in_header.png", empty},
    {"bit_flips_in_header.tif", empty},
    {"bit_flips_in_header.webp", empty},
    {"bmp16_claims_100000x100000.bmp", empty},
    {"bmp16_mask_with_gap.bmp", empty},
    {"bmp16_masks_overlap.bmp", empty},
    {"bmp16_pixels_offset_past_end.bmp", {35, 39, incomplete}},
    {"bmp16_top_down.bmp", {35, 39}},
    {"bmp16_truncated_in_pixels.bmp", {35, 39, incomplete}},
    {"bmp_bits_per_pixel_zero.bmp", empty},
    {"bmp_height_huge.bmp", empty},
    {"bmp_height_int_min.bmp", empty},
    {"bmp_height_negative_huge.bmp", empty},
    {"bmp_height_negative_top_down.bmp", {35, 39}},
    {"bmp_height_zero.bmp", empty},
    {"bmp_palette_count_huge.bmp", empty},
    {"bmp_palette_index_out_of_range.bmp", {35, 39}},  // every pixel there, some black
    {"bmp_pixels_offset_past_end.bmp", {35, 39, incomplete}},
    {"claims_100000x100000.bmp", empty},
    {"claims_100000x100000.ico", empty},  // the entry's own header is believed, not the directory
    {"claims_100000x100000.png", empty},
    {"claims_2147483647x1.png", empty},
    {"claims_65535x65535.gif", empty},
    {"claims_65535x65535.jpg", empty},
    {"empty.avif", empty},
    {"empty.bmp", empty},
    {"empty.gif", empty},
    {"empty.heic", empty},
    {"empty.ico", empty},
    {"empty.jpg", empty},
    {"empty.png", empty},
    {"empty.tif", empty},
    {"empty.webp", empty},
    {"exif_directories_in_a_loop.jpg", {61, 47}},
    {"exif_directory_past_end.jpg", {61, 47}},
    {"exif_entry_count_65535.jpg", {61, 47}},
    {"exif_value_past_end.jpg", {47, 61}},  // turned by its orientation
    {"gif_100000_frames.gif", {1, 1}},
    {"gif_12_bit_codes.gif", {47, 33}},
    {"gif_12_bit_codes_index_300.gif", {47, 33, incomplete}},
    {"gif_12_bit_codes_truncated.gif", {47, 33, incomplete}},
    {"gif_12_bit_codes_unknown_code.gif", {47, 33, incomplete}},
    {"gif_frame_claims_65535x65535_on_small_screen.gif", empty},
    {"gif_frame_outside_screen.gif", {47, 33}},
    {"gif_lzw_bomb_2000x2000.gif", {2000, 2000}},
    {"gif_lzw_data_past_frame.gif", {16, 16}},
    {"gif_lzw_data_short_of_frame.gif", {47, 33, incomplete}},
    {"gif_second_frame_truncated.gif", {47, 33, incomplete}},
    {"heic_claims_100000x100000.heic", empty},
    {"heic_ftyp_only.heic", empty},
    {"ico_65535_entries_share_one_broken_png.ico", empty},  // tried once, not 65535 times
    {"ico_65535_entries_share_one_png.ico", {256, 256, incomplete}},  // read once, not 65535 times
    {"ico_directory_lies_about_size.ico", {48, 48}},  // the entry's own header gives it whole
    {"ico_directory_past_end.ico", empty},
    {"ico_entries_share_data.ico", {32, 32, incomplete}},
    {"ico_entry_count_65535.ico", {32, 32, incomplete}},  // the directory ends where the first entry begins
    {"ico_entry_overlaps_directory.ico", empty},
    {"ico_entry_size_past_end.ico", {32, 32, incomplete}},  // the size is clamped to the file
    {"ico_palette_count_huge.ico", empty},
    {"ico_png_entry_claims_100000x100000.ico", empty},
    {"png_exif_after_pixels_turns_it.png", {33, 47}},
    {"png_exif_checksum_wrong.png", {47, 33}},  // the chunk is ignored, so the picture is not turned
    {"png_exif_directories_in_a_loop.png", {47, 33}},
    {"png_exif_length_past_end.png", {47, 33, incomplete}},  // every row read; the chunk after them is cut
    {"text_file.png", empty},
    {"tiff_claims_100000x100000.tif", empty},
    {"tiff_exif_directory_is_the_first.tif", {35, 39}},
    {"tiff_exif_directory_past_end.tif", {35, 39}},
    {"tiff_first_directory_past_end.tif", empty},
    {"tiff_float_24_bits.tif", empty},
    {"tiff_float_nan_and_infinity.tif", {35, 39}},
    {"tiff_float_truncated_in_last_plane.tif", empty},  // a page that cannot be read whole is refused
    {"tiff_rows_per_strip_zero.tif", empty},
    {"tiff_samples_per_pixel_65535.tif", empty},
    {"tiff_strip_bytes_past_end.tif", {35, 39}},  // libtiff takes the size from the rows
    {"tiff_strip_claims_768_mb.tif", empty},
    {"tiff_strip_offset_past_end.tif", empty},
    {"truncated_after_header.avif", empty},
    {"truncated_after_header.bmp", empty},
    {"truncated_after_header.gif", empty},
    {"truncated_after_header.heic", empty},
    {"truncated_after_header.ico", empty},
    {"truncated_after_header.jpg", empty},
    {"truncated_after_header.png", empty},
    {"truncated_after_header.tif", empty},
    {"truncated_after_header.webp", empty},
    {"truncated_before_end.avif", empty},
    {"truncated_before_end.bmp", {35, 39, incomplete}},
    {"truncated_before_end.gif", {47, 33, incomplete}},
    {"truncated_before_end.heic", empty},
    {"truncated_before_end.ico", {32, 32, incomplete}},  // the record runs past the end; only the unused mask is cut
    {"truncated_before_end.jpg", {61, 47, incomplete}},  // the last bytes of the coded data are cut
    {"truncated_before_end.png", {47, 33}},  // only the end chunk's checksum is missing
    {"truncated_before_end.tif", empty},
    {"truncated_before_end.webp", empty},
    {"truncated_in_header.avif", empty},
    {"truncated_in_header.bmp", empty},
    {"truncated_in_header.gif", empty},
    {"truncated_in_header.heic", empty},
    {"truncated_in_header.ico", empty},
    {"truncated_in_header.jpg", empty},
    {"truncated_in_header.png", empty},
    {"truncated_in_header.tif", empty},
    {"truncated_in_header.webp", empty},
    {"truncated_in_pixels.avif", empty},
    {"truncated_in_pixels.bmp", {35, 39, incomplete}},
    {"truncated_in_pixels.gif", {47, 33, incomplete}},
    {"truncated_in_pixels.heic", empty},
    {"truncated_in_pixels.ico", empty},
    {"truncated_in_pixels.jpg", {61, 47, incomplete}},
    {"truncated_in_pixels.png", {47, 33, incomplete}},
    {"truncated_in_pixels.tif", empty},
    {"truncated_in_pixels.webp", empty},
    {"truncated_in_signature.avif", empty},
    {"truncated_in_signature.bmp", empty},
    {"truncated_in_signature.gif", empty},
    {"truncated_in_signature.heic", empty},
    {"truncated_in_signature.ico", empty},
    {"truncated_in_signature.jpg", empty},
    {"truncated_in_signature.png", empty},
    {"truncated_in_signature.tif", empty},
    {"truncated_in_signature.webp", empty},
    {"valid.avif", {47, 33}},
    {"valid.bmp", {35, 39}},
    {"valid.gif", {47, 33}},
    {"valid.heic", {47, 33}},
    {"valid.ico", {32, 32}},
    {"valid.jpg", {61, 47}},
    {"valid.png", {47, 33}},
    {"valid.tif", {35, 39}},
    {"valid_float_planes.tif", {35, 39}},
    {"valid.webp", {47, 33}},
    {"valid_animated.webp", {47, 33}},
    {"valid_grid.avif", {128, 128}},
    {"webp_animated_truncated_in_second_frame.webp", {47, 33, incomplete}},
    {"webp_canvas_claims_16777216x16777216.webp", empty},
    {"webp_claims_16384x16384.webp", empty},
    {"webp_riff_size_past_end.webp", {47, 33, incomplete}},  // read as a file cut short, whose frame is whole
};
// clang-format on

}  // namespace

class HostileFilesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void every_file_has_an_expected_outcome();
    void load_ends_quickly_and_leaves_the_expected_picture_data();
    void load_ends_quickly_and_leaves_the_expected_picture();

private:
    QTemporaryDir dir_;
};

void HostileFilesTest::initTestCase()
{
    QVERIFY2(dir_.isValid() && write_corpus(QDir(dir_.path())), "cannot write the corpus");
}

void HostileFilesTest::every_file_has_an_expected_outcome()
{
    QStringList in_table;
    for (const Row& row : rows)
        in_table.append(QString::fromLatin1(row.file));
    in_table.append(QStringLiteral("x.jpg"));
    QStringList written = QDir(dir_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    in_table.sort();
    written.sort();
    QCOMPARE(written, in_table);
}

void HostileFilesTest::load_ends_quickly_and_leaves_the_expected_picture_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("incomplete");
    for (const Row& row : rows)
        QTest::newRow(row.file) << QString::fromLatin1(row.file) << row.outcome.width << row.outcome.height
                                << row.outcome.incomplete;
    QTest::newRow("x.jpg") << QStringLiteral("x.jpg") << 0 << 0 << false;  // a directory
}

void HostileFilesTest::load_ends_quickly_and_leaves_the_expected_picture()
{
    QFETCH(QString, file);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, incomplete);
    const QDir dir(dir_.path());
    Program p;  // a window of its own, so that one row's failure does not carry over to the next
    p.w();
    QElapsedTimer timer;
    timer.start();
    const double cpu_start = cpu_ms();
    image_dropped(p.state, p.w(), dir.filePath(file).toStdString());
    const double cpu = cpu_ms() - cpu_start;
    const qint64 elapsed = timer.elapsed();
    const ImageObject& image = *p.state.image;
    qInfo("%s: %s in %.0f ms of processor time, %lld ms on the clock", qPrintable(file),
          p.state.image_width > 0 ? qPrintable(QStringLiteral("recovered %1x%2%3")
                                                   .arg(p.state.image_width)
                                                   .arg(p.state.image_height)
                                                   .arg(ImageLibrary::incomplete(image) ? ", incomplete" : ""))
                                  : "empty",
          cpu, elapsed);
    QVERIFY2(cpu < load_cpu_limit_ms,
             qPrintable(QStringLiteral("the load took %1 ms of processor time, over the %2 ms allowed").arg(cpu).arg(load_cpu_limit_ms)));
    QVERIFY2(elapsed < load_wall_limit_ms,
             qPrintable(QStringLiteral("the load took %1 ms on the clock, over the %2 ms allowed").arg(elapsed).arg(load_wall_limit_ms)));
    QCOMPARE(ImageLibrary::width(image), width);
    QCOMPARE(ImageLibrary::height(image), height);
    QCOMPARE(image.handle() != 0, width > 0);
    QCOMPARE(ImageLibrary::incomplete(image), incomplete);

    image_dropped(p.state, p.w(), dir.filePath("valid.png").toStdString());
    QVERIFY2(p.w().状态.caption().starts_with(resolution_segment(47, 33)),
             qPrintable(QString::fromStdString("after it, a valid picture shows as: " + p.w().状态.caption())));
    QVERIFY2(!ImageLibrary::incomplete(*p.state.image), "the valid picture after it is reported incomplete");
}

QTEST_MAIN(HostileFilesTest)
#include "hostile_files_test.moc"
