// Pictures the decoders could read only in part are reported incomplete with the picture, and a
// whole file never is: one table of whole and broken files of every format, each broken one named
// after its fault, made here from small pictures written by Qt, libjpeg, giflib, libtiff, cwebp
// and img2webp or byte by byte. For the formats read row by row, a file cut short shows the rows
// that arrived as the whole file does, and the rest filled, never as memory happened to hold it.

#include "gif_fixtures.h"
#include "icon_and_bmp_bytes.h"
#include "image_test_support.h"
#include "jpeg_fixtures.h"
#include "new_format_fixtures.h"

#include "image/picture_loader.h"

#include <QBuffer>

namespace {

QByteArray written_by_qt(const QImage& picture, const char* format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, format, quality);
    return bytes;
}

// Pixels no coder can squeeze, so that half the file holds about half the rows.
QImage noise(QSize size)
{
    QImage picture(size, QImage::Format_ARGB32);
    quint32 state = 12345;
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            picture.setPixel(x, y, state | 0x01000000u);  // never wholly transparent
        }
    }
    return picture;
}

QByteArray cut_in_half(const QByteArray& bytes, qsizetype header_size)
{
    return bytes.left(header_size + (bytes.size() - header_size) / 2);
}

// --- JPEG

// A 64 x 64 photo-like picture by libjpeg: progressive, or sequential with a restart marker
// after every MCU.
QByteArray libjpeg_file(bool progressive, int restart_interval = 0)
{
    return libjpeg_rgb(photo_like(64, 64), 75, [&](jpeg_compress_struct& info) {
        if (progressive)
            jpeg_simple_progression(&info);
        info.restart_interval = static_cast<unsigned int>(restart_interval);
    });
}

const QByteArray end_marker("\xFF\xD9", 2);
const QByteArray start_of_scan("\xFF\xDA", 2);

// Cut right before the scan that refines the coefficients last, so that the scans before it are
// whole, or a little way into that scan's coded data.
QByteArray progressive_cut_at_last_scan(qsizetype into_it)
{
    const QByteArray jpeg = libjpeg_file(true);
    return jpeg.left(jpeg.lastIndexOf(start_of_scan) + into_it);
}

// The second restart marker says RST3 where RST1 belongs, so libjpeg loses its place.
QByteArray restart_marker_out_of_order()
{
    QByteArray jpeg = libjpeg_file(false, 1);
    const qsizetype rst1 = jpeg.indexOf(QByteArray("\xFF\xD1", 2), jpeg.indexOf(start_of_scan));
    jpeg[rst1 + 1] = char(0xD3);
    return jpeg;
}

// An ICC marker numbered 2 of 1: libjpeg warns, and the pixels are all there.
QByteArray with_bad_icc_marker(const QByteArray& jpeg)
{
    return with_segments(jpeg, jpeg_marker(JPEG_APP0 + 2, QByteArray("ICC_PROFILE\0\x02\x01profile", 21)));
}

// Zero bytes before the end marker, more than libjpeg reads ahead: it warns of extraneous bytes,
// none of which a pixel needs.
QByteArray padded_before_end(const QByteArray& jpeg)
{
    return jpeg.chopped(2) + QByteArray(64, '\0') + end_marker;
}

// --- PNG

QByteArray png_with_text()
{
    QImage picture = photo_like(47, 33, true);
    picture.setText("Comment", "a chunk that may be lost");
    return written_by_qt(picture, "png");
}

// The file with one bit turned in the checksum of its first chunk of the type.
QByteArray checksum_broken(QByteArray png, const char* type)
{
    const qsizetype type_at = png.indexOf(type);
    const qint64 length = qFromBigEndian<quint32>(png.constData() + type_at - 4);
    png[type_at + 4 + length] = char(png[type_at + 4 + length] ^ 1);
    return png;
}

qsizetype png_pixels_at(const QByteArray& png)
{
    return png.indexOf("IDAT") + 4;
}

// --- GIF, ICO, BMP

// Eight colours, the last of them transparent.
GifAnimation eight_colours(QSize size = QSize(40, 30))
{
    std::vector<QRgb> palette;
    for (int i = 0; i < 8; ++i)
        palette.push_back(qRgb(30 * i, 255 - 30 * i, 100));
    return {size, -1, palette, {pattern_frame(QRect(QPoint(0, 0), size), 0, DISPOSAL_UNSPECIFIED, 7, {}, 3)}};
}

IconData entry_32bit()
{
    return dib_entry(photo_like(32, 32, true), 32);
}

// An 8-bit entry of 16 colours with a transparent pixel, which only its mask can hold.
IconData entry_8bit()
{
    QImage picture(16, 16, QImage::Format_ARGB32);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            picture.setPixel(x, y, qRgb(60 * (x % 4), 60 * (y % 4), 90));
    picture.setPixel(0, 0, 0);
    return dib_entry(picture, 8);
}

