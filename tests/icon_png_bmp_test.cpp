// ICO, PNG and 16-bit BMP sources saved over themselves through the image library lose nothing:
// every icon entry, 16-bit PNG pixels, palettes, and the full range of 16-bit BMP channels. The
// fixtures are built byte by byte here, and what the library writes is read back with Pillow or
// ImageMagick, never with the library's own readers.

#include "host_programs.h"
#include "icon_and_bmp_bytes.h"
#include "image_test_support.h"
#include "image/png/png_writer.h"

#include <QColorSpace>

#include <exception>
#include <random>

namespace {

void append_bytes(QByteArray& bytes, std::initializer_list<int> values)
{
    for (const int value : values)
        bytes.append(char(value));
}

// Pillow lives in Debian's Python, not in whatever python3 comes first on PATH.
const QString pillow_python = QStringLiteral("/usr/bin/python3");

QByteArray run(const QString& program, const QStringList& arguments)
{
    const HostRun run = run_host_program(program, arguments, 60000);
    if (!run.finished || run.exit_code != 0)
        return "failed: " + run.errors;
    return run.output;
}

// One line per icon entry, smallest first: "width height rgba-hex".
const char* icon_entries_script = R"(
import sys
from PIL import Image
icon = Image.open(sys.argv[1])
for size in sorted(icon.info['sizes']):
    entry = icon.ico.getimage(size).convert('RGBA')
    print(entry.width, entry.height, entry.tobytes().hex())
)";

// "mode has-palette rgba-hex icc-hex" of a PNG; the last is "-" without a profile.
const char* png_script = R"(
import sys
from PIL import Image
picture = Image.open(sys.argv[1])
icc = picture.info.get('icc_profile')
print(picture.mode, picture.palette is not None, picture.convert('RGBA').tobytes().hex(), icc.hex() if icc else '-')
)";

// "mode gamma chromaticities srgb-intent icc" of a PNG as Pillow reads its chunks; "-" for each
// chunk it lacks.
const char* colour_chunks_script = R"(
import sys
from PIL import Image
picture = Image.open(sys.argv[1])
info = picture.info
print(picture.mode, info.get('gamma', '-'), info.get('chromaticity', '-'), info.get('srgb', '-'),
      'icc' if 'icc_profile' in info else '-')
)";

// Writes the PNG at argv[1] again at argv[2] with the chunks given as type=hex after it.
const char* add_chunks_script = R"(
import sys
from PIL import Image, PngImagePlugin
picture = Image.open(sys.argv[1])
chunks = PngImagePlugin.PngInfo()
for chunk in sys.argv[3:]:
    kind, data = chunk.split('=')
    chunks.add(kind.encode(), bytes.fromhex(data))
picture.save(sys.argv[2], pnginfo=chunks)
)";

// The fixtures carry a profile other than sRGB, which every save must embed again.
QImage with_profile(QImage picture)
{
    picture.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    return picture;
}

QByteArray profile_hex()
{
    return QColorSpace(QColorSpace::DisplayP3).iccProfile().toHex();
}

QByteArray pillow(const char* script, const QString& path)
{
    return run(pillow_python, {"-c", QString::fromLatin1(script), path}).trimmed();
}

// RGBA bytes in reading order, as hex; a fully transparent pixel's colour is moot and reads as 0.
QByteArray rgba_hex(const QImage& source)
{
    const QImage picture = source.convertToFormat(QImage::Format_ARGB32);
    QByteArray bytes;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = qAlpha(picture.pixel(x, y)) == 0 ? 0 : picture.pixel(x, y);
            append_bytes(bytes, {qRed(p), qGreen(p), qBlue(p), qAlpha(p)});
        }
    }
    return bytes.toHex();
}

