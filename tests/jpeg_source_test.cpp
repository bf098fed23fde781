// What saving over a JPEG keeps: EXIF (turned upright, sizes set, thumbnail gone), XMP, IPTC and
// comments; the orientation however the camera stored it; RGB, grey and CMYK colour; the chroma
// layout. Files are read back with Pillow and ImageMagick, not only with our own reader.

#include "foreign_decoders.h"
#include "image/metadata/exif.h"
#include "image/metadata/xmp.h"
#include "image_test_support.h"
#include "jpeg_fixtures.h"

#include <QBuffer>
#include <QColorSpace>
#include <QJsonArray>

Q_DECLARE_METATYPE(std::vector<int>)

namespace {

// Both profiles come from a system package; the tests that need them fail with a message rather
// than skip when the file is absent.
const QString cmyk_profile_path = QStringLiteral("/usr/share/color/icc/ghostscript/default_cmyk.icc");
const QString gray_profile_path = QStringLiteral("/usr/share/color/icc/ghostscript/sgray.icc");

// Makes the source JPEGs with Qt's own writer, so the program under test loads a file it did not
// write. The result of save is not checked.
QByteArray qt_jpeg(const QImage& picture, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "jpeg", quality);
    return bytes;
}

// The identifier that opens an XMP APP1 payload is 28 characters plus a terminating NUL, and the
// explicit length of 29 keeps that NUL in the array. The packet states orientation 6, so saving
// must rewrite it to 1.
const QByteArray xmp_packet = QByteArray("http://ns.adobe.com/xap/1.0/\0", 29)
    + "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
      "<rdf:Description xmlns:tiff='http://ns.adobe.com/tiff/1.0/' tiff:Orientation=\"6\"/>"
      "</rdf:RDF></x:xmpmeta>";
// The explicit length keeps the embedded NUL bytes that a plain C-string constructor would stop
// at. The test expects this payload back byte for byte.
const QByteArray iptc_block = QByteArray("Photoshop 3.0\0008BIM\x04\x04\0\0\0\0\0\x0d\x1c\x02\x78\0\x08" "a caption\0", 36);
// It reads like an XMP orientation, but a comment is no XMP packet: it stays as it is.
const QByteArray comment = "taken on the hill, tiff:Orientation=\"6\"";

// Returns the payload of the first marker segment before the scan whose code matches and whose
// payload starts with prefix, or an empty array if there is none. Each segment is 0xFF, a code,
// and a big-endian length that counts its own two bytes. An APP1 with length 16 therefore has a
// 14-byte payload, and the next marker starts 18 bytes on.
QByteArray file_segment(const QString& path, uchar code, const QByteArray& prefix)
{
    const QByteArray jpeg = read_bytes(path);
    // Offset 2 skips the start-of-image marker.
    qsizetype at = 2;
    // The walk stops at the start of scan (0xDA), at a byte that is not 0xFF, or where fewer than
    // four bytes remain to hold a code and length.
    while (at + 4 <= jpeg.size() && uchar(jpeg[at]) == 0xff && uchar(jpeg[at + 1]) != 0xda) {
        const int length = (uchar(jpeg[at + 2]) << 8) | uchar(jpeg[at + 3]);
        // mid clips at the end of the array, so a length running past the file yields a short
        // payload instead of reading out of bounds.
        const QByteArray payload = jpeg.mid(at + 4, length - 2);
        if (uchar(jpeg[at + 1]) == code && payload.startsWith(prefix))
            return payload;
        at += 2 + length;
    }
    return {};
}

}  // namespace

// Loads JPEGs made by Qt, ImageMagick or libjpeg, saves them through ImageLibrary, and checks the
// output with Pillow, ImageMagick and exiftool.
class JpegSourceTest : public FixtureTest {
    Q_OBJECT

private slots:
    void orientation_as_cameras_store_it_data();
    void orientation_as_cameras_store_it();
    void xmp_marked_upright_data();
    void xmp_marked_upright();
    void turned_like_imagemagick_data();
    void turned_like_imagemagick();
    void thumbnail_unlinked_data();
    void thumbnail_unlinked();
    void metadata_survives_saving_over_itself_data();
    void metadata_survives_saving_over_itself();
    void rgb_profile_kept_when_turned();
    void cmyk_converted_through_its_profile_data();
    void cmyk_converted_through_its_profile();
    void gray_stays_gray_with_its_profile();
    void chroma_layout_kept_data();
    void chroma_layout_kept();

private:
    // A ratio of 2 halves each side, so a 32 x 48 upright picture is expected back as 16 x 24.
    QJsonObject saved_over_itself(const QString& name, const QByteArray& jpeg, int ratio = 1);
};