// Two records pointing at the first entry's data.
QByteArray icon_sharing_data()
{
    QByteArray bytes = icon_file({entry_32bit(), entry_32bit()});
    qToLittleEndian<quint32>(6 + 2 * 16, bytes.data() + 6 + 16 + 12);
    return bytes;
}

IconData without_mask(IconData entry)
{
    const int mask_bytes = (entry.size.width() + 31) / 32 * 4 * entry.size.height();
    entry.data.chop(mask_bytes);
    return entry;
}

QByteArray bmp16_file()
{
    QList<quint16> pixels;
    for (int i = 0; i < 35 * 39; ++i)
        pixels.append(quint16(i * 97));
    return bmp16(35, 39, pixels);
}

// An 8-bit run-length BMP of 16 x 8: each row is two runs of 8 pixels, in colours 1 and 2.
QByteArray rle8_bmp()
{
    QByteArray data;
    for (int y = 0; y < 8; ++y)
        data.append("\x08\x01\x08\x02\x00\x00", 6);
    data.append("\x00\x01", 2);
    const quint32 pixels_at = 54 + 4 * 3;
    QByteArray bytes("BM");
    for (const quint32 field : {pixels_at + quint32(data.size()), 0u, pixels_at, 40u, 16u, 8u})
        append_le(bytes, field, 4);
    append_le(bytes, 1, 2);
    append_le(bytes, 8, 2);
    for (const quint32 field : {1u, quint32(data.size()), 2835u, 2835u, 3u, 0u})
        append_le(bytes, field, 4);
    for (const quint32 colour : {0x000000u, 0xff0000u, 0x0000ffu})
        append_le(bytes, colour, 4);
    return bytes + data;
}

// --- WebP and TIFF

QByteArray encoded(const QString& program, const QStringList& options, int frames)
{
    QTemporaryDir dir;
    QStringList inputs;
    for (int frame = 0; frame < frames; ++frame)
        inputs.append(write_picture(QDir(dir.path()), QStringLiteral("in%1.png").arg(frame),
                                    photo_like(47, 33).mirrored(frame % 2 == 1, false), "png"));
    const QString output = dir.filePath("out.webp");
    QString error;
    if (!run_encoder(program, options + inputs + QStringList{"-o", output}, &error))
        qWarning("%s", qPrintable(error));
    return read_bytes(output);
}

QByteArray jpeg_tiff()
{
    QTemporaryDir dir;
    TiffPage page{47, 33};
    page.compression = COMPRESSION_JPEG;
    page.samples_data = samples_of(photo_like(47, 33), 3);
    const QString path = dir.filePath("jpeg.tif");
    return write_tiff(path, {page}) ? read_bytes(path) : QByteArray();
}

// The first strip's byte count halved in the little-endian file's first directory, so that its
// JPEG data ends early while the file stays sound.
QByteArray first_strip_halved(QByteArray tiff)
{
    constexpr quint16 strip_byte_counts = 279;
    const quint32 directory = qFromLittleEndian<quint32>(tiff.constData() + 4);
    const int entries = qFromLittleEndian<quint16>(tiff.constData() + directory);
    for (int i = 0; i < entries; ++i) {
        const char* entry = tiff.constData() + directory + 2 + 12 * i;
        if (qFromLittleEndian<quint16>(entry) != strip_byte_counts)
            continue;
        const bool is_short = qFromLittleEndian<quint16>(entry + 2) == 3;
        const bool inline_value = qFromLittleEndian<quint32>(entry + 4) * (is_short ? 2 : 4) <= 4;
        const qsizetype first = inline_value ? entry + 8 - tiff.constData() : qFromLittleEndian<quint32>(entry + 8);
        if (is_short)
            qToLittleEndian<quint16>(qFromLittleEndian<quint16>(tiff.constData() + first) / 2, tiff.data() + first);
        else
            qToLittleEndian<quint32>(qFromLittleEndian<quint32>(tiff.constData() + first) / 2, tiff.data() + first);
    }
    return tiff;
}

// Fresh memory holds zeros, which would pass for a cleared row. Blocks of the picture's size,
// filled with a pattern and freed just before the decode, make a row the decoder never wrote show
// the pattern instead, as memory does in a program that has run for a while.
void leave_pattern_in_freed_memory(qsizetype size)
{
    std::vector<QByteArray> blocks;
    for (int i = 0; i < 4; ++i)
        blocks.emplace_back(size, char(0x5a));
}

}  // namespace

class IncompletePictureTest : public FixtureTest {
    Q_OBJECT

private slots:
    void reported_incomplete_only_when_read_in_part_data();
    void reported_incomplete_only_when_read_in_part();
    void cut_file_shows_the_rows_read_data();
    void cut_file_shows_the_rows_read();
};