QByteArray without_transparent_colour(const QByteArray& hex)
{
    QByteArray bytes = QByteArray::fromHex(hex);
    for (qsizetype at = 0; at + 3 < bytes.size(); at += 4) {
        if (bytes[at + 3] == '\0')
            bytes.replace(at, 4, QByteArray(4, '\0'));
    }
    return bytes.toHex();
}

QByteArray entry_line(const QImage& picture)
{
    return QByteArray::number(picture.width()) + ' ' + QByteArray::number(picture.height()) + ' ' + rgba_hex(picture);
}

// Holes punched in a picture: every pixel where (x + 2y) % 5 == 0 becomes fully transparent.
QImage with_holes(const QImage& source)
{
    QImage picture = source.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if ((x + 2 * y) % 5 == 0)
                picture.setPixel(x, y, picture.pixel(x, y) & 0x00ffffffu);
    return picture;
}

// Exactly colours distinct opaque colours (the first pixels take one each), scattered like the
// noise of a dithered picture so that a palette pays off; the same on every run.
QImage few_colours(QSize size, int colours)
{
    std::mt19937 random(7);
    QImage picture(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const int at = y * size.width() + x;
            const int i = at < colours ? at : int(random() % unsigned(colours));
            picture.setPixel(x, y, qRgb(i & 0xff, (i >> 8) * 200, (i * 37) & 0xff));
        }
    return picture;
}

// Few colours in a short repeating pattern, which deflate packs better as truecolour than a
// palette and its table.
QImage stripes(QSize size, int colours)
{
    QImage picture(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const int i = (x * 7 + y * 3) % colours;
            picture.setPixel(x, y, qRgb(i * 37 % 256, i * 11 % 256, 255 - i));
        }
    return picture;
}

QImage opaque(const QImage& picture)
{
    return picture.convertToFormat(QImage::Format_RGB32);
}

}  // namespace

using Pictures = QList<QImage>;
Q_DECLARE_METATYPE(Pictures)

class IconPngBmpTest : public FixtureTest {
    Q_OBJECT

private slots:
    void icon_keeps_every_entry_data();
    void icon_keeps_every_entry();
    void icon_shows_its_largest_deepest_entry_data();
    void icon_shows_its_largest_deepest_entry();
    void icon_entries_follow_the_ratio();
    void other_pictures_get_the_usual_icon_sizes_data();
    void other_pictures_get_the_usual_icon_sizes();
    void deep_png_stays_16_bit_data();
    void deep_png_stays_16_bit();
    void few_colours_give_a_palette_png_data();
    void few_colours_give_a_palette_png();
    void png_colour_chunks_come_back_as_they_came_data();
    void png_colour_chunks_come_back_as_they_came();
    void png_write_that_runs_out_of_memory_fails_cleanly();
    void bmp_16_bit_widens_to_full_range_data();
    void bmp_16_bit_widens_to_full_range();

private:
    // Writes bytes under name, loads it, and saves it over itself at ratio.
    void load_and_save_over(const QString& name, const QByteArray& bytes, ImageFormat format, int ratio = 1);
};

void IconPngBmpTest::load_and_save_over(const QString& name, const QByteArray& bytes, ImageFormat format, int ratio)
{
    QVERIFY2(write_bytes(path(name), bytes), "cannot write the fixture file");
    ImageObject image;
    ImageLibrary::load_file(image, path(name).toStdString(), format);
    QVERIFY2(image.handle() != 0, "the fixture does not load");
    ImageLibrary::set_compression_ratio(image, std::uint8_t(ratio));
    QVERIFY2(ImageLibrary::save_file(image, path(name).toStdString(), format), "the save over the source failed");
}