// Writes the file, loads it, saves it over itself at the ratio and returns what Pillow sees; the
// size the preview shows must be the size written.
QJsonObject JpegSourceTest::saved_over_itself(const QString& name, const QByteArray& jpeg, int ratio)
{
    const QString file = path(name);
    if (!write_bytes(file, jpeg))
        return {};
    ImageObject image;
    ImageLibrary::load_file(image, file.toStdString(), ImageFormat::Jpeg);
    ImageLibrary::set_compression_ratio(image, std::uint8_t(ratio));
    QByteArray shown;
    // Encodes into memory what a preview would show. The file saved afterwards must be exactly
    // these bytes, or the report is empty.
    ImageLibrary::encode(image, shown, ImageFormat::Jpeg);
    if (!ImageLibrary::save_file(image, file.toStdString(), ImageFormat::Jpeg) || read_bytes(file) != shown)
        return {};
    QString error;
    // An empty report means Pillow could not read the file. Its error is logged and the empty
    // object returned, so a caller's field comparisons then see only default values.
    QJsonObject report = pillow_report(file, &error);
    if (report.isEmpty())
        qWarning("%s", qPrintable(error));
    return report;
}

void JpegSourceTest::orientation_as_cameras_store_it_data()
{
    QTest::addColumn<QByteArray>("exif");
    QTest::addColumn<int>("expected");
    using namespace exif_tiff;
    const QSize size(48, 32);
    for (const bool big : {false, true}) {
        const char* order = big ? "big-endian" : "little-endian";
        QTest::addRow("%s SHORT 6", order) << camera_exif(big, short_, 6, size) << 6;
        QTest::addRow("%s LONG 6", order) << camera_exif(big, long_, 6, size) << 6;
        QTest::addRow("%s SLONG 8", order) << camera_exif(big, slong, 8, size) << 8;
        QTest::addRow("%s LONG 3", order) << camera_exif(big, long_, 3, size) << 3;
    }
    // Builds a little-endian block whose IFD0 has a single entry for tag 0x0112, the EXIF
    // orientation tag, with the given type, count and raw value bytes.
    const auto one_entry = [](quint16 type, quint32 count, const QByteArray& value) {
        return block(false, {{{{0x0112, type, count, value}}}});
    };
    // Every malformed or out-of-range row expects 1: an orientation that cannot be read counts as
    // upright.
    QTest::newRow("value 9 is no orientation") << one_entry(short_, 1, number(false, 9, 2)) << 1;
    QTest::newRow("two values") << one_entry(short_, 2, number(false, 6, 2) + number(false, 6, 2)) << 1;
    QTest::newRow("stored as ASCII") << one_entry(ascii, 2, QByteArray("6", 2)) << 1;
    // Sixteen bytes end inside the directory's only entry, so its value cannot be reached.
    QTest::newRow("cut inside the directory") << one_entry(short_, 1, number(false, 6, 2)).left(16) << 1;
    QByteArray past_end = one_entry(short_, 1, number(false, 6, 2));
    // Offset 10 is the six-byte prefix plus the TIFF header's byte order and magic, which is where
    // IFD0's offset is stored.
    past_end.replace(10, 4, number(false, 4000, 4));  // IFD0 far past the end
    QTest::newRow("first directory past the end") << past_end << 1;
    // "XX" is neither byte-order mark, so no TIFF header is found.
    QTest::newRow("no TIFF header") << QByteArray("Exif\0\0XX", 8) << 1;
}

void JpegSourceTest::orientation_as_cameras_store_it()
{
    QFETCH(QByteArray, exif);
    QFETCH(int, expected);
    // exif_orientation and ExifForOutput take the TIFF data without the APP1 prefix.
    const QByteArray tiff = exif.mid(exif_payload_prefix.size());
    QCOMPARE(exif_orientation(tiff), expected);
    // Preparing the block for output reads the same directories; an odd one must not trip it.
    const QByteArray prepared = ExifForOutput(tiff).for_size(QSize(7, 9));
    // An odd block may be dropped entirely. Anything that is kept must say upright, since the
    // written pixels are already turned.
    QVERIFY2(prepared.isEmpty() || exif_orientation(prepared) == 1, "a written picture is upright");
}

