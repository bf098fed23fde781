// The readers of HEIC, AVIF, WebP and TIFF, on files their own encoders made: one table of
// sources (orientation by each format's rule, ICC, EXIF, XMP, depth, alpha, animation, pages,
// CMYK) against what the loader hands on, the pixels against another decoder's, and the
// depth and size that "另存为" x.png and x.jpg keep, read back by Pillow.

#include "image_test_support.h"
#include "new_format_fixtures.h"

#include "image/heif/heif_reader.h"
#include "image/picture_loader.h"
#include "image/tiff/tiff_exif.h"

#include <QBuffer>
#include <QColorSpace>

#include <functional>

namespace {

const QSize upright_size(47, 33);
const QString cmyk_profile_path = QStringLiteral("/usr/share/color/icc/ghostscript/default_cmyk.icc");

// Makes a fixture at the path from the pictures in dir; false with the reason in error.
using Maker = std::function<bool(const QDir& dir, const QString& path, QString* error)>;

struct Source {
    const char* file;
    Maker make;
    bool marks{true};  // the colour marks show upright (false for grey pictures)
    bool icc{false};
    bool exif{false};
    bool xmp{false};
    QImage::Format deep{QImage::Format_Invalid};  // the kept 16-bit copy's format; Invalid: none
    bool alpha{false};
    QStringList imagemagick{};  // options that make ImageMagick show what the loader shows
};

QString png_of(const QDir& dir, const QString& name, const QImage& picture)
{
    return write_picture(dir, name, picture, "png");
}

QString file_of(const QDir& dir, const QString& name, const QByteArray& bytes)
{
    return write_bytes(dir, name, bytes);
}

// A JPEG by Qt with an EXIF block put in after SOI, for heif-enc, which carries its EXIF over.
QByteArray jpeg_with_exif(const QImage& picture, const QByteArray& exif)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "jpg", 95);
    const QByteArray payload = QByteArray("Exif\0\0", 6) + exif;
    QByteArray segment("\xFF\xE1");
    segment.append(char((payload.size() + 2) >> 8)).append(char((payload.size() + 2) & 0xff)).append(payload);
    return jpeg.left(2) + segment + jpeg.mid(2);
}

QImage deep_marked(bool alpha)
{
    return marked_picture(upright_size, alpha).convertToFormat(alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64);
}

TiffPage rgb_page(const QImage& stored, int orientation, int tile_side = 0)
{
    TiffPage page{stored.width(), stored.height()};
    page.orientation = orientation;
    page.tile_side = tile_side;
    page.samples_data = samples_of(stored, 3);
    return page;
}

TiffPage deep_page(const QImage& stored, int samples, int photometric, int orientation = 1, int tile_side = 0)
{
    TiffPage page{stored.width(), stored.height(), 16, samples, photometric};
    page.extra_alpha = samples == 4 ? EXTRASAMPLE_UNASSALPHA : 0;
    page.orientation = orientation;
    page.tile_side = tile_side;
    page.samples_data = samples16_of(stored, samples);
    return page;
}

// CMYK inks made by ImageMagick from the marked picture through the CMYK profile, which the page
// carries.
bool write_cmyk_tiff(const QDir& dir, const QString& path, QString* error)
{
    const QString srgb = file_of(dir, "srgb.icc", QColorSpace(QColorSpace::SRgb).iccProfile());
    const QString rgb = png_of(dir, "cmyk_source.png", marked_picture(upright_size));
    const QByteArray inks = run_program("convert", {rgb, "-profile", srgb, "-profile", cmyk_profile_path, "-depth", "8", "cmyk:-"}, error);
    if (inks.size() != upright_size.width() * upright_size.height() * 4)
        return false;
    TiffPage page{upright_size.width(), upright_size.height(), 8, 4, PHOTOMETRIC_SEPARATED};
    page.samples_data = inks;
    page.icc = read_bytes(cmyk_profile_path);
    return write_tiff(path, {page});
}