// Each row: the entries as stored, and what each reads as (the mask applied), smallest first.
void IconPngBmpTest::icon_keeps_every_entry_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<Pictures>("expected");
    const QImage small = gradient(QSize(16, 16), true);
    const QImage middle = opaque(few_colours(QSize(32, 32), 200));
    const QImage large = with_holes(gradient(QSize(256, 256), true));
    QTest::newRow("16 32-bit, 32 8-bit, 256 png last")
        << icon_file({dib_entry(small, 32), dib_entry(middle, 8), png_entry(large)}) << Pictures{small, middle, large};
    const QImage masked = with_holes(opaque(gradient(QSize(35, 39), false)));
    QTest::newRow("24-bit with mask") << icon_file({dib_entry(masked, 24)}) << Pictures{masked};
    const QImage two = with_holes(few_colours(QSize(16, 16), 2));
    const QImage sixteen = with_holes(few_colours(QSize(20, 20), 16));
    QTest::newRow("1-bit and 4-bit with masks")
        << icon_file({dib_entry(sixteen, 4), dib_entry(two, 1)}) << Pictures{two, sixteen};
    // Older writers leave the alpha bytes of 32-bit entries at 0 and rely on the mask.
    QImage no_alpha = with_holes(gradient(QSize(24, 24), false));
    IconData zero_alpha = dib_entry(no_alpha, 32);
    for (qsizetype at = 40 + 3; at < 40 + 24 * 24 * 4; at += 4)
        zero_alpha.data[at] = '\0';
    QTest::newRow("32-bit, alpha all 0, mask") << icon_file({zero_alpha}) << Pictures{no_alpha};
}

void IconPngBmpTest::icon_keeps_every_entry()
{
    QFETCH(QByteArray, file);
    QFETCH(Pictures, expected);
    load_and_save_over("icon.ico", file, ImageFormat::Ico);
    // ImageMagick, a second reader, sees the same entries, each with alpha.
    QList<QByteArray> described = run("identify", {"-format", "%w %h %[channels]\n", path("icon.ico")}).trimmed().split('\n');
    std::sort(described.begin(), described.end(), [](const QByteArray& a, const QByteArray& b) {
        return a.split(' ')[0].toInt() < b.split(' ')[0].toInt();
    });
    QList<QByteArray> wanted;
    for (const QImage& entry : expected)
        wanted.append(QByteArray::number(entry.width()) + ' ' + QByteArray::number(entry.height()) + " srgba");
    QCOMPARE(described, wanted);
    const QList<QByteArray> lines = pillow(icon_entries_script, path("icon.ico")).split('\n');
    QCOMPARE(lines.size(), expected.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].split(' ');
        QVERIFY2(fields.size() == 3, lines[i].left(200).constData());
        const QByteArray actual = fields[0] + ' ' + fields[1] + ' ' + without_transparent_colour(fields[2]);
        QVERIFY2(actual == entry_line(expected[i]), qPrintable(QString("entry %1 (%2 x %3) differs").arg(i).arg(
                                                            QString(fields[0]), QString(fields[1]))));
    }
}

void IconPngBmpTest::icon_shows_its_largest_deepest_entry_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QImage>("shown");
    const QImage small = gradient(QSize(16, 16), true);
    const QImage large = gradient(QSize(48, 40), true);
    QTest::newRow("largest last") << icon_file({dib_entry(small, 32), dib_entry(large, 32)}) << large;
    const QImage flat = few_colours(QSize(32, 32), 16);
    const QImage deep = gradient(QSize(32, 32), false);
    QTest::newRow("same size, deeper second") << icon_file({dib_entry(flat, 4), dib_entry(deep, 24)}) << deep;
}

void IconPngBmpTest::icon_shows_its_largest_deepest_entry()
{
    QFETCH(QByteArray, file);
    QFETCH(QImage, shown);
    QVERIFY2(write_bytes(path("shown.ico"), file), "cannot write the fixture file");
    ImageObject image;
    ImageLibrary::load_file(image, path("shown.ico").toStdString(), ImageFormat::Unknown);
    QCOMPARE(QSize(ImageLibrary::width(image), ImageLibrary::height(image)), shown.size());
    QVERIFY2(ImageLibrary::save_file(image, path("shown.png").toStdString(), ImageFormat::Png),
             "the library did not write the file");
    const QByteArray written = without_transparent_colour(pillow(png_script, path("shown.png")).split(' ').value(2));
    QVERIFY2(written == rgba_hex(shown), "the picture shown is not the largest, deepest entry");
}

