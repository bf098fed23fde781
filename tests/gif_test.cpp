// GIF sources and GIF output. Fixtures are written here with giflib's own encoder (or as PNG by
// Qt), saved over themselves through the image library, and read back with ImageMagick, Pillow
// and Qt, never with this program's reader alone.

#include "gif_fixtures.h"
#include "host_programs.h"
#include "image/gif/gif_reader.h"
#include "image/gif/palette_lookup.h"
#include "image/picture_loader.h"
#include "image/pixels/downscale.h"
#include "image_test_support.h"
#include "lzw_fixtures.h"

#include <QRandomGenerator>

namespace {

QString run(const QString& program, const QStringList& arguments)
{
    return QString::fromUtf8(run_host_program(program, arguments, 60000).output).trimmed();
}

// Per frame: delay, disposal, screen size, frame size and offset.
QString identify_frames(const QString& path)
{
    return run("identify", {"-format", "%T %D %W %H %w %h %X %Y\n", path});
}

// Frame count, loop count, then per frame the duration in ms and the disposal code.
QString pillow_frames(const QString& path)
{
    const char* script = "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
                         "out = [str(im.n_frames), str(im.info.get('loop', 'none'))]\n"
                         "for i in range(im.n_frames):\n    im.seek(i)\n"
                         "    out.append('%s/%s' % (im.info.get('duration'), im.disposal_method))\n"
                         "print(' '.join(out))\n";
    return run("/usr/bin/python3", {"-c", script, path});
}

// Every frame as Qt's GIF reader composes it on the screen.
QList<QImage> qt_frames(const QString& path)
{
    QImageReader reader(path);
    QList<QImage> frames;
    for (QImage frame; reader.read(&frame);)
        frames.append(frame.convertToFormat(QImage::Format_ARGB32));
    return frames;
}

// Mean error per channel of 8 x 8 block means: what banding leaves once the eye averages the
// dither away.
double block_error(const QImage& actual, const QImage& expected)
{
    const QSize blocks(std::max(1, expected.width() / 8), std::max(1, expected.height() / 8));
    return mean_error(actual.scaled(blocks, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
                      expected.scaled(blocks, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

// A picture of exactly 200 colours, in runs that differ by one level of red, which a quantizer
// working on a coarser grid would merge.
QImage two_hundred_colours(bool with_transparency)
{
    QImage picture(40, 30, QImage::Format_ARGB32);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            const int i = (x + 40 * y) % 200;
            const bool clear = with_transparency && (x * y) % 7 == 3;
            picture.setPixel(x, y, clear ? 0 : qRgb(100 + i % 4, (i / 4) * 5, 255 - (i / 4) * 3));
        }
    return with_transparency ? picture : picture.convertToFormat(QImage::Format_RGB32);
}

}  // namespace

class GifTest : public FixtureTest {
    Q_OBJECT

private slots:
    void frames_survive_resave_data();
    void frames_survive_resave();
    void frames_look_as_before_data();
    void frames_look_as_before();
    void few_colours_come_back_exact_data();
    void few_colours_come_back_exact();
    void gradient_error_data();
    void gradient_error();
    void reader_keeps_what_fits_and_what_was_decoded_data();
    void reader_keeps_what_fits_and_what_was_decoded();
    void first_frame_is_composed_on_the_screen();
    void uncommon_lzw_streams_read_as_qt_and_pillow_read_them_data();
    void uncommon_lzw_streams_read_as_qt_and_pillow_read_them();
    void nearest_colour_is_exact_data();
    void nearest_colour_is_exact();

private:
    QString resaved_three_frames(int ratio);
};

QString GifTest::resaved_three_frames(int ratio)
{
    const QString file = path(QString("three_frames_%1.gif").arg(ratio));
    if (!write_bytes(file, giflib_file(three_frames(), true)))
        return {};
    ImageObject image;
    ImageLibrary::load_file(image, file.toStdString(), ImageFormat::Gif);
    ImageLibrary::set_compression_ratio(image, std::uint8_t(ratio));
    if (!ImageLibrary::save_file(image, file.toStdString(), ImageFormat::Gif))
        return {};
    return file;
}

void GifTest::frames_survive_resave_data()
{
    QTest::addColumn<int>("ratio");
    QTest::addColumn<QString>("identified");
    QTest::addColumn<QString>("pillow");
    // Frame places at a ratio: the blocks of the reduced screen's grid that the frame touches.
    QTest::newRow("ratio 1") << 1
                             << "10 None 20 16 20 16 +0 +0\n25 Background 20 16 10 8 +4 +2\n"
                                "50 Previous 20 16 13 11 +7 +5"
                             << "3 3 100/1 250/2 500/3";
    QTest::newRow("ratio 2") << 2
                             << "10 None 10 8 10 8 +0 +0\n25 Background 10 8 5 4 +2 +1\n"
                                "50 Previous 10 8 7 6 +3 +2"
                             << "3 3 100/1 250/2 500/3";
    QTest::newRow("ratio 8") << 8
                             << "10 None 3 2 3 2 +0 +0\n25 Background 3 2 2 2 +0 +0\n"
                                "50 Previous 3 2 3 2 +0 +0"
                             << "3 3 100/1 250/2 500/3";
}

void GifTest::frames_survive_resave()
{
    QFETCH(int, ratio);
    QFETCH(QString, identified);
    QFETCH(QString, pillow);
    const QString file = resaved_three_frames(ratio);
    QVERIFY2(!file.isEmpty(), "the three-frame GIF was not loaded and saved over itself");
    QCOMPARE(identify_frames(file), identified);
    QCOMPARE(pillow_frames(file), pillow);
}

void GifTest::frames_look_as_before_data()
{
    QTest::addColumn<int>("ratio");
    QTest::addColumn<QList<double>>("max_errors");  // per frame
    QTest::newRow("ratio 1") << 1 << QList<double>{0, 0, 0};
    // Each frame is reduced on its own. The third starts at an odd place, so a block on its edge
    // holds half of it and half of what lies below, which the reduction of the composed screen
    // mixes and a reduced frame cannot (measured: 21 there, 0.2 and 0 for the others).
    QTest::newRow("ratio 2") << 2 << QList<double>{0.5, 1, 24};
}

// Every frame as Qt composes it, against the same frame of the source reduced by the ratio.
void GifTest::frames_look_as_before()
{
    QFETCH(int, ratio);
    QFETCH(QList<double>, max_errors);
    const QString original = path("three_frames_original.gif");
    QVERIFY2(write_bytes(original, giflib_file(three_frames(), true)), "cannot write the fixture file");
    const QList<QImage> expected = qt_frames(original);
    const QList<QImage> actual = qt_frames(resaved_three_frames(ratio));
    QCOMPARE(actual.size(), 3);
    for (qsizetype i = 0; i < actual.size(); ++i) {
        const double error = mean_error(actual[i], downscale(expected[i], ratio));
        QVERIFY2(error <= max_errors[i], qPrintable(QString("frame %1: mean error %2").arg(i).arg(error)));
    }
}

void GifTest::few_colours_come_back_exact_data()
{
    QTest::addColumn<QString>("source");  // the fixture's format
    QTest::addColumn<bool>("with_transparency");
    QTest::addColumn<int>("ratio");
    QTest::newRow("gif source") << "gif" << false << 1;
    QTest::newRow("gif source with transparency") << "gif" << true << 1;
    QTest::newRow("png source") << "png" << false << 1;
    QTest::newRow("png source with transparency") << "png" << true << 1;
    // Blocks of one colour stay that colour through the box filter.
    QTest::newRow("gif source at ratio 2") << "gif" << false << 2;
}

void GifTest::few_colours_come_back_exact()
{
    QFETCH(QString, source);
    QFETCH(bool, with_transparency);
    QFETCH(int, ratio);
    QImage picture = two_hundred_colours(with_transparency);
    if (ratio > 1)
        picture = picture.scaled(picture.size() * ratio);  // each pixel a ratio x ratio block
    const QString png = path("colours.png"), file = path("colours." + source);
    QVERIFY2(picture.save(png), "Qt cannot write the fixture");
    if (source == "gif")
        QVERIFY2(write_bytes(file, giflib_file(single_frame(picture), false)), "cannot write the fixture file");
    ImageObject image;
    ImageLibrary::load_file(image, file.toStdString(), ImageFormat::Unknown);
    ImageLibrary::set_compression_ratio(image, std::uint8_t(ratio));
    const QString target = path("colours_out.gif");
    QVERIFY2(ImageLibrary::save_file(image, target.toStdString(), ImageFormat::Gif),
             "the library did not write the file");
    const QImage expected = two_hundred_colours(with_transparency).convertToFormat(QImage::Format_ARGB32);
    const QImage actual = read_image(target).convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(actual.size(), expected.size());
    QVERIFY2(mean_error(actual, expected) == 0, qPrintable(QString("mean error %1").arg(mean_error(actual, expected))));
}

void GifTest::gradient_error_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("ratio");
    QTest::newRow("png source") << "png" << 1;
    QTest::newRow("png source at ratio 2") << "png" << 2;
}

// The written GIF must be no further from the picture than ImageMagick's own GIF of it, and free
// of bands. Measured on this gradient: mean error 3.3 (ImageMagick's 4.0), block error 0.3, which
// is 1.55 with no error diffusion; the bounds leave room for both without letting banding through.
constexpr double gradient_error_bound = 4.0;
constexpr double gradient_block_error_bound = 0.8;

void GifTest::gradient_error()
{
    QFETCH(QString, source);
    QFETCH(int, ratio);
    const QImage picture = gradient(QSize(256, 192), false);
    const QString file = path("gradient." + source);
    QVERIFY2(picture.save(file), "Qt cannot write the fixture");
    ImageObject image;
    ImageLibrary::load_file(image, file.toStdString(), ImageFormat::Unknown);
    ImageLibrary::set_compression_ratio(image, std::uint8_t(ratio));
    const QString target = path("gradient_out.gif");
    QVERIFY2(ImageLibrary::save_file(image, target.toStdString(), ImageFormat::Gif),
             "the library did not write the file");

    const QImage expected = downscale(picture, ratio);
    const QString expected_png = path("expected.png"), theirs = path("theirs.gif");
    QVERIFY2(expected.save(expected_png), "Qt cannot write the fixture");
    QCOMPARE(run_host_program("convert", {expected_png, theirs}).exit_code, 0);
    const QImage ours = read_image(target);
    const double error = mean_error(ours, expected), their_error = mean_error(read_image(theirs), expected);
    QVERIFY2(error <= their_error && error < gradient_error_bound,
             qPrintable(QString("ours %1, convert's %2").arg(error).arg(their_error)));
    QVERIFY2(block_error(ours, expected) < gradient_block_error_bound,
             qPrintable(QString("block error %1").arg(block_error(ours, expected))));
}

void GifTest::reader_keeps_what_fits_and_what_was_decoded_data()
{
    const QByteArray file = giflib_file(three_frames(), false);
    const qint64 screen = 20 * 16 * 4;
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("loop_count");
    QTest::newRow("whole file") << file << decoded_picture_limit << 3 << 3;
    // The screen and the first two frames, with what each frame's record costs, fit; the third not.
    QTest::newRow("limit cuts the third frame") << file << screen + 20 * 16 * 4 + 10 * 8 * 4 + 2 * 256 << 2 << 3;
    QTest::newRow("limit cuts every frame") << file << screen + 100 << -1 << 0;
    QTest::newRow("screen past limit") << file << screen - 1 << -1 << 0;
    QTest::newRow("truncated in the last frame") << file.left(file.size() - 20) << decoded_picture_limit << 3 << 3;
    QTest::newRow("truncated in the header") << file.left(10) << decoded_picture_limit << -1 << 0;
    QByteArray no_loop = file;
    no_loop.replace("NETSCAPE2.0", "SOMETHING00");
    QTest::newRow("no loop extension") << no_loop << decoded_picture_limit << 3 << -1;
}

// frames -1: nothing decoded at all.
void GifTest::reader_keeps_what_fits_and_what_was_decoded()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, limit);
    QFETCH(int, frames);
    QFETCH(int, loop_count);
    const std::optional<DecodedGif> decoded = decode_gif(bytes, limit);
    QCOMPARE(decoded.has_value(), frames >= 0);
    if (!decoded)
        return;
    QCOMPARE(int(decoded->animation.frames.size()), frames);
    QCOMPARE(decoded->animation.loop_count, loop_count);
    QCOMPARE(decoded->first.size(), QSize(20, 16));
}