QList<Source> sources()
{
    const QImage upright = marked_picture(upright_size);
    return {
        {"plain.heic", [=](const QDir& d, const QString& p, QString* e) {
             return run_encoder("heif-enc", {"-q", "90", png_of(d, "plain.png", upright), "-o", p}, e);
         }},
        {"exif_orientation_6_not_applied.heic", [=](const QDir& d, const QString& p, QString* e) {
             const QString jpg = file_of(d, "exif6.jpg", jpeg_with_exif(upright, exif_block(6)));
             return run_encoder("heif-enc", {"-q", "90", jpg, "-o", p}, e);
         }, true, false, true},
        {"display_p3_profile.heic", [=](const QDir& d, const QString& p, QString* e) {
             QImage wide = upright;
             wide.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
             return run_encoder("heif-enc", {"-q", "90", png_of(d, "p3.png", wide), "-o", p}, e);
         }, true, true},
        {"alpha_10_bit.heic", [=](const QDir& d, const QString& p, QString* e) {
             return run_encoder("heif-enc", {"-b", "10", "-q", "90", png_of(d, "alpha16.png", deep_marked(true)), "-o", p}, e);
         }, true, false, false, false, QImage::Format_RGBA64, true},
        {"irot_90_with_exif_and_xmp_orientation_8.avif", [=](const QDir& d, const QString& p, QString* e) {
             // irot 1 turns the stored picture a quarter anticlockwise to show it; EXIF and XMP
             // say the same, as phones write them, and must not turn it again.
             const QString stored = png_of(d, "irot.png", stored_for_orientation(upright, 8));
             return run_encoder("avifenc", {"-s", "8", "--irot", "1", "--exif", file_of(d, "exif8.bin", exif_block(8)),
                                            "--xmp", file_of(d, "xmp8.xml", xmp_packet(8)), stored, p}, e);
         }, true, false, true, true},
        {"deep_12_bit.avif", [=](const QDir& d, const QString& p, QString* e) {
             return run_encoder("avifenc", {"-s", "8", "-d", "12", png_of(d, "deep16.png", deep_marked(false)), p}, e);
         }, true, false, false, false, QImage::Format_RGBX64},
        {"nclx_display_p3.avif", [=](const QDir& d, const QString& p, QString* e) {
             return run_encoder("avifenc", {"-s", "8", "--cicp", "12/13/6", png_of(d, "nclx.png", upright), p}, e);
         }, true, true},
        {"lossless_alpha.webp", [=](const QDir& d, const QString& p, QString* e) {
             const QString png = png_of(d, "alpha.png", marked_picture(upright_size, true));
             return run_encoder("cwebp", {"-quiet", "-lossless", "-exact", png, "-o", p}, e);
         }, true, false, false, false, QImage::Format_Invalid, true},
        {"exif_orientation_6_not_applied.webp", [=](const QDir& d, const QString& p, QString* e) {
             const QString bare = d.filePath("bare.webp");
             return run_encoder("cwebp", {"-quiet", "-q", "90", png_of(d, "meta.png", upright), "-o", bare}, e)
                 && run_encoder("webpmux", {"-set", "exif", file_of(d, "exif6.bin", exif_block(6)), bare, "-o", bare}, e)
                 && run_encoder("webpmux", {"-set", "xmp", file_of(d, "xmp6.xml", xmp_packet(6)), bare, "-o", bare}, e)
                 && run_encoder("webpmux", {"-set", "icc", file_of(d, "adobe.icc", QColorSpace(QColorSpace::AdobeRgb).iccProfile()), bare, "-o", p}, e);
         }, true, true, true, true},
        {"animated_first_frame.webp", [=](const QDir& d, const QString& p, QString* e) {
             const QString second = png_of(d, "second.png", upright.mirrored(true, true));
             return run_encoder("img2webp", {"-lossless", png_of(d, "first.png", upright), "-d", "100", second, "-o", p}, e);
         }},
        {"orientation_6_icc_xmp_exif.tif", [=](const QDir&, const QString& p, QString*) {
             TiffPage page = rgb_page(stored_for_orientation(upright, 6), ORIENTATION_RIGHTTOP);
             page.icc = QColorSpace(QColorSpace::AdobeRgb).iccProfile();
             page.xmp = xmp_packet(6);
             return write_tiff(p, {page}, true);
         }, true, true, true, true, QImage::Format_Invalid, false, {"-auto-orient"}},
        {"orientation_7_tiled.tif", [=](const QDir&, const QString& p, QString*) {
             return write_tiff(p, {rgb_page(stored_for_orientation(upright, 7), ORIENTATION_RIGHTBOT, 16)});
         }, true, false, false, false, QImage::Format_Invalid, false, {"-auto-orient"}},
        {"rgb16_alpha.tif", [=](const QDir&, const QString& p, QString*) {
             return write_tiff(p, {deep_page(deep_marked(true), 4, PHOTOMETRIC_RGB)});
         }, true, false, false, false, QImage::Format_RGBA64, true},
        {"rgb16_tiled_orientation_8.tif", [=](const QDir&, const QString& p, QString*) {
             const QImage stored = stored_for_orientation(deep_marked(false), 8);
             return write_tiff(p, {deep_page(stored, 3, PHOTOMETRIC_RGB, ORIENTATION_LEFTBOT, 32)});
         }, true, false, false, false, QImage::Format_RGBX64, false, {"-auto-orient"}},
        {"grey16.tif", [=](const QDir&, const QString& p, QString*) {
             return write_tiff(p, {deep_page(deep_gradient(upright_size, false, true), 1, PHOTOMETRIC_MINISBLACK)});
         }, false, false, false, false, QImage::Format_Grayscale16},
        // The CMYK profile's gamut moves the marks' colours; the comparison with ImageMagick checks them.
        {"cmyk_with_profile.tif", write_cmyk_tiff, false, false, false, false, QImage::Format_Invalid, false,
         {"-profile", "srgb.icc"}},
        {"two_pages.tif", [=](const QDir&, const QString& p, QString*) {
             return write_tiff(p, {rgb_page(upright, 1), rgb_page(marked_picture(QSize(20, 10)), 1)});
         }},
    };
}