void IconPngBmpTest::icon_entries_follow_the_ratio()
{
    const QByteArray file = icon_file({dib_entry(gradient(QSize(16, 16), true), 32),
                                       dib_entry(gradient(QSize(35, 32), true), 32),
                                       png_entry(gradient(QSize(256, 256), true))});
    load_and_save_over("halved.ico", file, ImageFormat::Ico, 4);
    QList<QByteArray> sizes;
    for (const QByteArray& line : pillow(icon_entries_script, path("halved.ico")).split('\n'))
        sizes.append(line.split(' ').mid(0, 2).join('x'));
    QCOMPARE(sizes, (QList<QByteArray>{"4x4", "9x8", "64x64"}));
}

void IconPngBmpTest::other_pictures_get_the_usual_icon_sizes_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QList<QByteArray>>("entries");  // smallest first
    QTest::newRow("600x300") << QSize(600, 300)
                             << QList<QByteArray>{"16x8", "32x16", "48x24", "64x32", "128x64", "256x128"};
    QTest::newRow("100x50 keeps its own size") << QSize(100, 50)
                                               << QList<QByteArray>{"16x8", "32x16", "48x24", "64x32", "100x50"};
    QTest::newRow("48x48") << QSize(48, 48) << QList<QByteArray>{"16x16", "32x32", "48x48"};
    QTest::newRow("under 16") << QSize(10, 7) << QList<QByteArray>{"10x7"};
}

void IconPngBmpTest::other_pictures_get_the_usual_icon_sizes()
{
    QFETCH(QSize, size);
    QFETCH(QList<QByteArray>, entries);
    const QImage source = gradient(size, true);
    ImageObject image;
    load_fixture(image, source);
    QVERIFY2(ImageLibrary::save_file(image, path("made.ico").toStdString(), ImageFormat::Ico),
             "the library did not write the file");
    const QList<QByteArray> lines = pillow(icon_entries_script, path("made.ico")).split('\n');
    QList<QByteArray> sizes;
    for (const QByteArray& line : lines)
        sizes.append(line.split(' ').mid(0, 2).join('x'));
    QCOMPARE(sizes, entries);
    if (size.width() <= 256 && size.height() <= 256) {
        const QList<QByteArray> largest = lines.last().split(' ');
        QVERIFY2(without_transparent_colour(largest.value(2)) == rgba_hex(source),
                 "the picture's own entry is not exact");
    }
}