void GifTest::first_frame_is_composed_on_the_screen()
{
    GifAnimation animation = three_frames();
    const QString full = path("full.gif"), inset = path("inset.gif");
    QVERIFY2(write_bytes(full, giflib_file(animation, true)), "cannot write the fixture file");
    std::optional<DecodedGif> decoded = decode_gif(giflib_file(animation, true), decoded_picture_limit);
    QVERIFY2(decoded, "a valid three-frame GIF did not decode");
    QCOMPARE(decoded->first.format(), QImage::Format_RGB32);
    QCOMPARE(decoded->first.convertToFormat(QImage::Format_ARGB32), qt_frames(full).front());

    // A first frame that leaves part of the screen uncovered, with a transparent colour.
    animation.frames.erase(animation.frames.begin());
    QVERIFY2(write_bytes(inset, giflib_file(animation, false)), "cannot write the fixture file");
    decoded = decode_gif(giflib_file(animation, false), decoded_picture_limit);
    QVERIFY2(decoded, "a valid GIF with an inset first frame did not decode");
    QCOMPARE(decoded->first.format(), QImage::Format_ARGB32);
    QCOMPARE(mean_error(decoded->first, qt_frames(inset).front()), 0.0);
}

// LZW streams that giflib's encoder never writes but other writers do, valid GIF that Qt's
// reader, Pillow and the browsers show: a table kept full without a clear code, and a minimum
// code size above the palette's bits, up to 11 (every code 12 bits wide from the start, as in
// gdk-pixbuf's max-codes.gif). Cut short, the file keeps the rows read up to the cut.
void GifTest::uncommon_lzw_streams_read_as_qt_and_pillow_read_them_data()
{
    QTest::addColumn<int>("min_code_size");
    QTest::addColumn<bool>("clear_when_full");
    QTest::addColumn<int>("colours");
    QTest::newRow("8-bit codes at first, table kept full") << 8 << false << 256;
    QTest::newRow("12-bit codes from the start, cleared when full") << 11 << true << 16;
    QTest::newRow("12-bit codes from the start, table kept full") << 11 << false << 16;
    QTest::newRow("10-bit codes at first, cleared when full") << 9 << true << 256;
}