const Source* source_named(const QString& file)
{
    static const QList<Source> all = sources();
    for (const Source& source : all) {
        if (file == QLatin1String(source.file))
            return &source;
    }
    return nullptr;
}

// HEIF and AVIF against libheif's own command-line decoder (ImageMagick's reader takes 10-bit
// pictures for grey); the others against ImageMagick, which reads TIFF with libtiff but converts
// CMYK and turns pictures by code of its own.
QImage reference_decoding(const QString& file, const QStringList& imagemagick_options, QString* error)
{
    if (!file.endsWith(".heic") && !file.endsWith(".avif"))
        return imagemagick_decode(file + "[0]", imagemagick_options, error);
    const QString png = file + ".reference.png";
    return run_encoder("heif-convert", {file, png}, error) ? read_image(png) : QImage();
}

// The bit depth in a PNG's header.
int png_bit_depth(const QByteArray& png)
{
    return png.size() > 24 ? int(uchar(png[24])) : 0;
}

}  // namespace

class HeifWebpTiffTest : public FixtureTest {
    Q_OBJECT

private slots:
    void initTestCase();
    void source_read_as_its_format_says_data() { sources_data(); }
    void source_read_as_its_format_says();
    void source_decoded_like_a_reference_data() { sources_data(); }
    void source_decoded_like_a_reference();
    void saved_as_png_and_jpeg_data() { sources_data(); }
    void saved_as_png_and_jpeg();
    void deep_tiff_keeps_every_sample_data();
    void deep_tiff_keeps_every_sample();
    void exif_of_tiff_read_back_by_pillow();

private:
    static void sources_data();
    bool make(const QString& file, QString* error);
    QStringList made_;
};

