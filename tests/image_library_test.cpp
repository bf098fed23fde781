// The image library end to end: pictures made here are written with Qt, loaded, saved in every
// format and read back. No window is needed.

#include "image/jpeg/dct_planes.h"
#include "image/jpeg/jpeg_codec.h"
#include "image/pixels/downscale.h"
#include "image_test_support.h"

#include <QColorSpace>

// Each private slot is a Qt Test function. A slot with the `_data` suffix fills the table of rows
// for the slot of the same name, which runs once per row. The temporary folder and the fixture
// loading come from FixtureTest.
class ImageLibraryTest : public FixtureTest {
    Q_OBJECT

private slots:
    void round_trip_data();
    void round_trip();
    void ratio_gives_ceiling_size_data();
    void ratio_gives_ceiling_size();
    void ratio_averages_each_block();
    void ratio_average_takes_no_colour_from_transparent_pixels();
    void kept_planes_give_what_the_picture_gives_data();
    void kept_planes_give_what_the_picture_gives();
    void opaque_reduction_equals_the_weighted_one_data();
    void opaque_reduction_equals_the_weighted_one();
    void icon_fits_within_256_data();
    void icon_fits_within_256();
    void format_is_detected_from_contents_data();
    void format_is_detected_from_contents();
    void failed_save_leaves_target_untouched_data();
    void failed_save_leaves_target_untouched();
    void failed_load_leaves_object_empty_data();
    void failed_load_leaves_object_empty();
    void release_empties_object();
    void icc_profile_survives_data();
    void icc_profile_survives();
    void loads_picture_above_qt_default_allocation_limit();
};

// Pairs each format with an odd-sized picture, with and without alpha, so padding and edge blocks
// are exercised. A zero max_error demands exact pixels. Otherwise it bounds the mean per-channel
// difference computed by mean_error.
void ImageLibraryTest::round_trip_data()
{
    QTest::addColumn<ImageFormat>("format");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("with_alpha");
    QTest::addColumn<double>("max_error");  // 0: pixels must be equal
    QTest::newRow("bmp 47x33") << ImageFormat::Bmp << QSize(47, 33) << false << 0.0;
    QTest::newRow("bmp 35x39 alpha") << ImageFormat::Bmp << QSize(35, 39) << true << 0.0;
    QTest::newRow("png 47x33") << ImageFormat::Png << QSize(47, 33) << false << 0.0;
    QTest::newRow("png 35x39 alpha") << ImageFormat::Png << QSize(35, 39) << true << 0.0;
    QTest::newRow("jpeg 47x33") << ImageFormat::Jpeg << QSize(47, 33) << false << 1.5;
    QTest::newRow("jpeg 35x39 alpha") << ImageFormat::Jpeg << QSize(35, 39) << true << 1.5;
    QTest::newRow("gif 47x33") << ImageFormat::Gif << QSize(47, 33) << false << 5.0;  // 5.7 before the palette was refined
    QTest::newRow("gif 35x39 alpha") << ImageFormat::Gif << QSize(35, 39) << true << 8.0;
    QTest::newRow("ico 47x33") << ImageFormat::Ico << QSize(47, 33) << false << 0.5;
    QTest::newRow("ico 35x39 alpha") << ImageFormat::Ico << QSize(35, 39) << true << 0.5;
}

void ImageLibraryTest::round_trip()
{
    QFETCH(ImageFormat, format);
    QFETCH(QSize, size);
    QFETCH(bool, with_alpha);
    QFETCH(double, max_error);
    const QImage source = gradient(size, with_alpha);
    ImageObject image;
    load_fixture(image, source);

    // The file name carries the enum's integer value, so each format writes its own file and rows
    // cannot read one another's output.
    const QString target = path(QString("round_trip_%1").arg(int(format)));
    QVERIFY2(ImageLibrary::save_file(image, target.toStdString(), format), "the library did not write the file");
    ImageObject reloaded;
    // Reloading through the library checks that it can read what it wrote. Qt then reads the same
    // file independently, so a fault shared by both library paths would not hide itself.
    ImageLibrary::load_file(reloaded, target.toStdString(), format);
    QCOMPARE(ImageLibrary::width(reloaded), size.width());
    QCOMPARE(ImageLibrary::height(reloaded), size.height());

    const QImage written = read_image(target);
    // JPEG has no alpha, so the reference is the source drawn over white. GIF keeps one-bit
    // transparency, so alpha is thresholded at 128. BMP, PNG and ICO are compared against the
    // source itself.
    const QImage expected = expected_after_save(source, format);
    if (max_error == 0.0) {
        // On exact rows, the written file must have an alpha channel exactly when the source did.
        // The pixels are compared after converting to the reference's pixel format.
        QCOMPARE(written.hasAlphaChannel(), with_alpha);
        QCOMPARE(written.convertToFormat(expected.format()), expected);
    } else {
        const double error = mean_error(written, expected);
        QVERIFY2(error <= max_error, qPrintable(QString("mean error %1").arg(error)));
    }
}