void IncompletePictureTest::reported_incomplete_only_when_read_in_part_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("incomplete");
    const QByteArray jpeg = written_by_qt(photo_like(64, 64), "jpg", 75);
    const QByteArray progressive = libjpeg_file(true);
    QTest::newRow("whole.jpg") << jpeg << false;
    QTest::newRow("whole_progressive.jpg") << progressive << false;
    QTest::newRow("whole_with_restart_markers.jpg") << libjpeg_file(false, 1) << false;
    QTest::newRow("unknown_app9_marker.jpg") << with_segments(jpeg, jpeg_marker(JPEG_APP0 + 9, "maker data")) << false;
    QTest::newRow("bad_icc_marker.jpg") << with_bad_icc_marker(jpeg) << false;
    QTest::newRow("padded_before_end_marker.jpg") << padded_before_end(progressive) << false;
    QTest::newRow("end_marker_missing.jpg") << jpeg.chopped(2) << false;
    QTest::newRow("progressive_end_marker_missing.jpg") << progressive.chopped(2) << false;
    QTest::newRow("cut_in_half.jpg") << cut_in_half(jpeg, jpeg.indexOf(start_of_scan)) << true;
    QTest::newRow("progressive_cut_between_scans.jpg") << progressive_cut_at_last_scan(0) << true;
    QTest::newRow("progressive_cut_in_last_scan.jpg") << progressive_cut_at_last_scan(40) << true;
    QTest::newRow("restart_marker_out_of_order.jpg") << restart_marker_out_of_order() << true;

    const QByteArray png = png_with_text();
    QTest::newRow("whole.png") << png << false;
    QTest::newRow("text_chunk_checksum_wrong.png") << checksum_broken(png, "tEXt") << false;  // the chunk is dropped
    QTest::newRow("end_chunk_checksum_missing.png") << png.chopped(4) << false;
    QTest::newRow("end_chunk_missing.png") << png.chopped(12) << true;
    QTest::newRow("pixel_data_checksum_wrong.png") << checksum_broken(png, "IDAT") << true;
    QTest::newRow("cut_in_pixel_data.png") << cut_in_half(png, png_pixels_at(png)) << true;

    const QByteArray gif = giflib_file(eight_colours(), false);
    const QByteArray animation = giflib_file(three_frames(), false);
    const qsizetype third_frame = animation.lastIndexOf(QByteArray("\x21\xF9", 2));
    QTest::newRow("whole.gif") << gif << false;
    QTest::newRow("whole_animation.gif") << animation << false;
    QTest::newRow("trailer_missing.gif") << animation.chopped(1) << false;
    QTest::newRow("cut_in_first_frame.gif") << gif.left(gif.size() / 2) << true;
    QTest::newRow("cut_in_last_frame.gif") << animation.chopped(12) << true;
    QTest::newRow("unknown_record_after_frames.gif") << animation.chopped(1) + "x" << true;
    QTest::newRow("cut_before_third_frame_extension.gif") << animation.left(third_frame + 3) << true;

    const QByteArray icon = icon_file({entry_32bit(), png_entry(photo_like(48, 48, true)), entry_8bit()});
    IconData lying = entry_32bit();
    lying.size = QSize(16, 16);
    IconData cut_png = png_entry(photo_like(48, 48, true));
    cut_png.data = cut_in_half(cut_png.data, 33);
    QTest::newRow("whole.ico") << icon << false;
    QTest::newRow("directory_lies_about_size.ico") << icon_file({lying}) << false;
    QTest::newRow("cut_before_end.ico") << icon.chopped(4) << true;  // the 8-bit entry's mask is cut
    QTest::newRow("record_runs_past_end.ico") << icon_file({entry_32bit()}).chopped(4) << true;  // only the unused mask is cut
    QTest::newRow("entries_share_data.ico") << icon_sharing_data() << true;
    QTest::newRow("png_entry_cut.ico") << icon_file({entry_32bit(), cut_png}) << true;
    QTest::newRow("mask_of_8bit_entry_missing.ico") << icon_file({without_mask(entry_8bit())}) << true;
    QTest::newRow("mask_of_32bit_entry_missing.ico") << icon_file({without_mask(entry_32bit())}) << false;  // alpha is in the pixels

    const QByteArray bmp = written_by_qt(photo_like(35, 39), "bmp");
    QTest::newRow("whole_24bit.bmp") << bmp << false;
    QTest::newRow("cut_in_pixels_24bit.bmp") << cut_in_half(bmp, 54) << true;
    QTest::newRow("whole_16bit.bmp") << bmp16_file() << false;
    QTest::newRow("cut_in_pixels_16bit.bmp") << cut_in_half(bmp16_file(), 54) << true;
    QTest::newRow("whole_rle8.bmp") << rle8_bmp() << false;
    QTest::newRow("cut_in_runs_rle8.bmp") << rle8_bmp().chopped(10) << true;

    const QByteArray animated_webp = encoded("img2webp", {"-lossless"}, 2);
    QTest::newRow("whole.webp") << encoded("cwebp", {"-quiet", "-q", "80"}, 1) << false;
    QTest::newRow("whole_animated.webp") << animated_webp << false;
    QTest::newRow("animation_cut_in_second_frame.webp") << animated_webp.chopped(animated_webp.size() / 5) << true;

    QTest::newRow("whole_jpeg_compressed.tif") << jpeg_tiff() << false;
    QTest::newRow("jpeg_strip_ends_early.tif") << first_strip_halved(jpeg_tiff()) << true;
}