void HeifWebpTiffTest::initTestCase()
{
    // The set-up installs libheif with both decoders; without them HEIC or AVIF would not load.
    QVERIFY2(heif_decodes_hevc(), "libheif has no HEVC decoder");
    QVERIFY2(heif_decodes_av1(), "libheif has no AV1 decoder");
    QVERIFY2(QFile::exists(cmyk_profile_path), "the set-up installs libgs-common");
    QVERIFY2(write_bytes(path("srgb.icc"), QColorSpace(QColorSpace::SRgb).iccProfile()), "cannot write a fixture");
}

void HeifWebpTiffTest::sources_data()
{
    QTest::addColumn<QString>("file");
    for (const Source& source : sources())
        QTest::newRow(source.file) << QString::fromLatin1(source.file);
}

// Each fixture is made once, by the first test that needs it.
bool HeifWebpTiffTest::make(const QString& file, QString* error)
{
    if (made_.contains(file))
        return true;
    if (!source_named(file)->make(QDir(path(".")), path(file), error))
        return false;
    made_.append(file);
    return true;
}

void HeifWebpTiffTest::source_read_as_its_format_says()
{
    QFETCH(QString, file);
    const Source& source = *source_named(file);
    QString error;
    QVERIFY2(make(file, &error), qPrintable("cannot make the fixture: " + error));
    const std::optional<DecodedPicture> decoded = decode_picture_file(path(file));
    QVERIFY2(decoded, "the loader refused the file");
    QCOMPARE(decoded->picture.size(), upright_size);
    if (source.marks)
        QVERIFY2(marks_upright(decoded->picture), "the picture is not shown upright, or turned twice");
    QCOMPARE(decoded->picture.hasAlphaChannel(), source.alpha);
    QCOMPARE(!decoded->icc.isEmpty(), source.icc);
    const SourceMetadata& metadata = decoded->extras.metadata;
    QCOMPARE(!metadata.exif.isEmpty(), source.exif);
    if (source.exif) {
        QVERIFY2(metadata.exif.startsWith(QByteArrayView("II*\0", 4)) || metadata.exif.startsWith(QByteArrayView("MM\0*", 4)),
                 "the EXIF block does not start with its TIFF header");
        QVERIFY2(metadata.exif.contains("TestMake"), "the EXIF block lost the camera's make");
    }
    QCOMPARE(!metadata.xmp.isEmpty(), source.xmp);
    if (source.xmp)
        QVERIFY2(metadata.xmp.contains("tiff:Orientation=\"1\""), "the XMP handed on does not say upright");
    QCOMPARE(decoded->extras.deep.format(), source.deep);
    if (source.deep != QImage::Format_Invalid)
        QCOMPARE(decoded->extras.deep.size(), upright_size);
}

void HeifWebpTiffTest::source_decoded_like_a_reference()
{
    QFETCH(QString, file);
    const Source& source = *source_named(file);
    QString error;
    QVERIFY2(make(file, &error), qPrintable("cannot make the fixture: " + error));
    QDir::setCurrent(path("."));  // where srgb.icc is
    const QImage expected = reference_decoding(path(file), source.imagemagick, &error);
    QVERIFY2(!expected.isNull(), qPrintable(error));
    const std::optional<DecodedPicture> decoded = decode_picture_file(path(file));
    QVERIFY(decoded);
    QCOMPARE(decoded->picture.size(), expected.size());
    const double error_level = mean_error(decoded->picture, expected);
    QVERIFY2(error_level < 1.5, qPrintable(QStringLiteral("mean error %1 against the reference").arg(error_level)));
}