// Only ratios 2, 4 and 8 reduce, and each side is divided rounding up. For 47x33, ratio 2 gives
// 23.5→24 by 16.5→17, ratio 4 gives 11.75→12 by 8.25→9, and ratio 8 gives 5.875→6 by 4.125→5. Any
// other value leaves the size unchanged.
void ImageLibraryTest::ratio_gives_ceiling_size_data()
{
    QTest::addColumn<int>("ratio");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("1") << 1 << QSize(47, 33);
    QTest::newRow("2") << 2 << QSize(24, 17);
    QTest::newRow("4") << 4 << QSize(12, 9);
    QTest::newRow("8") << 8 << QSize(6, 5);
    QTest::newRow("3 acts as 1") << 3 << QSize(47, 33);
    QTest::newRow("0 acts as 1") << 0 << QSize(47, 33);
    QTest::newRow("16 acts as 1") << 16 << QSize(47, 33);
}

void ImageLibraryTest::ratio_gives_ceiling_size()
{
    QFETCH(int, ratio);
    QFETCH(QSize, expected);
    ImageObject image;
    load_fixture(image, gradient(QSize(47, 33), true));
    ImageLibrary::set_compression_ratio(image, std::uint8_t(ratio));
    // The getter returns the stored value even for 0, 3 or 16, which are accepted but reduce
    // nothing.
    QCOMPARE(int(ImageLibrary::compression_ratio(image)), ratio);

    QByteArray jpeg;
    // Both the in-memory encoding and a saved file are checked, so the reduction must apply on
    // both output paths.
    ImageLibrary::encode(image, jpeg, ImageFormat::Jpeg);
    QCOMPARE(QImage::fromData(jpeg, "jpeg").size(), expected);
    QVERIFY2(ImageLibrary::save_file(image, path("reduced.png").toStdString(), ImageFormat::Png),
             "the library did not write the file");
    QCOMPARE(read_image(path("reduced.png")).size(), expected);
    // The loaded picture itself is not reduced.
    QCOMPARE(ImageLibrary::width(image), 47);
}

// A 5x3 picture at ratio 2 gives ceil(5/2)=3 by ceil(3/2)=2. The right column, bottom row and
// corner blocks are partial, and each must be the mean of only the pixels it covers.
void ImageLibraryTest::ratio_averages_each_block()
{
    // Red is x * 10 + y * 50, so every block mean is a whole number.
    QImage source(5, 3, QImage::Format_RGB32);
    // Green is set to 255 minus red, so every block's green mean must equal 255 minus its red
    // mean. This checks that channels are averaged independently.
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x)
            source.setPixel(x, y, qRgb(x * 10 + y * 50, 255 - (x * 10 + y * 50), 0));
    }
    ImageObject image;
    load_fixture(image, source);
    ImageLibrary::set_compression_ratio(image, 2);
    QVERIFY2(ImageLibrary::save_file(image, path("blocks.png").toStdString(), ImageFormat::Png),
             "the library did not write the file");

    const QImage reduced = read_image(path("blocks.png"));
    QCOMPARE(reduced.size(), QSize(3, 2));
    const struct { QPoint at; int red; } blocks[] = {
        {{0, 0}, 30},   // 0, 10, 50, 60
        {{2, 0}, 65},   // right edge: 40, 90
        {{0, 1}, 105},  // bottom edge: 100, 110
        {{2, 1}, 140},  // corner: a single pixel
    };
    for (const auto& block : blocks) {
        QCOMPARE(qRed(reduced.pixel(block.at)), block.red);
        QCOMPARE(qGreen(reduced.pixel(block.at)), 255 - block.red);
    }
}