void IncompletePictureTest::reported_incomplete_only_when_read_in_part()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, incomplete);
    QVERIFY2(!bytes.isEmpty(), "the fixture was not made");
    const QString file = path(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(write_bytes(file, bytes));
    ImageObject image;
    ImageLibrary::load_file(image, file.toStdString(), ImageFormat::Unknown);
    QVERIFY2(ImageLibrary::width(image) > 0, "the picture did not load");
    QCOMPARE(ImageLibrary::incomplete(image), incomplete);

    load_fixture(image, photo_like(20, 10), "whole_after.png");
    QVERIFY2(!ImageLibrary::incomplete(image), "a whole picture loaded next is still reported incomplete");
}

void IncompletePictureTest::cut_file_shows_the_rows_read_data()
{
    QTest::addColumn<QByteArray>("whole");
    QTest::addColumn<QByteArray>("cut");
    QTest::addColumn<QRect>("as_whole");  // the part that arrived
    QTest::addColumn<int>("lost_row");    // a row that did not
    QTest::addColumn<QRgb>("fill");
    const QByteArray jpeg = written_by_qt(photo_like(64, 64), "jpg", 75);
    // Qt's reader hands libpng the pixel data 8 KB at a time, and giflib reads it in sub-blocks of
    // 255 bytes: a block cut short is lost whole, so these pictures are larger than one.
    const QByteArray png = written_by_qt(noise(QSize(200, 150)), "png");
    const QByteArray bmp = written_by_qt(photo_like(35, 39), "bmp");
    const QByteArray gif = giflib_file(eight_colours(QSize(200, 150)), false);
    // libjpeg leaves the blocks it has no data for at zero: a flat mid grey.
    QTest::newRow("jpeg") << jpeg << cut_in_half(jpeg, jpeg.indexOf(start_of_scan)) << QRect(0, 0, 64, 8) << 63
                          << qRgb(128, 128, 128);
    QTest::newRow("png") << png << cut_in_half(png, png_pixels_at(png)) << QRect(0, 0, 200, 8) << 149 << qRgba(0, 0, 0, 0);
    // BMP rows are stored from the bottom up.
    QTest::newRow("bmp 24-bit") << bmp << cut_in_half(bmp, 54) << QRect(0, 29, 35, 10) << 0 << qRgb(0, 0, 0);
    QTest::newRow("bmp 16-bit") << bmp16_file() << cut_in_half(bmp16_file(), 54) << QRect(0, 29, 35, 10) << 0
                                << qRgb(0, 0, 0);
    // The frame's transparent colour stands in for the rows that never came.
    QTest::newRow("gif") << gif << gif.left(gif.size() / 2) << QRect(0, 0, 200, 8) << 149 << qRgba(0, 0, 0, 0);
}

void IncompletePictureTest::cut_file_shows_the_rows_read()
{
    QFETCH(QByteArray, whole);
    QFETCH(QByteArray, cut);
    QFETCH(QRect, as_whole);
    QFETCH(int, lost_row);
    QFETCH(QRgb, fill);
    const std::optional<DecodedPicture> expected = decode_picture_bytes(whole);
    QVERIFY(expected);
    leave_pattern_in_freed_memory(expected->picture.sizeInBytes());
    const std::optional<DecodedPicture> actual = decode_picture_bytes(cut);
    QVERIFY(actual && actual->incomplete);
    QCOMPARE(actual->picture.size(), expected->picture.size());
    const QImage shown = actual->picture.convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(shown.copy(as_whole), expected->picture.convertToFormat(QImage::Format_ARGB32).copy(as_whole));
    for (int x = 0; x < shown.width(); ++x) {
        const QRgb pixel = shown.pixel(x, lost_row);
        QVERIFY2(pixel == fill, qPrintable(QStringLiteral("pixel %1 of row %2 is %3, not %4")
                                               .arg(x).arg(lost_row).arg(pixel, 8, 16).arg(fill, 8, 16)));
    }
}

QTEST_MAIN(IncompletePictureTest)
#include "incomplete_picture_test.moc"