void GifTest::uncommon_lzw_streams_read_as_qt_and_pillow_read_them()
{
    QFETCH(int, min_code_size);
    QFETCH(bool, clear_when_full);
    QFETCH(int, colours);
    const QSize size(200, 150);
    std::vector<std::uint8_t> indices;
    std::vector<QRgb> palette;
    for (int i = 0; i < colours; ++i)
        palette.push_back(qRgb(i * 255 / (colours - 1), 255 - i * 255 / (colours - 1), (i * 3) % 256));
    QRandomGenerator noise(5);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            indices.push_back(std::uint8_t((x * 7 + y * 13 + int(noise.bounded(4))) % colours));
    LzwStream stream;
    const QByteArray bytes = gif_with_lzw(size, indices, palette, {min_code_size, clear_when_full}, &stream);
    QVERIFY2(clear_when_full ? stream.clears_when_full > 0 : stream.codes_after_full > 5000,
             "the table fills and the stream goes on");
    const QString file = path("lzw.gif"), pillow_png = path("lzw_pillow.png");
    QVERIFY2(write_bytes(file, bytes), "cannot write the fixture file");
    const QString script = "import sys\nfrom PIL import Image\nImage.open(sys.argv[1]).convert('RGB').save(sys.argv[2])\n";
    QCOMPARE(run_host_program("/usr/bin/python3", {"-c", script, file, pillow_png}).exit_code, 0);
    QImage expected(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            expected.setPixel(x, y, palette[indices[std::size_t(y * size.width() + x)]]);
    QCOMPARE(qt_frames(file).front(), expected);
    QCOMPARE(read_image(pillow_png).convertToFormat(QImage::Format_ARGB32), expected);

    const std::optional<DecodedPicture> decoded = decode_picture_file(file);
    QVERIFY2(decoded, "the program did not load the file");
    QVERIFY(!decoded->incomplete);
    QCOMPARE(decoded->picture.convertToFormat(QImage::Format_ARGB32), expected);

    // Cut in the middle of the stream: the rows before the cut are all there.
    const std::optional<DecodedPicture> cut = decode_picture_bytes(bytes.left(bytes.size() / 2));
    QVERIFY2(cut, "the rows read before the cut were dropped");
    QVERIFY(cut->incomplete);
    int sound_rows = 0;
    while (sound_rows < size.height() && cut->picture.copy(0, sound_rows, size.width(), 1).convertToFormat(QImage::Format_ARGB32)
                                             == expected.copy(0, sound_rows, size.width(), 1))
        ++sound_rows;
    QVERIFY2(sound_rows >= size.height() * 2 / 5, qPrintable(QString::number(sound_rows)));
}

void GifTest::nearest_colour_is_exact_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("spread");  // how far apart the entries may lie, per channel
    QTest::newRow("one entry") << 1 << 256;
    QTest::newRow("17 entries") << 17 << 256;
    QTest::newRow("256 entries") << 256 << 256;
    QTest::newRow("256 entries crowded together") << 256 << 24;
}

