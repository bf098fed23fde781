// What "另存为" x.jpg and x.png keep of each kind of source: its EXIF (marked upright, sizes set,
// no thumbnail), its XMP (marked upright), its ICC profile, 16 bits and alpha, with the pixels
// upright once. One row a source: how it is made, by an encoder other than this program's
// (libjpeg with markers spliced in, Pillow, ImageMagick; the HEIC, AVIF, WebP and TIFF sources by
// their formats' own encoders, new_format_sources.h), what it shows upright, and what each output
// is expected to keep. Outputs are read back with exiftool, Pillow and ImageMagick.

#include "foreign_decoders.h"
#include "image_test_support.h"
#include "jpeg_fixtures.h"
#include "new_format_sources.h"

#include <QColorSpace>
#include <QTransform>
#include <QtEndian>

namespace {

// What an output keeps of its source; a row lists what its source holds and the format can carry.
// icc is the A98 profile the source carried; p3 the Display P3 profile made from an AVIF's colour
// code (nclx).
enum Keeps : unsigned { nothing = 0, exif = 1, xmp = 2, icc = 4, deep = 8, alpha = 16, text = 32, p3 = 64 };

// The packet with its attributes in single quotes, as some writers give them.
const QByteArray quoted_xmp = xmp_packet(6).replace('"', '\'');

// The quadrants stored as a camera held on its side stores them (orientation 6) show turned a
// quarter clockwise.
QImage quadrants_upright()
{
    return quadrants().transformed(QTransform().rotate(90));
}

QImage translucent_gradient()
{
    return gradient(QSize(35, 39), true);
}

// A camera's JPEG: the quadrants stored on their side, with EXIF (orientation 6, a thumbnail), XMP
// and the ICC profile.
bool camera_jpeg(const QDir&, const QString& file, QString*)
{
    const QByteArray segments = jpeg_marker(JPEG_APP0 + 1, camera_exif(false, exif_tiff::short_, 6, QSize(48, 32)))
                              + jpeg_marker(JPEG_APP0 + 1, QByteArray("http://ns.adobe.com/xap/1.0/\0", 29) + quoted_xmp)
                              + icc_segment(read_bytes(a98_profile_path));
    return write_bytes(file, with_segments(libjpeg_with_layout(quadrants(), 95, 2, 2), segments));
}

// Pillow writes the eXIf chunk before the pixel data, and the XMP compressed; a comment beside it.
bool pillow_png(const QDir& dir, const QString& file, QString* error)
{
    const QString pixels = dir.filePath("pixels.png"), exif_file = dir.filePath("exif.bin"),
                  xmp_file = dir.filePath("xmp.xml");
    const QByteArray exif = camera_exif(false, exif_tiff::short_, 6, QSize(48, 32)).mid(6);
    if (!quadrants().save(pixels) || !write_bytes(exif_file, exif) || !write_bytes(xmp_file, quoted_xmp))
        return false;
    const char* script = "import sys\nfrom PIL import Image, PngImagePlugin\n"
                         "src, exif, xmp, icc, out = sys.argv[1:]\ninfo = PngImagePlugin.PngInfo()\n"
                         "info.add_itxt('XML:com.adobe.xmp', open(xmp, encoding='utf-8').read(), zip=True)\n"
                         "info.add_text('Comment', 'kept as it was')\n"
                         "Image.open(src).save(out, pnginfo=info, exif=open(exif, 'rb').read(),"
                         " icc_profile=open(icc, 'rb').read())\n";
    return run_encoder("/usr/bin/python3", {"-c", script, pixels, exif_file, xmp_file, a98_profile_path, file}, error);
}

// ImageMagick writes the eXIf chunk after the pixel data, and the XMP as a raw profile in hex.
bool imagemagick_png(const QDir& dir, const QString& file, QString* error)
{
    const QString jpeg = dir.filePath("camera.jpg");
    return camera_jpeg(dir, jpeg, error) && run_encoder("convert", {jpeg, file}, error);
}

bool deep_png(const QDir& dir, const QString& file, QString* error)
{
    const QString pixels = dir.filePath("pixels.png");
    return translucent_gradient().save(pixels) && run_encoder("convert", {pixels, "-depth", "16", "PNG64:" + file}, error);
}

bool translucent_png(const QDir&, const QString& file, QString*)
{
    return translucent_gradient().save(file);
}

bool opaque_png(const QDir&, const QString& file, QString*)
{
    return quadrants_upright().save(file);
}

// Made by Pillow, as its name says.
bool translucent_png_with_profile(const QDir& dir, const QString& file, QString* error)
{
    const QString pixels = dir.filePath("pixels.png");
    const char* script = "import sys\nfrom PIL import Image\n"
                         "Image.open(sys.argv[1]).save(sys.argv[3], icc_profile=open(sys.argv[2], 'rb').read())\n";
    return translucent_gradient().save(pixels)
        && run_encoder("/usr/bin/python3", {"-c", script, pixels, a98_profile_path, file}, error);
}

// An XMP packet and an EXIF block each too large for one JPEG marker (65533 bytes), which a PNG holds.
bool png_with_oversized_blocks(const QDir& dir, const QString& file, QString* error)
{
    const QString pixels = dir.filePath("pixels.png"), exif_file = dir.filePath("exif.bin"),
                  xmp_file = dir.filePath("xmp.xml");
    using namespace exif_tiff;
    const QByteArray padding(70000, 'x');
    const QByteArray exif = block(false, {{{{0x010f, ascii, 8, QByteArray("TestCam", 8)},
                                            {0xc6f3, 7, quint32(padding.size()), padding}}}});
    QByteArray xmp = quoted_xmp;
    xmp.insert(xmp.indexOf("<?xpacket end"), QByteArray(70000, ' '));
    if (!quadrants().save(pixels) || !write_bytes(exif_file, exif.mid(6)) || !write_bytes(xmp_file, xmp))
        return false;
    const char* script = "import sys\nfrom PIL import Image, PngImagePlugin\n"
                         "src, exif, xmp, out = sys.argv[1:]\ninfo = PngImagePlugin.PngInfo()\n"
                         "info.add_itxt('XML:com.adobe.xmp', open(xmp, encoding='utf-8').read())\n"
                         "Image.open(src).save(out, pnginfo=info, exif=open(exif, 'rb').read())\n";
    return run_encoder("/usr/bin/python3", {"-c", script, pixels, exif_file, xmp_file, file}, error);
}

// Whether the PNG holds the XMP packet in the form XMP gives for PNG, which readers that take
// only that form look for: an iTXt chunk named XML:com.adobe.xmp, uncompressed, without a
// language tag or a translated keyword.
bool has_plain_xmp_chunk(const QByteArray& png)
{
    const QByteArray plain_header = QByteArray("XML:com.adobe.xmp\0\0\0\0\0", 22);
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const qsizetype length = qFromBigEndian<quint32>(png.constData() + at);
        if (png.mid(at + 4, 4) == "iTXt" && png.mid(at + 8, plain_header.size()) == plain_header)
            return true;
        at += 12 + length;
    }
    return false;
}