void JpegSourceTest::xmp_marked_upright_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("attribute") << QByteArray("<rdf:Description tiff:Orientation=\"8\"/>")
                               << QByteArray("<rdf:Description tiff:Orientation=\"1\"/>");
    QTest::newRow("attribute in single quotes") << QByteArray("<rdf:Description tiff:Orientation='6'/>")
                                                << QByteArray("<rdf:Description tiff:Orientation='1'/>");
    QTest::newRow("element") << QByteArray("<tiff:Orientation>6</tiff:Orientation>")
                             << QByteArray("<tiff:Orientation>1</tiff:Orientation>");
    // A digit outside an orientation tag is left alone.
    QTest::newRow("no orientation") << QByteArray("<dc:title>6</dc:title>") << QByteArray("<dc:title>6</dc:title>");
    // With no value after the opening quote there is nothing to replace, and the text comes back
    // unchanged.
    QTest::newRow("cut after the prefix") << QByteArray("tiff:Orientation=\"") << QByteArray("tiff:Orientation=\"");
}

void JpegSourceTest::xmp_marked_upright()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QByteArray packet = before;
    mark_upright_in_xmp(packet);
    QCOMPARE(packet, after);
}

void JpegSourceTest::turned_like_imagemagick_data()
{
    QTest::addColumn<int>("orientation");
    for (int orientation = 1; orientation <= 8; ++orientation)
        QTest::addRow("orientation %d", orientation) << orientation;
}

void JpegSourceTest::turned_like_imagemagick()
{
    QFETCH(int, orientation);
    const QString file = path(QStringLiteral("turned.jpg"));
    // Big-endian LONG is the storage that camera_exif covers for every orientation 1 to 8,
    // including the mirrored ones.
    const QByteArray exif = camera_exif(true, exif_tiff::long_, quint32(orientation), QSize(48, 32));
    QVERIFY2(write_bytes(file, with_segments(qt_jpeg(quadrants(), 95), jpeg_marker(JPEG_APP0 + 1, exif))),
             "cannot write the fixture file");
    QString error;
    // ImageMagick's -auto-orient gives the reference pixels and size for each orientation.
    const QImage expected = imagemagick_decode(file, {QStringLiteral("-auto-orient")}, &error);
    QVERIFY2(!expected.isNull(), qPrintable(error));

    ImageObject image;
    ImageLibrary::load_file(image, file.toStdString(), ImageFormat::Jpeg);
    // The saved PNG is expected to carry the turn in its pixels.
    QVERIFY2(ImageLibrary::save_file(image, path("turned.png").toStdString(), ImageFormat::Png),
             "the library did not write the file");
    const QImage ours = read_image(path("turned.png"));
    QCOMPARE(ours.size(), expected.size());
    // The threshold allows for two different JPEG decoders' rounding.
    QVERIFY2(mean_error(ours, expected) < 2.0, qPrintable(QString::number(mean_error(ours, expected))));
}

void JpegSourceTest::thumbnail_unlinked_data()
{
    QTest::addColumn<QByteArray>("exif");
    QTest::addColumn<bool>("thumbnail_cut_off");
    for (const bool big : {false, true}) {
        const char* order = big ? "big-endian" : "little-endian";
        QTest::addRow("%s, thumbnail at the end", order) << camera_exif(big, exif_tiff::short_, 6, QSize(48, 32)) << true;
        QTest::addRow("%s, thumbnail before the Exif directory", order)
            << camera_exif_thumbnail_first(big, QSize(48, 32)) << false;
    }
}