// One opaque red pixel sits beside one fully transparent blue pixel. Colour is weighted by alpha,
// so the blue pixel contributes nothing: red stays 255 and blue stays 0. Alpha itself is a plain
// mean, (255+0)/2 = 127.5, which must come out as 128.
void ImageLibraryTest::ratio_average_takes_no_colour_from_transparent_pixels()
{
    QImage source(2, 1, QImage::Format_ARGB32);
    source.setPixel(0, 0, qRgba(255, 0, 0, 255));
    source.setPixel(1, 0, qRgba(0, 0, 255, 0));
    ImageObject image;
    load_fixture(image, source);
    ImageLibrary::set_compression_ratio(image, 2);
    QVERIFY2(ImageLibrary::save_file(image, path("half_clear.png").toStdString(), ImageFormat::Png),
             "the library did not write the file");
    const QRgb pixel = read_image(path("half_clear.png")).pixel(0, 0);
    QCOMPARE(qRed(pixel), 255);
    QCOMPARE(qBlue(pixel), 0);
    QCOMPARE(qAlpha(pixel), 128);
}

// Judging by the row names, quality 50 gives 4:2:0 subsampling and 97 gives 4:4:4. The 3000x2000
// row is large enough that the library encodes it from pixels rather than from kept planes.
void ImageLibraryTest::kept_planes_give_what_the_picture_gives_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("quality");
    QTest::addColumn<int>("ratio");
    QTest::newRow("4:2:0, planes kept") << QSize(301, 203) << 50 << 1;
    QTest::newRow("4:4:4, planes kept") << QSize(301, 203) << 97 << 1;
    QTest::newRow("4:4:4 at ratio 2, planes kept") << QSize(301, 203) << 97 << 2;
    QTest::newRow("4:4:4 of a big picture, made from the picture") << QSize(3000, 2000) << 97 << 1;
}

// The library keeps the encoder's DCT planes where they fit, and encodes a big 4:4:4 picture
// straight from its pixels; either way the bytes are those of the other way, so what is kept
// never changes what the user sees.
void ImageLibraryTest::kept_planes_give_what_the_picture_gives()
{
    QFETCH(QSize, size);
    QFETCH(int, quality);
    QFETCH(int, ratio);
    ImageObject image;
    load_fixture(image, photo_like(size.width(), size.height()), "planes.bmp");
    // First in the other layout at ratio 1, which leaves those planes kept, where they are kept.
    ImageLibrary::set_quality(image, std::uint8_t(quality == 97 ? 50 : 97));
    QByteArray other;
    ImageLibrary::encode(image, other, ImageFormat::Jpeg);
    ImageLibrary::set_compression_ratio(image, std::uint8_t(ratio));
    ImageLibrary::set_quality(image, std::uint8_t(quality));
    QByteArray library;
    ImageLibrary::encode(image, library, ImageFormat::Jpeg);

    // The reference is built outside the library: the fixture file read back with Qt, reduced by
    // the same downscale at the row's ratio, then encoded with only the row's quality set.
    const QImage reduced = downscale(read_image(path("planes.bmp")).convertToFormat(QImage::Format_RGB32), ratio);
    JpegOptions options;
    options.quality = quality;
    // Sizes are compared first, so a mismatch reports two numbers before the plain byte comparison
    // fails.
    QCOMPARE(library.size(), encode_jpeg(reduced, options).size());
    QVERIFY2(library == encode_jpeg(reduced, options), "the library's bytes differ from an encoding from the picture");
    // A third encoding, made from DCT planes built directly with the layout the options select,
    // must also give identical bytes. This ties the pixel path and the plane path together.
    QVERIFY2(library == encode_jpeg(make_dct_planes(reduced, plane_layout_for(options)), options),
             "the library's bytes differ from an encoding from the planes");
}

// The sizes include 1x1, which yields a single output pixel at every ratio, and 17x9, which leaves
// partial blocks. For example, 17x9 at ratio 4 gives 5x3.
void ImageLibraryTest::opaque_reduction_equals_the_weighted_one_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("ratio");
    for (const QSize size : {QSize(35, 39), QSize(17, 9), QSize(1, 1), QSize(64, 64)}) {
        for (const int ratio : {2, 4, 8})
            QTest::addRow("%dx%d at %d", size.width(), size.height(), ratio) << size << ratio;
    }
}