struct SourceRow {
    const char* name;
    const char* file;  // the source's name; its extension is its format's
    SourceMaker make;
    QImage (*upright)();  // what the source shows
    unsigned jpeg_keeps;
    unsigned png_keeps;
};

// The cameras' sources of the new formats hold EXIF (an orientation the format applies or not,
// the stored size, a GPS position, a thumbnail), XMP and the A98 profile.
// clang-format off
const SourceRow sources[] = {
    {"camera JPEG", "camera.jpg", camera_jpeg, quadrants_upright, exif | xmp | icc, exif | xmp | icc},
    {"PNG by Pillow", "pillow.png", pillow_png, quadrants_upright, exif | xmp | icc, exif | xmp | icc | text},
    {"PNG by ImageMagick", "magick.png", imagemagick_png, quadrants_upright, exif | xmp | icc, exif | xmp | icc},
    {"16-bit PNG with alpha", "deep.png", deep_png, translucent_gradient, nothing, deep | alpha},
    {"PNG with alpha", "alpha.png", translucent_png, translucent_gradient, nothing, alpha},
    {"HEIC by heif-enc, EXIF orientation 6 not applied", "camera.heic", heic_camera, upright_marks,
     exif | xmp | icc, exif | xmp | icc},
    {"10-bit HEIC with alpha", "alpha10.heic", heic_alpha_10_bit, deep_translucent_marks, nothing, deep | alpha},
    {"AVIF turned by irot, EXIF and XMP orientation 8", "irot.avif", avif_irot_camera, upright_marks,
     exif | xmp | icc, exif | xmp | icc},
    {"12-bit AVIF", "deep12.avif", avif_deep_12_bit, deep_marks, nothing, deep},
    {"AVIF in Display P3 by colour code", "p3.avif", avif_nclx_display_p3, upright_marks, p3, p3},
    {"WebP, EXIF orientation 6 not applied", "camera.webp", webp_camera, upright_marks, exif | xmp | icc, exif | xmp | icc},
    {"lossless WebP with alpha", "alpha.webp", webp_lossless_alpha, translucent_marks, nothing, alpha},
    {"animated WebP, its first frame", "animated.webp", webp_animated, upright_marks, nothing, nothing},
    {"TIFF with orientation 6", "camera.tif", tiff_camera, upright_marks, exif | xmp | icc, exif | xmp | icc},
    {"16-bit TIFF with alpha", "alpha16.tif", tiff_rgb16_alpha, deep_translucent_marks, nothing, deep | alpha},
    {"16-bit tiled TIFF with orientation 8", "turned16.tif", tiff_rgb16_tiled_orientation_8, deep_marks, nothing, deep},
    {"16-bit grey TIFF", "grey16.tif", tiff_grey16, deep_grey_gradient, nothing, deep},
    {"CMYK TIFF with its profile", "cmyk.tif", tiff_cmyk, upright_marks, nothing, nothing},
    {"TIFF of two pages, its first", "pages.tif", tiff_two_pages, upright_marks, nothing, nothing},
};
// BMP holds the profile and nothing else of the metadata.
struct BmpRow {
    const char* name;
    const char* file;
    SourceMaker make;
    QImage (*upright)();
    int bits;
    bool profile;
};
const BmpRow bmp_sources[] = {
    {"opaque, with a profile", "camera.jpg", camera_jpeg, quadrants_upright, 24, true},
    {"opaque, without", "plain.png", opaque_png, quadrants_upright, 24, false},
    {"alpha, with a profile", "profiled.png", translucent_png_with_profile, translucent_gradient, 32, true},
    {"alpha, without", "alpha.png", translucent_png, translucent_gradient, 32, false},
};
// clang-format on

}  // namespace