// IFD0 links to no directory once the thumbnail's is dropped, wherever the thumbnail lay; what
// follows the thumbnail stays whole. Read back by exiftool, which reports every directory it finds.
void JpegSourceTest::thumbnail_unlinked()
{
    QFETCH(QByteArray, exif);
    QFETCH(bool, thumbnail_cut_off);
    // The picture is 48 x 32 stored with orientation 6, so the output block is written for 32 x
    // 48.
    const QByteArray written = ExifForOutput(exif.mid(exif_payload_prefix.size())).for_size(QSize(32, 48));
    // A TIFF block starting "MM" is big-endian; otherwise the bytes are read low byte first.
    const bool big = written.startsWith("MM");
    // Reads an unsigned number in the block's byte order: bytes 00 00 00 08 give 8 big-endian, and
    // 08 00 00 00 give 8 little-endian.
    const auto number_at = [&](qsizetype at, int bytes) {
        quint32 value = 0;
        for (int i = 0; i < bytes; ++i)
            value |= quint32(uchar(written.at(at + i))) << (8 * (big ? bytes - 1 - i : i));
        return value;
    };
    // Bytes 4 to 7 of the TIFF header hold IFD0's offset.
    const quint32 ifd0 = number_at(4, 4);
    // IFD0 is a 2-byte entry count, 12 bytes per entry, and a 4-byte link to the next directory.
    // With 5 entries the link lies at ifd0 + 62 and must be zero.
    QCOMPARE(number_at(ifd0 + 2 + 12 * number_at(ifd0, 2), 4), quint32(0));
    // The stale thumbnail bytes remain only when they lay before the Exif directory and so could
    // not be cut off the end.
    QCOMPARE(written.contains(stale_thumbnail), !thumbnail_cut_off);

    const QJsonObject seen = saved_over_itself("thumbnail.jpg", with_segments(qt_jpeg(quadrants(), 90),
                                                                                jpeg_marker(JPEG_APP0 + 1, exif)));
    QCOMPARE(seen["width"].toInt(), 32);
    QCOMPARE(seen["make"].toString(), QStringLiteral("TestCam"));
    QCOMPARE(seen["date"].toString(), QStringLiteral("2024:05:06 07:08:09"));
    QCOMPARE(seen["pixel_x"].toInt(), 32);
    QCOMPARE(seen["gps_tags"].toInt(), thumbnail_cut_off ? 2 : 1);
    QString error;
    const QJsonObject tags = exiftool_report(path("thumbnail.jpg"), &error);
    QVERIFY2(!tags.isEmpty(), qPrintable(error));
    // exiftool prefixes tags with their directory group, so any IFD1 tag means a thumbnail
    // directory is still reachable.
    for (const QString& tag : tags.keys())
        QVERIFY2(!tag.startsWith("IFD1:") && !tag.startsWith("ExifTool:Warning"), qPrintable(tag + " " + tags[tag].toVariant().toString()));
}

void JpegSourceTest::metadata_survives_saving_over_itself_data()
{
    QTest::addColumn<int>("ratio");
    QTest::addColumn<bool>("big_endian");
    QTest::newRow("ratio 1, little-endian EXIF") << 1 << false;
    QTest::newRow("ratio 2, big-endian EXIF") << 2 << true;
}

void JpegSourceTest::metadata_survives_saving_over_itself()
{
    QFETCH(int, ratio);
    QFETCH(bool, big_endian);
    // 48 x 32 stored, orientation 6 as a LONG: the picture is 32 x 48 upright.
    const QByteArray segments = jpeg_marker(JPEG_APP0 + 1, camera_exif(big_endian, exif_tiff::long_, 6, QSize(48, 32)))
                                + jpeg_marker(JPEG_APP0 + 1, xmp_packet) + jpeg_marker(JPEG_APP0 + 13, iptc_block)
                                + jpeg_marker(JPEG_COM, comment);
    QImage picture = quadrants();
    picture.setDotsPerMeterX(11811);  // 300 dpi, which Qt's writer puts in the JFIF header
    picture.setDotsPerMeterY(11811);
    const QJsonObject seen = saved_over_itself("camera.jpg", with_segments(qt_jpeg(picture, 90), segments), ratio);
    QVERIFY2(!seen.isEmpty(), "saved, the size shown equal to the size written, and read by Pillow");

    // The camera picture is stored 48 x 32 with orientation 6, so upright it is 32 x 48, divided
    // by the ratio.
    const int width = 32 / ratio;
    const int height = 48 / ratio;
    QCOMPARE(seen["width"].toInt(), width);
    QCOMPARE(seen["height"].toInt(), height);
    QCOMPARE(seen["orientation"].toInt(), 1);
    QCOMPARE(seen["make"].toString(), QStringLiteral("TestCam"));
    QCOMPARE(seen["model"].toString(), QStringLiteral("Model 77"));
    QCOMPARE(seen["date"].toString(), QStringLiteral("2024:05:06 07:08:09"));
    QCOMPARE(seen["pixel_x"].toInt(), width);
    QCOMPARE(seen["pixel_y"].toInt(), height);
    QCOMPARE(seen["gps_tags"].toInt(), 2);
    QCOMPARE(seen["comment"].toString(), QString::fromLatin1(comment));
    // The resolution comes from the JFIF header that Qt's writer set to 300 dpi and must survive
    // the save.
    QCOMPARE(seen["dpi"].toArray(), (QJsonArray{300, 300}));
    // The raw segments are read from the saved file itself, not through Pillow, so that their
    // exact bytes can be checked.
    const QByteArray exif = file_segment(path("camera.jpg"), JPEG_APP0 + 1, "Exif");
    QVERIFY2(!exif.contains(stale_thumbnail), "the thumbnail of the unturned picture is gone");
    const QByteArray xmp = file_segment(path("camera.jpg"), JPEG_APP0 + 1, "http://ns.adobe.com/xap/1.0/");
    QVERIFY2(xmp.contains("tiff:Orientation=\"1\""), xmp.constData());
    QCOMPARE(file_segment(path("camera.jpg"), JPEG_APP0 + 13, "Photoshop"), iptc_block);
}