void HeifWebpTiffTest::saved_as_png_and_jpeg()
{
    QFETCH(QString, file);
    const Source& source = *source_named(file);
    QString error;
    QVERIFY2(make(file, &error), qPrintable("cannot make the fixture: " + error));
    ImageObject image;
    ImageLibrary::load_file(image, path(file).toStdString(), ImageFormat::Unknown);
    QCOMPARE(ImageLibrary::width(image), upright_size.width());
    const QString png = path(file + ".png");
    const QString jpg = path(file + ".jpg");
    QVERIFY(ImageLibrary::save_file(image, png.toStdString(), ImageFormat::Png));
    QVERIFY(ImageLibrary::save_file(image, jpg.toStdString(), ImageFormat::Jpeg));
    QCOMPARE(png_bit_depth(read_bytes(png)), source.deep != QImage::Format_Invalid ? 16 : 8);
    for (const QString& written : {png, jpg}) {
        const QJsonObject seen = pillow_report(written, &error);
        QVERIFY2(!seen.isEmpty(), qPrintable(error));
        QCOMPARE(QSize(seen["width"].toInt(), seen["height"].toInt()), upright_size);
    }
    if (source.marks)
        QVERIFY2(marks_upright(imagemagick_decode(jpg)), "the JPEG written does not show the picture upright");
}

void HeifWebpTiffTest::deep_tiff_keeps_every_sample_data()
{
    QTest::addColumn<bool>("alpha");
    QTest::addColumn<bool>("grey");
    QTest::addColumn<int>("tile_side");
    QTest::newRow("RGB in strips") << false << false << 0;
    QTest::newRow("RGBA in tiles") << true << false << 16;
    QTest::newRow("grey in tiles") << false << true << 32;
}

// Every 16-bit sample arrives as stored, from strips and from tiles that overhang the picture.
void HeifWebpTiffTest::deep_tiff_keeps_every_sample()
{
    QFETCH(bool, alpha);
    QFETCH(bool, grey);
    QFETCH(int, tile_side);
    const QImage deep = deep_gradient(upright_size, alpha, grey);
    const int samples = grey ? 1 : (alpha ? 4 : 3);
    QVERIFY(write_tiff(path("deep.tif"), {deep_page(deep, samples, grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB, 1, tile_side)}));
    const std::optional<DecodedPicture> decoded = decode_picture_file(path("deep.tif"));
    QVERIFY(decoded);
    QCOMPARE(decoded->extras.deep.format(), deep.format());
    for (int y = 0; y < deep.height(); ++y) {
        for (int x = 0; x < deep.width(); ++x) {
            if (decoded->extras.deep.pixelColor(x, y).rgba64() != deep.pixelColor(x, y).rgba64())
                QFAIL(qPrintable(QStringLiteral("the sample at %1,%2 differs").arg(x).arg(y)));
        }
    }
}

// The EXIF block made from a TIFF's directories, as a foreign reader sees it: the make from the
// first directory, the date from the EXIF directory, the orientation as the file had it.
void HeifWebpTiffTest::exif_of_tiff_read_back_by_pillow()
{
    TiffPage page = rgb_page(marked_picture(upright_size), ORIENTATION_RIGHTTOP);
    QVERIFY(write_tiff(path("exif.tif"), {page}, true));
    const QByteArray block = exif_block_of_tiff(read_bytes(path("exif.tif")));
    QVERIFY2(!block.isEmpty(), "no EXIF block made");
    QVERIFY(write_bytes(path("exif.bin"), block));
    const QString script = QStringLiteral(
        "import sys\nfrom PIL import Image\ne = Image.Exif()\ne.load(open(sys.argv[1], 'rb').read())\n"
        "print(e.get(0x010f), e.get(0x0112), e.get_ifd(0x8769).get(0x9003), sep='|')");
    QString error;
    const QByteArray out = run_program("/usr/bin/python3", {"-c", script, path("exif.bin")}, &error).trimmed();
    QCOMPARE(out, QByteArray("TestMake|6|2024:05:01 10:20:30"));
}

QTEST_MAIN(HeifWebpTiffTest)
#include "heif_webp_tiff_test.moc"