class MetadataAcrossFormatsTest : public FixtureTest {
    Q_OBJECT

private slots:
    void saved_as_keeps_data();
    void saved_as_keeps();
    void bmp_carries_the_profile_data();
    void bmp_carries_the_profile();
    void blocks_too_large_for_a_jpeg_marker_are_left_out();

private:
    void check_exif(const QJsonObject& tags, bool kept, QSize size);
    void check_xmp(const QJsonObject& tags, bool kept);
};

void MetadataAcrossFormatsTest::saved_as_keeps_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<ImageFormat>("format");
    for (int row = 0; row < int(std::size(sources)); ++row) {
        QTest::addRow("%s -> x.jpg", sources[row].name) << row << ImageFormat::Jpeg;
        QTest::addRow("%s -> x.png", sources[row].name) << row << ImageFormat::Png;
    }
}

void MetadataAcrossFormatsTest::saved_as_keeps()
{
    QFETCH(int, row);
    QFETCH(ImageFormat, format);
    const SourceRow& source = sources[row];
    QVERIFY2(QFile::exists(a98_profile_path), "the set-up installs libgs-common");
    QString error;
    QVERIFY2(source.make(QDir(path(".")), path(source.file), &error), qPrintable("cannot make the source: " + error));
    const QImage upright = source.upright();
    ImageObject image;
    ImageLibrary::load_file(image, path(source.file).toStdString(), ImageFormat::Unknown);
    QCOMPARE(QSize(ImageLibrary::width(image), ImageLibrary::height(image)), upright.size());
    const bool jpeg = format == ImageFormat::Jpeg;
    const QString out = path(jpeg ? "x.jpg" : "x.png");
    QVERIFY2(ImageLibrary::save_file(image, out.toStdString(), format), "the library did not write the file");

    const unsigned keeps = jpeg ? source.jpeg_keeps : source.png_keeps;
    const QJsonObject tags = exiftool_report(out, &error);
    const QJsonObject seen = pillow_report(out, &error);
    QVERIFY2(!tags.isEmpty() && !seen.isEmpty(), qPrintable(error));
    QCOMPARE(QSize(seen["width"].toInt(), seen["height"].toInt()), upright.size());
    check_exif(tags, keeps & exif, upright.size());
    check_xmp(tags, keeps & xmp);
    if (!jpeg) {
        QCOMPARE(seen["png_xmp"].toString().contains(QLatin1String(xmp_title)), bool(keeps & xmp));  // Pillow finds it too
        QCOMPARE(has_plain_xmp_chunk(read_bytes(out)), bool(keeps & xmp));
    }
    const QByteArray profile = QByteArray::fromHex(seen["icc"].toString().toLatin1());
    if (keeps & icc)
        QCOMPARE(profile, read_bytes(a98_profile_path));
    if (keeps & p3)
        QVERIFY2(QColorSpace::fromIccProfile(profile) == QColorSpace(QColorSpace::DisplayP3), "no Display P3 profile");
    if (!jpeg)
        QCOMPARE(tags["PNG:BitDepth"].toInt(), keeps & deep ? 16 : 8);
    if (keeps & text)
        QCOMPARE(tags["PNG:Comment"].toString(), QStringLiteral("kept as it was"));
    // A palette PNG gives its transparency in a tRNS chunk.
    const bool has_alpha = seen["mode"].toString().contains('A') || tags.contains("PNG:Transparency");
    QCOMPARE(has_alpha, bool(keeps & alpha));

    // Upright once: neither left as stored nor turned twice, either of which is off by some 100
    // levels; a JPEG on the way costs a few at the quadrants' sharp edges.
    const QImage theirs = imagemagick_decode(out, {}, &error);
    QVERIFY2(!theirs.isNull(), qPrintable(error));
    const double difference = mean_error(theirs, expected_after_save(upright, format));
    QVERIFY2(difference < 8.0, qPrintable(QString::number(difference)));
}