void JpegSourceTest::rgb_profile_kept_when_turned()
{
    // The AdobeRGB profile must come back byte for byte in the JPEG.
    const QByteArray adobe_rgb = QColorSpace(QColorSpace::AdobeRgb).iccProfile();
    const QByteArray segments = jpeg_marker(JPEG_APP0 + 1, camera_exif(false, exif_tiff::short_, 6, QSize(48, 32)))
                                + icc_segment(adobe_rgb);
    const QJsonObject seen = saved_over_itself("wide.jpg", with_segments(qt_jpeg(quadrants(), 90), segments));
    QCOMPARE(seen["width"].toInt(), 32);
    QCOMPARE(QByteArray::fromHex(seen["icc"].toString().toLatin1()), adobe_rgb);

    ImageObject image;
    ImageLibrary::load_file(image, path("wide.jpg").toStdString(), ImageFormat::Jpeg);
    QVERIFY2(ImageLibrary::save_file(image, path("wide.png").toStdString(), ImageFormat::Png),
             "the library did not write the file");
    const QByteArray png_profile = QByteArray::fromHex(pillow_report(path("wide.png"))["icc"].toString().toLatin1());
    // For the PNG, only the colour space described by the profile must match, not its bytes.
    QVERIFY2(QColorSpace::fromIccProfile(png_profile) == QColorSpace(QColorSpace::AdobeRgb),
             "the PNG made from it carries the same colour space");
}

void JpegSourceTest::cmyk_converted_through_its_profile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("CMYK with its profile") << QStringLiteral("cmyk");
    QTest::newRow("YCCK with its profile") << QStringLiteral("ycck");
    QTest::newRow("CMYK without a profile") << QStringLiteral("bare");
}