// An opaque picture takes a quicker way; it gives the very pixels that weighting by alpha gives.
void ImageLibraryTest::opaque_reduction_equals_the_weighted_one()
{
    QFETCH(QSize, size);
    QFETCH(int, ratio);
    const QImage opaque = photo_like(size.width(), size.height());
    // The comparison only means something if photo_like returns an opaque RGB32 image, which is
    // the form that takes the quick path.
    QCOMPARE(opaque.format(), QImage::Format_RGB32);
    const QImage quick = downscale(opaque, ratio);
    // Converting to ARGB32 with every alpha at 255 forces the weighted path over the same colours.
    // The results are then compared pixel by pixel.
    const QImage weighted = downscale(opaque.convertToFormat(QImage::Format_ARGB32), ratio);
    QCOMPARE(quick.size(), weighted.size());
    for (int y = 0; y < quick.height(); ++y) {
        for (int x = 0; x < quick.width(); ++x)
            QCOMPARE(quick.pixel(x, y), weighted.pixel(x, y));
    }
}

// The longer side is scaled to 256 and the other side in proportion. So 600x300 gives 256x128, and
// 1000x2 gives 256 by 0.512, which is kept as one row. Pictures already within 256 on both sides
// keep their size.
void ImageLibraryTest::icon_fits_within_256_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("wide") << QSize(600, 300) << QSize(256, 128);
    QTest::newRow("tall") << QSize(300, 600) << QSize(128, 256);
    QTest::newRow("small stays") << QSize(100, 50) << QSize(100, 50);
    QTest::newRow("exactly 256") << QSize(256, 256) << QSize(256, 256);
    QTest::newRow("thin keeps one row") << QSize(1000, 2) << QSize(256, 1);
}

void ImageLibraryTest::icon_fits_within_256()
{
    QFETCH(QSize, size);
    QFETCH(QSize, expected);
    ImageObject image;
    load_fixture(image, gradient(size, false));
    QVERIFY2(ImageLibrary::save_file(image, path("icon.ico").toStdString(), ImageFormat::Ico),
             "the library did not write the file");
    ImageObject icon;
    ImageLibrary::load_file(icon, path("icon.ico").toStdString(), ImageFormat::Ico);
    QCOMPARE(QSize(ImageLibrary::width(icon), ImageLibrary::height(icon)), expected);
}

// With ImageFormat::Unknown, the format must come from the file's bytes whatever the extension
// says. The last two rows state Png for BMP or JPEG contents, so the contents win over the stated
// format as well.
void ImageLibraryTest::format_is_detected_from_contents_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("written_as");
    QTest::addColumn<ImageFormat>("stated");
    QTest::newRow("png without extension") << "picture" << QByteArray("png") << ImageFormat::Unknown;
    QTest::newRow("jpeg named .JPG") << "photo.JPG" << QByteArray("jpeg") << ImageFormat::Unknown;
    QTest::newRow("jpeg named .jpeg") << "photo.jpeg" << QByteArray("jpeg") << ImageFormat::Unknown;
    QTest::newRow("ico named .icon") << "logo.icon" << QByteArray("ico") << ImageFormat::Unknown;
    QTest::newRow("bmp named .png") << "mislabelled.png" << QByteArray("bmp") << ImageFormat::Png;
    QTest::newRow("jpeg named .png") << "mislabelled2.png" << QByteArray("jpeg") << ImageFormat::Png;
}

void ImageLibraryTest::format_is_detected_from_contents()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, written_as);
    QFETCH(ImageFormat, stated);
    // The fixture is written by Qt in the row's format under the row's name, so the library never
    // sees a file of its own making here.
    QVERIFY2(gradient(QSize(35, 39), false).save(path(name), written_as.constData()), "Qt cannot write the fixture");
    ImageObject image;
    ImageLibrary::load_file(image, path(name).toStdString(), stated);
    QCOMPARE(ImageLibrary::width(image), 35);
    QCOMPARE(ImageLibrary::height(image), 39);
    QVERIFY2(image.handle() != 0, "a loaded picture must give the object a handle");
}