void MetadataAcrossFormatsTest::bmp_carries_the_profile_data()
{
    QTest::addColumn<int>("row");
    for (int row = 0; row < int(std::size(bmp_sources)); ++row)
        QTest::newRow(bmp_sources[row].name) << row;
}

// A V5 header embeds the source's profile after the pixels; read back by ImageMagick and exiftool.
void MetadataAcrossFormatsTest::bmp_carries_the_profile()
{
    QFETCH(int, row);
    const BmpRow& source = bmp_sources[row];
    QString error;
    QVERIFY2(source.make(QDir(path(".")), path(source.file), &error), qPrintable("cannot make the source: " + error));
    ImageObject image;
    ImageLibrary::load_file(image, path(source.file).toStdString(), ImageFormat::Unknown);
    const QString out = path("x.bmp");
    QVERIFY2(ImageLibrary::save_file(image, out.toStdString(), ImageFormat::Bmp), "the library did not write the file");
    const QJsonObject tags = exiftool_report(out, &error);
    QVERIFY2(!tags.isEmpty(), qPrintable(error));
    QCOMPARE(tags["File:BitDepth"].toInt(), source.bits);
    const QByteArray embedded = run_program("convert", {out, "icc:-"});
    QCOMPARE(embedded, source.profile ? read_bytes(a98_profile_path) : QByteArray());
    const QImage theirs = imagemagick_decode(out, {}, &error);
    QVERIFY2(!theirs.isNull(), qPrintable(error));
    const double difference = mean_error(theirs, source.upright());
    QVERIFY2(difference < 8.0, qPrintable(QString::number(difference)));
}