void JpegSourceTest::cmyk_converted_through_its_profile()
{
    QFETCH(QString, kind);
    QVERIFY2(QFile::exists(cmyk_profile_path), "the set-up installs libgs-common");
    const QString srgb = path("srgb.icc");
    QVERIFY2(write_bytes(srgb, QColorSpace(QColorSpace::SRgb).iccProfile()), "cannot write the fixture file");
    QVERIFY2(photo_like(64, 48).save(path("rgb.png")), "Qt cannot write the fixture");
    // ImageMagick converts the sRGB picture through the CMYK profile to make the source.
    const QStringList to_cmyk{path("rgb.png"), "-profile", srgb, "-profile", cmyk_profile_path};
    const QString file = path(kind + ".jpg");
    QString error;
    if (kind == "ycck") {
        // The raw CMYK output has 4 bytes a pixel, 64 * 48 * 4 = 12288 in all.
        QByteArray inks = run_program("convert", to_cmyk + QStringList{"-depth", "8", "cmyk:-"}, &error);
        QCOMPARE(inks.size(), 64 * 48 * 4);
        // Each ink is inverted, 0 becoming 255, before libjpeg_ycck writes the file with the
        // profile.
        for (char& ink : inks)
            ink = char(255 - uchar(ink));
        QVERIFY2(write_bytes(file, libjpeg_ycck(inks, QSize(64, 48), read_bytes(cmyk_profile_path))),
                 "cannot write the fixture file");
    } else {
        // "+profile *" strips every profile, so the bare file has none.
        const QStringList strip = kind == "bare" ? QStringList{"+profile", "*"} : QStringList{};
        run_program("convert", to_cmyk + strip + QStringList{"-quality", "95", file}, &error);
    }
    // Without a profile, ImageMagick's reference is made by its plain colour-space conversion.
    const QStringList to_srgb = kind == "bare" ? QStringList{"-colorspace", "sRGB"} : QStringList{"-profile", srgb};
    const QImage expected = imagemagick_decode(file, to_srgb, &error);
    QVERIFY2(!expected.isNull(), qPrintable(error));

    ImageObject image;
    ImageLibrary::load_file(image, file.toStdString(), ImageFormat::Jpeg);
    QVERIFY2(ImageLibrary::save_file(image, path("from_cmyk.png").toStdString(), ImageFormat::Png),
             "the library did not write the file");
    const double error_level = mean_error(read_image(path("from_cmyk.png")), expected);
    QVERIFY2(error_level < 1.5, qPrintable(QString::number(error_level)));
    const QJsonObject seen = saved_over_itself(kind + ".jpg", read_bytes(file));
    // The CMYK source, whichever way it was stored, is saved as RGB with no ICC profile.
    QCOMPARE(seen["mode"].toString(), QStringLiteral("RGB"));
    QCOMPARE(seen["icc"].toString(), QString());
}

void JpegSourceTest::gray_stays_gray_with_its_profile()
{
    QVERIFY2(QFile::exists(gray_profile_path), "the set-up installs libgs-common");
    const QByteArray gray_profile = read_bytes(gray_profile_path);
    const QImage gray = photo_like(40, 30).convertToFormat(QImage::Format_Grayscale8);
    const QJsonObject seen = saved_over_itself("gray.jpg", with_segments(qt_jpeg(gray, 90), icc_segment(gray_profile)));
    // The grey picture stays single-channel and keeps its profile byte for byte in the JPEG.
    QCOMPARE(seen["mode"].toString(), QStringLiteral("L"));
    QCOMPARE(QByteArray::fromHex(seen["icc"].toString().toLatin1()), gray_profile);

    ImageObject image;
    ImageLibrary::load_file(image, path("gray.jpg").toStdString(), ImageFormat::Jpeg);
    QVERIFY2(ImageLibrary::save_file(image, path("gray.png").toStdString(), ImageFormat::Png),
             "the library did not write the file");
    // The PNG made from the grey JPEG carries no ICC profile.
    QCOMPARE(pillow_report(path("gray.png"))["icc"].toString(), QString());
}

void JpegSourceTest::chroma_layout_kept_data()
{
    QTest::addColumn<int>("quality");
    QTest::addColumn<int>("h");
    QTest::addColumn<int>("v");
    QTest::newRow("4:2:0 at 95") << 95 << 2 << 2;
    QTest::newRow("4:2:2 at 95") << 95 << 2 << 1;
    QTest::newRow("4:4:0 at 95") << 95 << 1 << 2;
    QTest::newRow("4:4:4 at 50") << 50 << 1 << 1;
    QTest::newRow("4:2:0 at 99") << 99 << 2 << 2;
}

void JpegSourceTest::chroma_layout_kept()
{
    QFETCH(int, quality);
    QFETCH(int, h);
    QFETCH(int, v);
    const QByteArray source = libjpeg_with_layout(photo_like(96, 64), quality, h, v);
    const QJsonObject seen = saved_over_itself("layout.jpg", source);
    // The first component keeps the source's sampling, and both chroma components stay 1 x 1.
    QCOMPARE(seen["sampling"].toArray(), (QJsonArray{QJsonArray{h, v}, QJsonArray{1, 1}, QJsonArray{1, 1}}));
    // Integer arithmetic allows at most 3 % growth: a 10000-byte source may be saved as up to
    // 10300 bytes.
    QVERIFY2(read_bytes(path("layout.jpg")).size() <= source.size() * 103 / 100,
             "opened and saved at once, the file does not grow");
}

QTEST_GUILESS_MAIN(JpegSourceTest)
#include "jpeg_source_test.moc"
