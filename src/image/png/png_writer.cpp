#include "image/png/png_writer.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageWriter>

#include <unordered_map>

namespace {

constexpr std::size_t palette_size = 256;


bool is_deep(const QImage& picture)
{
    return picture.format() == QImage::Format_RGBA64 || picture.format() == QImage::Format_RGBX64
        || picture.format() == QImage::Format_Grayscale16;
}

}  // namespace

QByteArray encode_with_qt(const QImage& picture, const char* format)
{
    QByteArray output;
    QBuffer buffer(&output);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    return writer.write(picture) ? output : QByteArray();
}

std::optional<QImage> as_palette(const QImage& picture)
{
    // In Format_RGB32 the alpha byte is 0xff by Qt's convention; forcing it keeps that true here.
    // Every fully transparent pixel is one colour: what lies under alpha 0 is never seen.
    const QRgb opaque = picture.hasAlphaChannel() ? 0 : 0xff000000u;
    std::unordered_map<QRgb, uchar> index_of;
    QList<QRgb> colours;
    QImage indexed(picture.size(), QImage::Format_Indexed8);
    if (indexed.isNull())
        return std::nullopt;
    for (int y = 0; y < picture.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        uchar* target = indexed.scanLine(y);
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb colour = qAlpha(row[x] | opaque) == 0 ? 0 : (row[x] | opaque);
            auto [found, added] = index_of.try_emplace(colour, static_cast<uchar>(colours.size()));
            if (added) {
                if (colours.size() == palette_size)
                    return std::nullopt;
                colours.append(colour);
            }
            target[x] = found->second;
        }
    }
    indexed.setColorTable(colours);
    indexed.setColorSpace(picture.colorSpace());
    return indexed;
}

QByteArray encode_png_file(const QImage& picture)
{
    if (is_deep(picture))
        return encode_with_qt(picture, "png");
    QByteArray truecolour = encode_with_qt(picture, "png");
    const std::optional<QImage> indexed = as_palette(picture);
    if (!indexed)
        return truecolour;
    QByteArray palette = encode_with_qt(*indexed, "png");
    return !palette.isEmpty() && palette.size() < truecolour.size() ? palette : truecolour;
}