// Channel values whose low bytes differ, so an 8-bit detour shows.
QImage deep_gradient(QSize size, QImage::Format format)
{
    QImage picture(size, format);
    for (int y = 0; y < size.height() && format == QImage::Format_Grayscale16; ++y) {
        auto* row = reinterpret_cast<quint16*>(picture.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            row[x] = quint16(x * 1871 + y * 3);
    }
    for (int y = 0; y < size.height() && format != QImage::Format_Grayscale16; ++y) {
        auto* row = reinterpret_cast<QRgba64*>(picture.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const auto alpha = format == QImage::Format_RGBX64 ? 65535 : 1000 + x * 1499 + y;
            row[x] = QRgba64::fromRgba64(quint16(x * 1871 + y * 3), quint16(y * 1733 + x), quint16(40000 + x * y),
                                         quint16(alpha));
        }
    }
    return picture;
}

QByteArray rgba16_big_endian(const QImage& source)
{
    const QImage picture = source.convertToFormat(QImage::Format_RGBA64);
    QByteArray bytes;
    for (int y = 0; y < picture.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgba64*>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            for (const quint16 channel : {row[x].red(), row[x].green(), row[x].blue(), row[x].alpha()})
                append_bytes(bytes, {channel >> 8, channel & 0xff});
    }
    return bytes;
}

// An opaque 16-bit picture reduced by ratio: each channel the rounded mean of its block.
QImage opaque_box_mean(const QImage& source, int ratio)
{
    const QImage picture = source.convertToFormat(QImage::Format_RGBA64);
    QImage reduced((picture.width() + ratio - 1) / ratio, (picture.height() + ratio - 1) / ratio, QImage::Format_RGBA64);
    for (int y = 0; y < reduced.height(); ++y) {
        for (int x = 0; x < reduced.width(); ++x) {
            std::array<quint64, 3> sums{};
            quint64 count = 0;
            for (int v = y * ratio; v < std::min(picture.height(), (y + 1) * ratio); ++v)
                for (int u = x * ratio; u < std::min(picture.width(), (x + 1) * ratio); ++u, ++count) {
                    const QRgba64 p = reinterpret_cast<const QRgba64*>(picture.constScanLine(v))[u];
                    sums = {sums[0] + p.red(), sums[1] + p.green(), sums[2] + p.blue()};
                }
            const auto mean = [&](quint64 sum) { return quint16((sum + count / 2) / count); };
            reinterpret_cast<QRgba64*>(reduced.scanLine(y))[x] =
                QRgba64::fromRgba64(mean(sums[0]), mean(sums[1]), mean(sums[2]), 65535);
        }
    }
    return reduced;
}

void IconPngBmpTest::deep_png_stays_16_bit_data()
{
    QTest::addColumn<QImage>("source");
    QTest::addColumn<int>("ratio");
    QTest::addColumn<QByteArray>("channels");
    QTest::newRow("rgba64") << deep_gradient(QSize(35, 39), QImage::Format_RGBA64) << 1 << QByteArray("srgba");
    QTest::newRow("rgbx64") << deep_gradient(QSize(35, 39), QImage::Format_RGBX64) << 1 << QByteArray("srgb");
    QTest::newRow("rgba64 ratio 2") << deep_gradient(QSize(35, 39), QImage::Format_RGBA64) << 2 << QByteArray("srgba");
    QTest::newRow("grey16") << deep_gradient(QSize(35, 39), QImage::Format_Grayscale16) << 1 << QByteArray("gray");
    QTest::newRow("rgbx64 ratio 4") << deep_gradient(QSize(35, 39), QImage::Format_RGBX64) << 4 << QByteArray("srgb");
    QTest::newRow("grey16 ratio 2") << deep_gradient(QSize(35, 39), QImage::Format_Grayscale16) << 2 << QByteArray("gray");
}

void IconPngBmpTest::deep_png_stays_16_bit()
{
    QFETCH(QImage, source);
    QFETCH(int, ratio);
    QFETCH(QByteArray, channels);
    // A grey PNG cannot carry the RGB profile (libpng drops it), so grey fixtures go without.
    const bool grey = source.format() == QImage::Format_Grayscale16;
    QVERIFY2((grey ? source : with_profile(source)).save(path("deep.png"), "png"), "Qt cannot write the fixture");
    const QByteArray original = run("convert", {path("deep.png"), "-depth", "16", "-endian", "MSB", "rgba:-"});
    QVERIFY2(original == rgba16_big_endian(source), "Qt did not write the fixture at 16 bits");
    load_and_save_over("deep.png", read_bytes(path("deep.png")), ImageFormat::Png, ratio);
    const QSize size((source.width() + ratio - 1) / ratio, (source.height() + ratio - 1) / ratio);
    const QByteArray expected = QByteArray::number(size.width()) + ' ' + QByteArray::number(size.height()) + " 16 " + channels;
    QCOMPARE(run("identify", {"-format", "%w %h %z %[channels]", path("deep.png")}), expected);
    // With alpha, the reduction's weighting is the 8-bit filter's, covered with the ratio tests.
    const QByteArray profile = pillow(png_script, path("deep.png")).split(' ').value(3);
    QVERIFY2(profile == (grey ? QByteArray("-") : profile_hex()), "the ICC profile was lost");
    const QByteArray written = run("convert", {path("deep.png"), "-depth", "16", "-endian", "MSB", "rgba:-"});
    if (ratio == 1)
        QVERIFY2(written == original, "16-bit pixels changed on the way through");
    else if (channels != "srgba")
        QVERIFY2(written == rgba16_big_endian(opaque_box_mean(source, ratio)), "not the 16-bit mean of each block");
}

void IconPngBmpTest::few_colours_give_a_palette_png_data()
{
    QTest::addColumn<QImage>("source");
    QTest::addColumn<QByteArray>("mode");
    QTest::newRow("200 opaque colours") << few_colours(QSize(47, 33), 200) << QByteArray("P");
    QTest::newRow("256 colours, holes") << with_holes(few_colours(QSize(64, 64), 255)) << QByteArray("P");
    QTest::newRow("257 colours") << few_colours(QSize(47, 33), 257) << QByteArray("RGB");
    QTest::newRow("200 colours, truecolour smaller") << stripes(QSize(47, 33), 200) << QByteArray("RGB");
}

void IconPngBmpTest::few_colours_give_a_palette_png()
{
    QFETCH(QImage, source);
    QFETCH(QByteArray, mode);
    QVERIFY2(with_profile(source).save(path("few.png"), "png"), "Qt cannot write the fixture");
    const qint64 truecolour_size = QFileInfo(path("few.png")).size();
    load_and_save_over("few.png", read_bytes(path("few.png")), ImageFormat::Png);
    const QList<QByteArray> fields = pillow(png_script, path("few.png")).split(' ');
    QVERIFY2(fields.size() == 4, fields.value(0).constData());
    QCOMPARE(fields[0], mode);
    QVERIFY2(without_transparent_colour(fields[2]) == rgba_hex(source), "the colours changed");
    QVERIFY2(fields[3] == profile_hex(), "the ICC profile was lost");
    if (mode == "P")
        QVERIFY2(QFileInfo(path("few.png")).size() < truecolour_size, "the palette file is not the smaller");
}

// A PNG that describes its colours by gamma and chromaticities, or by the sRGB chunk, rather than
// an ICC profile, gets those chunks back, not a profile made from them; a palette stays a palette
// where it is the smaller file.
void IconPngBmpTest::png_colour_chunks_come_back_as_they_came_data()
{
    // Gamma 1.0; the white point and primaries of sRGB, in 1/100000.
    const QStringList linear_with_primaries{"gAMA=000186a0", "cHRM=00007a2600008084" "0000fa00000080e8"
                                                             "000075300000ea60" "00003a9800001770"};
    QTest::addColumn<QImage>("source");
    QTest::addColumn<QStringList>("chunks");
    QTest::newRow("palette, gamma 1 and chromaticities")
        << few_colours(QSize(64, 64), 16).convertToFormat(QImage::Format_Indexed8) << linear_with_primaries;
    QTest::newRow("truecolour, gamma only") << few_colours(QSize(47, 33), 300) << QStringList{"gAMA=0000b18f"};
    QTest::newRow("truecolour, sRGB chunk") << few_colours(QSize(47, 33), 300) << QStringList{"sRGB=00", "gAMA=0000b18f"};
}

void IconPngBmpTest::png_colour_chunks_come_back_as_they_came()
{
    QFETCH(QImage, source);
    QFETCH(QStringList, chunks);
    QVERIFY2(source.save(path("plain.png"), "png"), "Qt cannot write the fixture");
    QCOMPARE(run(pillow_python, QStringList{"-c", add_chunks_script, path("plain.png"), path("described.png")} + chunks),
             QByteArray());
    const QByteArray before = pillow(colour_chunks_script, path("described.png"));
    QVERIFY2(!before.endsWith("icc") && before.split(' ').count("-") < 4, before.constData());
    load_and_save_over("described.png", read_bytes(path("described.png")), ImageFormat::Png);
    QCOMPARE(pillow(colour_chunks_script, path("described.png")), before);
}

// An allocation that fails while libpng writes ends the write with nothing, and leaves no
// exception caught but never finished behind (libpng's error is a jump, which must not leave a
// C++ handler). The allocator's size limit that makes the output's growth fail is set for this
// one run of the test (tests/CMakeLists.txt) under AddressSanitizer.
void IconPngBmpTest::png_write_that_runs_out_of_memory_fails_cleanly()
{
#ifndef __SANITIZE_ADDRESS__
    QSKIP("needs AddressSanitizer's allocation size limit (the asan preset's png_out_of_memory_test)");
#endif
    if (!qEnvironmentVariable("ASAN_OPTIONS").contains(QLatin1String("max_allocation_size_mb")))
        QSKIP("needs AddressSanitizer's allocation size limit (the asan preset's png_out_of_memory_test)");
    // Noise in a 2 MB picture and in five texts of 1.5 MB: no input allocation reaches the 4 MB
    // limit, while the output has to grow past it.
    std::mt19937 random(3);
    QImage noise(724, 724, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, random() | 0xff000000u);
    PngMetadata metadata;
    for (int i = 0; i < 5; ++i) {
        QByteArray text(3 << 19, '\0');
        for (char& c : text)
            c = char('a' + random() % 26);
        metadata.texts.append({QStringLiteral("noise %1").arg(i), QString::fromLatin1(text)});
    }
    QVERIFY(encode_png_file(noise, metadata).isEmpty());
    QVERIFY2(!std::current_exception(), "an exception was left caught");
}

void IconPngBmpTest::bmp_16_bit_widens_to_full_range_data()
{
    QTest::addColumn<QList<quint32>>("masks");  // red, green, blue; none for plain 5-5-5
    QTest::newRow("5-5-5") << QList<quint32>{};
    QTest::newRow("5-6-5") << QList<quint32>{0xf800, 0x07e0, 0x001f};
    QTest::newRow("4-4-4 in the high bits") << QList<quint32>{0xf000, 0x0f00, 0x00f0};
}

void IconPngBmpTest::bmp_16_bit_widens_to_full_range()
{
    QFETCH(QList<quint32>, masks);
    const QList<quint32> channels = masks.isEmpty() ? QList<quint32>{0x7c00, 0x03e0, 0x001f} : masks;
    // Every value of every channel, one pixel each, plus white.
    QList<quint16> pixels;
    QList<QRgb> expected;
    for (int c = 0; c < 3; ++c) {
        const int shift = std::countr_zero(channels[c]);
        const quint32 largest = channels[c] >> shift;
        for (quint32 v = 0; v <= largest; ++v) {
            pixels.append(quint16(v << shift));
            std::array<int, 3> rgb{};
            rgb[c] = int((v * 255 + largest / 2) / largest);
            expected.append(qRgb(rgb[0], rgb[1], rgb[2]));
        }
    }
    pixels.append(quint16(channels[0] | channels[1] | channels[2]));
    expected.append(qRgb(255, 255, 255));
    const int width = int(pixels.size());
    load_and_save_over("wide.bmp", bmp16(width, 1, pixels, masks), ImageFormat::Bmp);
    const QByteArray written = run("convert", {path("wide.bmp"), "rgb:-"});
    QByteArray wanted;
    for (const QRgb p : expected)
        append_bytes(wanted, {qRed(p), qGreen(p), qBlue(p)});
    QVERIFY2(written == wanted, qPrintable("read back: " + written.toHex(' ')));
}

QTEST_MAIN(IconPngBmpTest)
#include "icon_png_bmp_test.moc"