void GifTest::nearest_colour_is_exact()
{
    QFETCH(int, size);
    QFETCH(int, spread);
    QRandomGenerator random(size * 1000 + spread);
    std::vector<QRgb> palette;
    for (int i = 0; i < size; ++i)
        palette.push_back(qRgb(100 + random.bounded(spread) % 156, random.bounded(spread), 255 - random.bounded(spread)));
    PaletteLookup lookup(palette);
    const auto distance = [&](QRgb c, int r, int g, int b) {
        return (qRed(c) - r) * (qRed(c) - r) + (qGreen(c) - g) * (qGreen(c) - g) + (qBlue(c) - b) * (qBlue(c) - b);
    };
    for (int i = 0; i < 200000; ++i) {
        const int r = random.bounded(256), g = random.bounded(256), b = random.bounded(256);
        int best = std::numeric_limits<int>::max();
        for (const QRgb entry : palette)
            best = std::min(best, distance(entry, r, g, b));
        const QRgb found = palette[std::size_t(lookup.nearest(r, g, b))];
        if (distance(found, r, g, b) != best)
            QFAIL(qPrintable(QString("colour %1,%2,%3: distance %4, nearest is %5").arg(r).arg(g).arg(b)
                                 .arg(distance(found, r, g, b)).arg(best)));
    }
}

QTEST_MAIN(GifTest)
#include "gif_test.moc"