// The JPEG is written without them, rather than not at all; the PNG keeps them.
void MetadataAcrossFormatsTest::blocks_too_large_for_a_jpeg_marker_are_left_out()
{
    QString error;
    QVERIFY2(png_with_oversized_blocks(QDir(path(".")), path("large.png"), &error), qPrintable(error));
    ImageObject image;
    ImageLibrary::load_file(image, path("large.png").toStdString(), ImageFormat::Unknown);
    QByteArray shown;
    ImageLibrary::encode(image, shown, ImageFormat::Jpeg);
    QVERIFY2(!shown.isEmpty(), "no JPEG was made to show");
    QVERIFY2(ImageLibrary::save_file(image, path("x.jpg").toStdString(), ImageFormat::Jpeg), "no JPEG was written");
    QVERIFY2(ImageLibrary::save_file(image, path("x.png").toStdString(), ImageFormat::Png), "no PNG was written");
    const QJsonObject jpeg_tags = exiftool_report(path("x.jpg"), &error);
    const QJsonObject png_tags = exiftool_report(path("x.png"), &error);
    QVERIFY2(!jpeg_tags.isEmpty() && !png_tags.isEmpty(), qPrintable(error));
    QVERIFY2(!jpeg_tags.contains("IFD0:Make") && !jpeg_tags.contains("XMP-dc:Title"), "a block was cut into the JPEG");
    QCOMPARE(png_tags["IFD0:Make"].toString(), QStringLiteral("TestCam"));
    QCOMPARE(png_tags["XMP-dc:Title"].toString(), QLatin1String(xmp_title));
}

// The camera's tags, the orientation upright, the size the written one, no thumbnail.
void MetadataAcrossFormatsTest::check_exif(const QJsonObject& tags, bool kept, QSize size)
{
    QCOMPARE(tags["IFD0:Make"].toString(), kept ? QStringLiteral("TestCam") : QString());
    if (!kept)
        return;
    QCOMPARE(tags["IFD0:Orientation"].toInt(), 1);
    QCOMPARE(tags["ExifIFD:DateTimeOriginal"].toString(), QStringLiteral("2024:05:06 07:08:09"));
    QCOMPARE(tags["ExifIFD:ExifImageWidth"].toInt(), size.width());
    QCOMPARE(tags["ExifIFD:ExifImageHeight"].toInt(), size.height());
    QCOMPARE(tags["GPS:GPSLatitudeRef"].toString(), QStringLiteral("N"));
    for (const QString& tag : tags.keys())
        QVERIFY2(!tag.startsWith("IFD1:") && !tag.startsWith("ExifTool:Warning"), qPrintable(tag));
}

// The packet as exiftool finds it: its title, and its orientation upright.
void MetadataAcrossFormatsTest::check_xmp(const QJsonObject& tags, bool kept)
{
    QCOMPARE(tags["XMP-dc:Title"].toString(), kept ? QString::fromLatin1(xmp_title) : QString());
    if (kept)
        QCOMPARE(tags["XMP-tiff:Orientation"].toInt(), 1);
}

QTEST_MAIN(MetadataAcrossFormatsTest)
#include "metadata_across_formats_test.moc"