// Each row must make save_file return false and leave the target folder exactly as it found it.
// 70000 is beyond the 16-bit width fields of both JPEG and GIF.
void ImageLibraryTest::failed_save_leaves_target_untouched_data()
{
    QTest::addColumn<QSize>("picture");  // empty: nothing loaded
    QTest::addColumn<ImageFormat>("format");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("existing");  // "file", "directory" or "" for nothing there
    QTest::newRow("missing folder") << QSize(8, 8) << ImageFormat::Png << "missing/out.png" << "";
    QTest::newRow("directory as target") << QSize(8, 8) << ImageFormat::Png << "a_directory" << "directory";
    QTest::newRow("empty object") << QSize() << ImageFormat::Png << "kept.png" << "file";
    QTest::newRow("unknown format") << QSize(8, 8) << ImageFormat::Unknown << "kept.png" << "file";
    QTest::newRow("too wide for jpeg") << QSize(70000, 1) << ImageFormat::Jpeg << "kept.jpg" << "file";
    QTest::newRow("too wide for gif") << QSize(70000, 1) << ImageFormat::Gif << "kept.gif" << "file";
}

void ImageLibraryTest::failed_save_leaves_target_untouched()
{
    QFETCH(QSize, picture);
    QFETCH(ImageFormat, format);
    QFETCH(QString, target);
    QFETCH(QString, existing);
    // A fresh folder per row keeps the entry listing down to this row's own files, so any leftover
    // temporary file would show up.
    QTemporaryDir folder;
    const QString target_path = folder.filePath(target);
    const QByteArray old_bytes("bytes that must survive");
    if (existing == "file")
        QVERIFY2(write_bytes(target_path, old_bytes), "cannot write the fixture file");
    if (existing == "directory")
        QVERIFY2(QDir(folder.path()).mkdir(target), "cannot make the folder");
    ImageObject image;
    if (!picture.isEmpty())
        load_fixture(image, gradient(picture, false));
    // A snapshot is taken before the save. Comparing after the save catches files created, removed
    // or renamed beside the target, not only changes to the target itself.
    const QStringList before = QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    QVERIFY2(!ImageLibrary::save_file(image, target_path.toStdString(), format),
             "the library reports a file written where it must refuse");
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    if (existing == "file")
        QCOMPARE(read_bytes(target_path), old_bytes);
    // A target that was a directory must still be one, and any other target must not have become
    // one.
    QCOMPARE(QFileInfo(target_path).isDir(), existing == "directory");
}

void ImageLibraryTest::failed_load_leaves_object_empty_data()
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // A complete PNG made in memory, used below to make a copy truncated just after its header.
    gradient(QSize(35, 39), false).save(&buffer, "png");
    // A BMP header that claims 40000 x 40000 pixels, 6.4 GB once decoded, and holds no pixels.
    QByteArray huge_bmp("BM");
    QDataStream header(&huge_bmp, QIODevice::Append);
    header.setByteOrder(QDataStream::LittleEndian);
    // These are the 14-byte file header and 40-byte info header of a 24-bit BMP, with no pixel
    // data after them. The library has to reject it on the claimed size, or on the missing data,
    // without failing by trying to allocate it.
    header << quint32(54) << quint32(0) << quint32(54) << quint32(40) << qint32(40000) << qint32(40000)
           << quint16(1) << quint16(24) << quint32(0) << quint32(0) << quint32(2835) << quint32(2835)
           << quint32(0) << quint32(0);

    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("contents");  // null: the file is not created
    QTest::newRow("missing file") << "missing.png" << QByteArray();
    // The explicit length 22 covers the two control bytes plus the 20 text characters.
    QTest::newRow("corrupt bytes") << "corrupt_bytes.png" << QByteArray("\x01\x02not a picture at all", 22);
    // 33 bytes are the 8-byte PNG signature plus the whole 25-byte IHDR chunk, so the size is
    // known but no image data follows.
    QTest::newRow("truncated after header") << "truncated_after_header.png" << png.left(33);
    // An empty but non-null array, so an empty file is written. A null array means no file is
    // created at all.
    QTest::newRow("empty file") << "empty_file.jpg" << QByteArray("");
    QTest::newRow("directory") << "a_folder.png" << QByteArray("directory");
    QTest::newRow("claims 1600 megapixels") << "claims_1600_megapixels.bmp" << huge_bmp;
}

