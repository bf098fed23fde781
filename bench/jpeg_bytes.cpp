// The JPEG encodings of a table of pictures, qualities and ratios, one line each with the size
// and a hash of the bytes, so that two builds (Linux and Windows) can be compared byte for byte:
// scripts/windows/test.sh runs it on both and compares the lines. The pictures are made here and
// written as PNG (RGB, with alpha, grey) or as JPEG with libjpeg in each chroma layout the
// encoder keeps from a JPEG source (4:2:0, 4:2:2, 4:4:0, 4:4:4, grey); each goes through the
// loader as a file does in the window. Usage: jpeg_bytes [FOLDER], where the sources are written.

#include "image/image_library.h"
#include "jpeg_fixtures.h"
#include "picture_fixtures.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>
#include <QTextStream>

#include <functional>

namespace {

struct Source {
    const char* name;
    std::function<QByteArray()> bytes;
};

QByteArray png_of(const QImage& picture)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "png");
    return bytes;
}

QByteArray grey_jpeg(const QImage& picture)
{
    return libjpeg_rgb(picture, 90, [](jpeg_compress_struct& info) { jpeg_set_colorspace(&info, JCS_GRAYSCALE); });
}

// Odd sizes, so that partial blocks and MCUs are encoded too.
const QImage photo = photo_like(641, 481);

const Source sources[] = {
    {"photo.png", [] { return png_of(photo); }},
    {"photo-alpha.png", [] { return png_of(photo_like(641, 481, true)); }},
    {"small.png", [] { return png_of(photo_like(97, 65)); }},
    {"grey.png", [] { return png_of(photo.convertToFormat(QImage::Format_Grayscale8)); }},
    {"photo-420.jpg", [] { return libjpeg_with_layout(photo, 85, 2, 2); }},
    {"photo-422.jpg", [] { return libjpeg_with_layout(photo, 85, 2, 1); }},
    {"photo-440.jpg", [] { return libjpeg_with_layout(photo, 85, 1, 2); }},
    {"photo-444.jpg", [] { return libjpeg_with_layout(photo, 95, 1, 1); }},
    {"photo-grey.jpg", [] { return grey_jpeg(photo); }},
};

// 95 and 96 on either side of the step from 4:2:0 to 4:4:4 for a source that is not a JPEG.
constexpr int qualities[] = {10, 50, 75, 90, 95, 96, 100};
constexpr int ratios[] = {1, 2, 8};

QString hash_of(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(16));
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QTemporaryDir temporary;
    const QDir folder(argc > 1 ? QString::fromLocal8Bit(argv[1]) : temporary.path());
    QTextStream out(stdout);
    out << "source quality ratio bytes sha256\n";
    int failures = 0;
    for (const Source& source : sources) {
        const QByteArray bytes = source.bytes();
        const QString path = write_bytes(folder, QString::fromLatin1(source.name), bytes);
        out << source.name << " source - " << bytes.size() << ' ' << hash_of(bytes) << '\n';
        ImageObject image;
        ImageLibrary::load_file(image, path.toStdString(), ImageFormat::Unknown);
        if (image.handle() == 0) {
            out << source.name << " cannot be loaded\n";
            ++failures;
            continue;
        }
        for (const int quality : qualities) {
            for (const int ratio : ratios) {
                ImageLibrary::set_quality(image, std::uint8_t(quality));
                ImageLibrary::set_compression_ratio(image, std::uint8_t(ratio));
                QByteArray jpeg;
                ImageLibrary::encode(image, jpeg, ImageFormat::Jpeg);
                out << source.name << ' ' << quality << ' ' << ratio << ' ' << jpeg.size() << ' ' << hash_of(jpeg)
                    << '\n';
            }
        }
    }
    out.flush();
    return failures == 0 ? 0 : 1;
}
