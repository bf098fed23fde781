// The readers of HEIC, AVIF, WebP and TIFF, on files their own encoders made: one table of
// sources (orientation by each format's rule, ICC, EXIF, XMP, depth, alpha, animation, pages,
// CMYK) against what the loader hands on, and the pixels against another decoder's. What
// "另存为" x.jpg and x.png keep of them is metadata_across_formats_test's table.

#include "image_test_support.h"
#include "new_format_sources.h"

#include "image/heif/heif_reader.h"
#include "image/image_library.h"
#include "image/picture_loader.h"
#include "image/tiff/tiff_exif.h"

namespace {

struct Source {
    const char* file;
    SourceMaker make;
    bool marks{true};  // the colour marks show upright (false for grey pictures)
    bool icc{false};
    bool exif{false};
    bool xmp{false};
    QImage::Format deep{QImage::Format_Invalid};  // the kept 16-bit copy's format; Invalid: none
    bool alpha{false};
    QStringList imagemagick{};  // options that make ImageMagick show what the loader shows
};

// clang-format off
const Source sources[] = {
    {"plain.heic", heic_plain},
    {"exif_orientation_6_not_applied.heic", heic_camera, true, true, true, true},
    {"display_p3_profile.heic", heic_display_p3, true, true},
    {"alpha_10_bit.heic", heic_alpha_10_bit, true, false, false, false, QImage::Format_RGBA64, true},
    {"irot_90_with_exif_and_xmp_orientation_8.avif", avif_irot_camera, true, true, true, true},
    {"deep_12_bit.avif", avif_deep_12_bit, true, false, false, false, QImage::Format_RGBX64},
    {"nclx_display_p3.avif", avif_nclx_display_p3, true, true},
    {"lossless_alpha.webp", webp_lossless_alpha, true, false, false, false, QImage::Format_Invalid, true},
    {"exif_orientation_6_not_applied.webp", webp_camera, true, true, true, true},
    {"animated_first_frame.webp", webp_animated},
    {"orientation_6_icc_xmp_exif.tif", tiff_camera, true, true, true, true, QImage::Format_Invalid, false, {"-auto-orient"}},
    {"orientation_7_tiled.tif", tiff_orientation_7_tiled, true, false, false, false, QImage::Format_Invalid, false,
     {"-auto-orient"}},
    {"rgb16_alpha.tif", tiff_rgb16_alpha, true, false, false, false, QImage::Format_RGBA64, true},
    {"rgb16_tiled_orientation_8.tif", tiff_rgb16_tiled_orientation_8, true, false, false, false, QImage::Format_RGBX64,
     false, {"-auto-orient"}},
    {"grey16.tif", tiff_grey16, false, false, false, false, QImage::Format_Grayscale16},
    // The CMYK profile's gamut moves the marks' colours; the comparison with ImageMagick checks them.
    {"cmyk_with_profile.tif", tiff_cmyk, false, false, false, false, QImage::Format_Invalid, false,
     {"-profile", "srgb.icc"}},
    {"two_pages.tif", tiff_two_pages},
};
// clang-format on

const Source* source_named(const QString& file)
{
    for (const Source& source : sources) {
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

// Pages of each kind of sample the TIFF reader takes, made here with libtiff from one gradient of
// odd size: colours that use every bit, alpha from opaque at the top to hidden in the last rows.
struct SampleKind {
    const char* name;
    int photometric{PHOTOMETRIC_RGB};
    int bits{8};
    int sample_format{SAMPLEFORMAT_UINT};
    int extra_alpha{0};
    int planar{PLANARCONFIG_CONTIG};
    int tile_side{0};
    int predictor{PREDICTOR_NONE};
    bool big_endian{false};
    QImage::Format deep{QImage::Format_Invalid};  // the kept 16-bit copy's format; Invalid: none
    // ImageMagick 6.9 reads 24-bit samples out of step; such a page is compared with the gradient
    // as made instead, which integers of 16 bits and more keep exactly.
    bool imagemagick_misreads{false};
};

// clang-format off
const SampleKind sample_kinds[] = {
    {.name = "grey 8 bits, unassociated alpha", .photometric = PHOTOMETRIC_MINISBLACK, .extra_alpha = EXTRASAMPLE_UNASSALPHA},
    {.name = "CMYK 8 bits, unassociated alpha", .photometric = PHOTOMETRIC_SEPARATED, .extra_alpha = EXTRASAMPLE_UNASSALPHA},
    {.name = "float 32 RGB, predictor 3, big-endian", .bits = 32, .sample_format = SAMPLEFORMAT_IEEEFP,
     .predictor = PREDICTOR_FLOATINGPOINT, .big_endian = true, .deep = QImage::Format_RGBX64},
    {.name = "float 16 grey", .photometric = PHOTOMETRIC_MINISBLACK, .bits = 16, .sample_format = SAMPLEFORMAT_IEEEFP,
     .deep = QImage::Format_Grayscale16},
    // As scientific tools write them (scikit-image's multipage_rgb.tif).
    {.name = "float 64 RGB in planes", .bits = 64, .sample_format = SAMPLEFORMAT_IEEEFP, .planar = PLANARCONFIG_SEPARATE,
     .deep = QImage::Format_RGBX64},
    {.name = "float 32 RGBA in tiles", .bits = 32, .sample_format = SAMPLEFORMAT_IEEEFP,
     .extra_alpha = EXTRASAMPLE_UNASSALPHA, .tile_side = 16, .deep = QImage::Format_RGBA64},
    {.name = "RGB 16 bits, associated alpha", .bits = 16, .extra_alpha = EXTRASAMPLE_ASSOCALPHA,
     .deep = QImage::Format_RGBA64},
    {.name = "12 bits RGB", .bits = 12, .deep = QImage::Format_RGBX64},
    {.name = "12 bits grey in tiles, big-endian", .photometric = PHOTOMETRIC_MINISBLACK, .bits = 12, .tile_side = 16,
     .big_endian = true, .deep = QImage::Format_Grayscale16},
    {.name = "24 bits RGB, big-endian", .bits = 24, .big_endian = true, .deep = QImage::Format_RGBX64,
     .imagemagick_misreads = true},
    {.name = "32 bits grey", .photometric = PHOTOMETRIC_MINISBLACK, .bits = 32, .deep = QImage::Format_Grayscale16},
    {.name = "signed 16 bits grey", .photometric = PHOTOMETRIC_MINISBLACK, .bits = 16, .sample_format = SAMPLEFORMAT_INT,
     .deep = QImage::Format_Grayscale16},
    {.name = "CMYK 8 bits with alpha in planes", .photometric = PHOTOMETRIC_SEPARATED,
     .extra_alpha = EXTRASAMPLE_UNASSALPHA, .planar = PLANARCONFIG_SEPARATE},
    {.name = "CMYK 16 bits with alpha in planes and tiles", .photometric = PHOTOMETRIC_SEPARATED, .bits = 16,
     .extra_alpha = EXTRASAMPLE_UNASSALPHA, .planar = PLANARCONFIG_SEPARATE, .tile_side = 32},
    {.name = "RGB 8 bits in planes", .planar = PLANARCONFIG_SEPARATE},
    {.name = "grey 1 bit, min-is-white", .photometric = PHOTOMETRIC_MINISWHITE, .bits = 1},
};
// clang-format on

const QSize sample_kind_size(35, 39);

int colours_of(int photometric)
{
    return photometric == PHOTOMETRIC_RGB ? 3 : photometric == PHOTOMETRIC_SEPARATED ? 4 : 1;
}

quint16 gradient_sample(int x, int y, int sample, bool alpha)
{
    return alpha ? quint16(std::max(0, 65535 - y * 1900)) : quint16((x * 1871 + y * 1301 + sample * 21011) % 65536);
}

// Sample s of pixel x, y, the colours multiplied by alpha where the kind says so.
quint16 made_sample(int x, int y, int s, int colours, const SampleKind& kind)
{
    const quint16 value = gradient_sample(x, y, s, s == colours);
    if (s == colours || kind.extra_alpha != EXTRASAMPLE_ASSOCALPHA)
        return value;
    return quint16((quint32(value) * gradient_sample(x, y, colours, true) + 32767) / 65535);
}

// A 16-bit sample as the kind stores it: integers scaled to their bits (signed ones offset by half
// their range), floats over -0.125..1.125, so that some lie outside 0..1.
double stored_sample(quint16 value, const SampleKind& kind)
{
    if (kind.sample_format == SAMPLEFORMAT_IEEEFP)
        return value / 65535.0 * 1.25 - 0.125;
    const quint64 top = (quint64(1) << kind.bits) - 1;
    const quint64 scaled = (quint64(value) * top + 32767) / 65535;
    return double(kind.sample_format == SAMPLEFORMAT_INT ? scaled ^ (quint64(1) << (kind.bits - 1)) : scaled);
}

TiffPage sample_kind_page(const SampleKind& kind)
{
    const int colours = colours_of(kind.photometric);
    TiffPage page{sample_kind_size.width(), sample_kind_size.height(), kind.bits, colours + (kind.extra_alpha != 0),
                  kind.photometric, kind.extra_alpha};
    page.sample_format = kind.sample_format;
    page.planar = kind.planar;
    page.tile_side = kind.tile_side;
    page.predictor = kind.predictor;
    page.big_endian = kind.big_endian;
    const int planes = tiff_planes(page);
    for (int plane = 0; plane < planes; ++plane) {
        for (int y = 0; y < page.height; ++y) {
            std::vector<double> row;
            for (int x = 0; x < page.width; ++x) {
                for (int s = planes == 1 ? 0 : plane; s < (planes == 1 ? page.samples : plane + 1); ++s)
                    row.push_back(stored_sample(made_sample(x, y, s, colours, kind), kind));
            }
            page.samples_data += stored_row(row, kind.bits, kind.sample_format);
        }
    }
    return page;
}

// The page as 16-bit RGBA: ImageMagick's reading of it (CMYK turned into RGB by its plain rule),
// or for grey and RGB the gradient as made.
QByteArray reference_rgba16(const QString& file, const SampleKind& kind, QString* error)
{
    const QString endian = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? "LSB" : "MSB";
    if (!kind.imagemagick_misreads)
        return run_program("convert", {file + "[0]", "-depth", "16", "-endian", endian, "rgba:-"}, error);
    QByteArray rgba16;
    const int colours = colours_of(kind.photometric);
    for (int y = 0; y < sample_kind_size.height(); ++y) {
        for (int x = 0; x < sample_kind_size.width(); ++x) {
            for (int c = 0; c < 4; ++c) {
                const quint16 v = c < 3 ? gradient_sample(x, y, colours == 1 ? 0 : c, false)
                                        : (kind.extra_alpha != 0 ? gradient_sample(x, y, c, true) : quint16(65535));
                rgba16.append(reinterpret_cast<const char*>(&v), 2);
            }
        }
    }
    return rgba16;
}

// The first sample of ours that differs from the reference's by more than tolerance, in units of
// 8 bits for the picture, 16 for the 16-bit copy (sixteen); the colours of hidden pixels are moot.
QString first_difference(const QImage& ours, const QByteArray& rgba16, bool sixteen, int tolerance)
{
    const auto* theirs = reinterpret_cast<const quint16*>(rgba16.constData());
    for (int y = 0; y < ours.height(); ++y) {
        for (int x = 0; x < ours.width(); ++x) {
            const QRgba64 p = ours.pixelColor(x, y).rgba64();
            const quint16 mine[4] = {p.red(), p.green(), p.blue(), p.alpha()};
            const quint16* their = theirs + (qsizetype(y) * ours.width() + x) * 4;
            for (int c = their[3] == 0 ? 3 : 0; c < 4; ++c) {
                const int a = sixteen ? mine[c] : qRound(mine[c] / 257.0);
                const int b = sixteen ? their[c] : qRound(their[c] / 257.0);
                if (std::abs(a - b) > tolerance)
                    return QStringLiteral("sample %1 of pixel %2,%3: ours %4, the reference's %5")
                        .arg(c).arg(x).arg(y).arg(a).arg(b);
            }
        }
    }
    return {};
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
    void deep_tiff_keeps_every_sample_data();
    void deep_tiff_keeps_every_sample();
    void exif_of_tiff_read_back_by_pillow();
    void what_saving_leaves_out_data();
    void what_saving_leaves_out();
    void animated_webp_saved_as_gif_keeps_its_frames_data();
    void animated_webp_saved_as_gif_keeps_its_frames();
    void tiff_samples_read_as_imagemagick_reads_them_data();
    void tiff_samples_read_as_imagemagick_reads_them();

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
    QVERIFY2(QFile::exists(cmyk_profile_path) && QFile::exists(a98_profile_path), "the set-up installs libgs-common");
}

void HeifWebpTiffTest::sources_data()
{
    QTest::addColumn<QString>("file");
    for (const Source& source : sources)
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
    QCOMPARE(decoded->picture.size(), marked_size);
    if (source.marks)
        QVERIFY2(marks_upright(decoded->picture), "the picture is not shown upright, or turned twice");
    QCOMPARE(decoded->picture.hasAlphaChannel(), source.alpha);
    QCOMPARE(!decoded->icc.isEmpty(), source.icc);
    const SourceMetadata& metadata = decoded->extras.metadata;
    QCOMPARE(!metadata.exif.isEmpty(), source.exif);
    if (source.exif) {
        QVERIFY2(metadata.exif.startsWith(QByteArrayView("II*\0", 4)) || metadata.exif.startsWith(QByteArrayView("MM\0*", 4)),
                 "the EXIF block does not start with its TIFF header");
        QVERIFY2(metadata.exif.contains("TestCam"), "the EXIF block lost the camera's make");
    }
    QCOMPARE(!metadata.xmp.isEmpty(), source.xmp);
    if (source.xmp)
        QVERIFY2(metadata.xmp.contains(xmp_title), "the XMP packet handed on is not the file's");
    QCOMPARE(decoded->extras.deep.format(), source.deep);
    if (source.deep != QImage::Format_Invalid)
        QCOMPARE(decoded->extras.deep.size(), marked_size);
}

void HeifWebpTiffTest::source_decoded_like_a_reference()
{
    QFETCH(QString, file);
    const Source& source = *source_named(file);
    QString error;
    QVERIFY2(make(file, &error), qPrintable("cannot make the fixture: " + error));
    QDir::setCurrent(path("."));  // where the CMYK source left srgb.icc
    const QImage expected = reference_decoding(path(file), source.imagemagick, &error);
    QVERIFY2(!expected.isNull(), qPrintable(error));
    const std::optional<DecodedPicture> decoded = decode_picture_file(path(file));
    QVERIFY(decoded);
    QCOMPARE(decoded->picture.size(), expected.size());
    const double error_level = mean_error(decoded->picture, expected);
    QVERIFY2(error_level < 1.5, qPrintable(QStringLiteral("mean error %1 against the reference").arg(error_level)));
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
    const QImage deep = deep_gradient(marked_size, alpha, grey);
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
// first directory, the date from the EXIF directory, the hemisphere from the GPS directory, the
// orientation as the file had it.
void HeifWebpTiffTest::exif_of_tiff_read_back_by_pillow()
{
    TiffPage page = rgb_page(marked_picture(marked_size), ORIENTATION_RIGHTTOP);
    QVERIFY(write_tiff(path("exif.tif"), {page}, true));
    const QByteArray block = exif_block_of_tiff(read_bytes(path("exif.tif")));
    QVERIFY2(!block.isEmpty(), "no EXIF block made");
    QVERIFY(write_bytes(path("exif.bin"), block));
    const QString script = QStringLiteral(
        "import sys\nfrom PIL import Image\ne = Image.Exif()\ne.load(open(sys.argv[1], 'rb').read())\n"
        "print(e.get(0x010f), e.get(0x0112), e.get_ifd(0x8769).get(0x9003), e.get_ifd(0x8825).get(1), sep='|')");
    QString error;
    const QByteArray out = run_program("/usr/bin/python3", {"-c", script, path("exif.bin")}, &error).trimmed();
    QCOMPARE(out, QByteArray("TestCam|6|2024:05:06 07:08:09|N"));
}

// What a file written in each format keeps of a source of several pictures: a GIF keeps an
// animation's frames, nothing keeps a TIFF's pages; a still picture loses nothing anywhere.
void HeifWebpTiffTest::what_saving_leaves_out_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<ImageFormat>("format");
    QTest::addColumn<QString>("left_out");
    QTest::newRow("animated WebP as GIF") << "animated_first_frame.webp" << ImageFormat::Gif << "-";
    QTest::newRow("animated WebP as PNG") << "animated_first_frame.webp" << ImageFormat::Png << "2 frames";
    QTest::newRow("animated WebP as JPEG") << "animated_first_frame.webp" << ImageFormat::Jpeg << "2 frames";
    QTest::newRow("two pages as GIF") << "two_pages.tif" << ImageFormat::Gif << "2 pages";
    QTest::newRow("two pages as PNG") << "two_pages.tif" << ImageFormat::Png << "2 pages";
    QTest::newRow("one page as GIF") << "grey16.tif" << ImageFormat::Gif << "-";
    QTest::newRow("still WebP as PNG") << "lossless_alpha.webp" << ImageFormat::Png << "-";
}

void HeifWebpTiffTest::what_saving_leaves_out()
{
    QFETCH(QString, file);
    QFETCH(ImageFormat, format);
    QFETCH(QString, left_out);
    QString error;
    QVERIFY2(make(file, &error), qPrintable(error));
    ImageObject image;
    ImageLibrary::load_file(image, path(file).toStdString(), ImageFormat::Unknown);
    QVERIFY(image.handle() != 0);
    const std::optional<LeftOut> found = ImageLibrary::left_out_of(image, format);
    const char* kinds[] = {"frames", "pages", "icons"};
    const QString said = found ? QStringLiteral("%1 %2").arg(found->total).arg(kinds[int(found->kind)]) : "-";
    QCOMPARE(said, left_out);
}

// An animated WebP written as GIF ("保存" over a WebP named .gif, or "另存为" x.gif) plays every frame
// with its duration, at every ratio; Pillow reads both files.
void HeifWebpTiffTest::animated_webp_saved_as_gif_keeps_its_frames_data()
{
    QTest::addColumn<int>("ratio");
    QTest::newRow("ratio 1") << 1;
    QTest::newRow("ratio 2") << 2;
}

void HeifWebpTiffTest::animated_webp_saved_as_gif_keeps_its_frames()
{
    QFETCH(int, ratio);
    QString error;
    QVERIFY2(make("animated_first_frame.webp", &error), qPrintable(error));
    ImageObject image;
    ImageLibrary::load_file(image, path("animated_first_frame.webp").toStdString(), ImageFormat::Unknown);
    ImageLibrary::set_compression_ratio(image, std::uint8_t(ratio));
    QVERIFY(ImageLibrary::save_file(image, path("animated.gif").toStdString(), ImageFormat::Gif));
    // Per frame: its duration, and its pixels reduced by the ratio (Pillow's box filter) as hex.
    const QString script = QStringLiteral(R"(
import sys
from PIL import Image, ImageSequence
ratio = int(sys.argv[2])
for frame in ImageSequence.Iterator(Image.open(sys.argv[1])):
    rgb = frame.convert('RGB')
    if sys.argv[1].endswith('.webp') and ratio > 1:
        rgb = rgb.reduce(ratio)
    print(frame.info.get('duration'), rgb.tobytes().hex())
)");
    const QByteArray webp = run_program("/usr/bin/python3", {"-c", script, path("animated_first_frame.webp"), QString::number(ratio)}, &error);
    const QByteArray gif = run_program("/usr/bin/python3", {"-c", script, path("animated.gif"), QString::number(ratio)}, &error);
    const QList<QByteArray> webp_frames = webp.trimmed().split('\n'), gif_frames = gif.trimmed().split('\n');
    QCOMPARE(gif_frames.size(), 2);
    QCOMPARE(gif_frames.size(), webp_frames.size());
    for (qsizetype i = 0; i < gif_frames.size(); ++i) {
        const QList<QByteArray> w = webp_frames[i].split(' '), g = gif_frames[i].split(' ');
        QCOMPARE(g.value(0), w.value(0));
        const QByteArray a = QByteArray::fromHex(w.value(1)), b = QByteArray::fromHex(g.value(1));
        QCOMPARE(b.size(), a.size());
        int largest = 0;
        for (qsizetype at = 0; at < a.size(); ++at)
            largest = std::max(largest, std::abs(int(quint8(a[at])) - int(quint8(b[at]))));
        QVERIFY2(largest <= (ratio == 1 ? 0 : 8), qPrintable(QString::number(largest)));
    }
}

void HeifWebpTiffTest::tiff_samples_read_as_imagemagick_reads_them_data()
{
    QTest::addColumn<int>("index");
    for (const SampleKind& kind : sample_kinds)
        QTest::newRow(kind.name) << int(&kind - sample_kinds);
}

// Every kind of sample scaled to the 8 bits shown and, above 8 bits, to the 16 bits kept, as
// ImageMagick reads it (which clips floats to 0..1 and offsets signed 16-bit samples as we do).
void HeifWebpTiffTest::tiff_samples_read_as_imagemagick_reads_them()
{
    QFETCH(int, index);
    const SampleKind& kind = sample_kinds[index];
    const QString file = path("samples.tif");
    QVERIFY(write_tiff(file, {sample_kind_page(kind)}));
    QString error;
    const QByteArray expected = reference_rgba16(file, kind, &error);
    QVERIFY2(expected.size() == sample_kind_size.width() * sample_kind_size.height() * 8, qPrintable(error));
    const std::optional<DecodedPicture> decoded = decode_picture_file(file);
    QVERIFY2(decoded, "the loader refused the file");
    QCOMPARE(decoded->picture.size(), sample_kind_size);
    QCOMPARE(decoded->picture.hasAlphaChannel(), kind.extra_alpha != 0);
    const int tolerance = kind.photometric == PHOTOMETRIC_SEPARATED ? 2 : 1;  // CMYK: from 8-bit inks
    const QString shown = first_difference(decoded->picture, expected, false, tolerance);
    QVERIFY2(shown.isEmpty(), qPrintable("the picture shown: " + shown));
    QCOMPARE(decoded->extras.deep.format(), kind.deep);
    const QString kept
        = kind.deep == QImage::Format_Invalid ? QString() : first_difference(decoded->extras.deep, expected, true, 2);
    QVERIFY2(kept.isEmpty(), qPrintable("the 16-bit copy: " + kept));
}

QTEST_MAIN(HeifWebpTiffTest)
#include "heif_webp_tiff_test.moc"