void ImageLibraryTest::failed_load_leaves_object_empty()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, contents);
    if (contents == "directory")
        QVERIFY2(QDir().mkpath(path(name)), "cannot make the folder");
    else if (!contents.isNull())
        QVERIFY2(write_bytes(path(name), contents), "cannot write the fixture file");

    // A loaded picture with changed settings goes in first. A failed load must clear both the
    // handle and the settings, not merely leave the object as it was.
    ImageObject image;
    load_fixture(image, gradient(QSize(35, 39), false));
    QVERIFY2(image.handle() != 0, "the fixture did not load");
    ImageLibrary::set_quality(image, 30);
    ImageLibrary::set_compression_ratio(image, 4);

    ImageLibrary::load_file(image, path(name).toStdString(), ImageFormat::Unknown);
    QCOMPARE(image.handle(), std::uintptr_t{0});
    QCOMPARE(ImageLibrary::width(image), 0);
    QCOMPARE(ImageLibrary::height(image), 0);
    // 100 and 1 are the values a failed load must restore, replacing the 30 and 4 set above.
    QCOMPARE(int(ImageLibrary::quality(image)), 100);
    QCOMPARE(int(ImageLibrary::compression_ratio(image)), 1);
    // Starting from non-empty bytes shows that encoding an empty object clears its output rather
    // than leaving it untouched.
    QByteArray output("stale");
    ImageLibrary::encode(image, output, ImageFormat::Jpeg);
    QVERIFY2(output.isEmpty(),
             qPrintable("a failed load left an encoding of " + QString::number(output.size()) + " bytes"));
}

// After release, the object acts like one that was never loaded: there is no handle, the width is
// 0, and saving is refused. The final load_fixture checks that it can be loaded again.
void ImageLibraryTest::release_empties_object()
{
    ImageObject image;
    load_fixture(image, gradient(QSize(35, 39), false));
    ImageLibrary::release(image);
    QCOMPARE(image.handle(), std::uintptr_t{0});
    QCOMPARE(ImageLibrary::width(image), 0);
    QVERIFY2(!ImageLibrary::save_file(image, path("released.png").toStdString(), ImageFormat::Png),
             "the library reports a file written where it must refuse");
    load_fixture(image, gradient(QSize(47, 33), false));  // usable again
}

void ImageLibraryTest::icc_profile_survives_data()
{
    QTest::addColumn<ImageFormat>("format");
    QTest::newRow("png") << ImageFormat::Png;
    QTest::newRow("jpeg") << ImageFormat::Jpeg;
}

// Qt's built-in Display P3 colour space supplies a real ICC profile. The profile Qt reads back
// from the saved file must match it byte for byte.
void ImageLibraryTest::icc_profile_survives()
{
    QFETCH(ImageFormat, format);
    QImage source = gradient(QSize(35, 39), false);
    source.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    const QByteArray profile = source.colorSpace().iccProfile();
    QVERIFY2(!profile.isEmpty(), "Qt made no profile for the fixture");
    ImageObject image;
    load_fixture(image, source);
    ImageLibrary::set_compression_ratio(image, 2);  // the reduced copy must keep it too
    QVERIFY2(ImageLibrary::save_file(image, path("profiled").toStdString(), format),
             "the library did not write the file");
    QCOMPARE(read_image(path("profiled")).colorSpace().iccProfile(), profile);
}

// 8500 x 8500 x 4 bytes is 289,000,000 bytes, so a reader left with Qt's default allocation limit
// would refuse this file.
void ImageLibraryTest::loads_picture_above_qt_default_allocation_limit()
{
    // 8500 x 8500 decodes to 289 MB, past Qt's default 256 MB reader limit.
    {
        // The picture lives only inside this block, so its 289 MB is freed before the library
        // loads the file. One flat colour saved at PNG quality 0, Qt's strongest compression,
        // keeps the file itself small.
        QImage large(8500, 8500, QImage::Format_RGB32);
        large.fill(Qt::darkCyan);
        QVERIFY2(large.save(path("large.png"), "png", 0), "Qt cannot write the fixture");
    }
    ImageObject image;
    ImageLibrary::load_file(image, path("large.png").toStdString(), ImageFormat::Png);
    QCOMPARE(ImageLibrary::width(image), 8500);
    QCOMPARE(ImageLibrary::height(image), 8500);
}

QTEST_MAIN(ImageLibraryTest)
#include "image_library_test.moc"
