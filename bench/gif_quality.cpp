// How close our GIF writer comes to its source, next to ImageMagick's `convert in.png out.gif`.
// For each picture (made opaque, 8 bits a channel) it prints the mean absolute error per channel,
// the same error between 8 x 8 block means (what banding and colour shifts leave once the eye has
// averaged the dither away), and the time of our encode (median of 3). Both files are decoded by
// Qt's GIF reader, so neither side is read back by its own code.
//
//   gif_quality [PICTURE...]      (always also two generated gradients and a colour ring)

#include "image/gif/gif_writer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

struct Named {
    QString name;
    QImage picture;
};

QImage smooth_gradient(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double fx = double(x) / (width - 1), fy = double(y) / (height - 1);
            image.setPixel(x, y, qRgb(int(255 * fx), int(255 * fy), int(255 * (1 - (fx + fy) / 2))));
        }
    }
    return image;
}

QImage grey_ramp(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int level = x * 255 / (width - 1);
            image.setPixel(x, y, qRgb(level, level, std::min(255, level + y * 16 / height)));
        }
    }
    return image;
}

// Full-saturation hues around the circle, fading to white at the centre and to black outside.
QImage colour_ring(int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    const double centre = (side - 1) / 2.0;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const double dx = x - centre, dy = y - centre;
            const double radius = std::min(1.0, std::hypot(dx, dy) / centre);
            const double hue = std::atan2(dy, dx) * 180 / M_PI + 180;
            const double saturation = std::min(1.0, radius * 1.6);
            const double value = std::min(1.0, (1.0 - radius) * 4);
            image.setPixel(x, y, QColor::fromHsvF(std::min(hue, 359.9) / 360, saturation, value).rgb());
        }
    }
    return image;
}

double mean_error(const QImage& a, const QImage& b)
{
    double total = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            total += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    }
    return total / (3.0 * a.width() * a.height());
}

QImage block_means(const QImage& image, int block)
{
    return image.scaled(std::max(1, image.width() / block), std::max(1, image.height() / block),
                        Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage decoded(const QString& path)
{
    QImageReader reader(path);
    return reader.read().convertToFormat(QImage::Format_RGB32);
}

void measure(const Named& named, const QTemporaryDir& dir)
{
    const QString png = dir.filePath("in.png"), theirs = dir.filePath("theirs.gif");
    const QString ours = dir.filePath("ours.gif");
    named.picture.save(png);
    QProcess::execute("convert", {png, theirs});
    std::vector<double> times;
    QByteArray bytes;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer timer;
        timer.start();
        bytes = encode_gif(named.picture);
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    QFile file(ours);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    file.close();
    const QImage mine = decoded(ours), other = decoded(theirs);
    const QImage source_blocks = block_means(named.picture, 8);
    std::printf("| %s | %dx%d | %.2f | %.2f | %.2f | %.2f | %.1f |\n", qPrintable(named.name),
                named.picture.width(), named.picture.height(), mean_error(mine, named.picture),
                mean_error(other, named.picture), mean_error(block_means(mine, 8), source_blocks),
                mean_error(block_means(other, 8), source_blocks), times[1]);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::vector<Named> pictures{{"gradient", smooth_gradient(1024, 768)},
                                {"grey ramp", grey_ramp(1024, 256)},
                                {"colour ring", colour_ring(768)}};
    for (const QString& path : app.arguments().mid(1)) {
        QImageReader reader(path);
        const QImage picture = reader.read().convertToFormat(QImage::Format_RGB32);
        if (picture.isNull())
            std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        else
            pictures.push_back({QFileInfo(path).fileName(), picture});
    }
    QTemporaryDir dir;
    std::printf("| picture | size | error ours | error convert | 8x8 error ours | 8x8 error convert | ms ours |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (const Named& named : pictures)
        measure(named, dir);
    return 0;
}
