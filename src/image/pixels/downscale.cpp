#include "image/pixels/downscale.h"

#include <QColorSpace>

#include <algorithm>
#include <array>
#include <bit>
#include <vector>

namespace {

constexpr std::array<int, 3> reducing_ratios{2, 4, 8};

// Sums over one block; colours are premultiplied by alpha. At most 64 pixels of 255 * 255 each,
// so 32 bits hold them.
struct BlockSum {
    quint32 red{};
    quint32 green{};
    quint32 blue{};
    quint32 alpha{};
    quint32 count{};
};

void add_row(const QRgb* row, int width, int ratio, bool has_alpha, std::vector<BlockSum>& sums)
{
    for (int x = 0; x < width; ++x) {
        const QRgb pixel = row[x];
        const quint32 alpha = has_alpha ? qAlpha(pixel) : 255;
        BlockSum& sum = sums[static_cast<std::size_t>(x / ratio)];
        sum.red += qRed(pixel) * alpha;
        sum.green += qGreen(pixel) * alpha;
        sum.blue += qBlue(pixel) * alpha;
        sum.alpha += alpha;
        ++sum.count;
    }
}

QRgb mean_of(const BlockSum& sum)
{
    if (sum.alpha == 0)
        return 0;
    const auto average = [&](quint32 total) { return static_cast<int>((total + sum.alpha / 2) / sum.alpha); };
    const auto alpha = static_cast<int>((sum.alpha + sum.count / 2) / sum.count);
    return qRgba(average(sum.red), average(sum.green), average(sum.blue), alpha);
}

// The 16-bit sums: up to 64 pixels of 65535 * 65535 each need 64 bits.
struct DeepBlockSum {
    quint64 red{};
    quint64 green{};
    quint64 blue{};
    quint64 alpha{};
    quint64 count{};
};

// A grey pixel counts as an opaque one with three equal channels.
QRgba64 deep_pixel(const uchar* line, int x, bool grey)
{
    if (!grey)
        return reinterpret_cast<const QRgba64*>(line)[x];
    const quint16 value = reinterpret_cast<const quint16*>(line)[x];
    return QRgba64::fromRgba64(value, value, value, 65535);
}

void add_deep_row(const uchar* line, bool grey, int width, int ratio, std::vector<DeepBlockSum>& sums)
{
    for (int x = 0; x < width; ++x) {
        const QRgba64 pixel = deep_pixel(line, x, grey);
        const quint64 alpha = pixel.alpha();
        DeepBlockSum& sum = sums[static_cast<std::size_t>(x / ratio)];
        sum.red += pixel.red() * alpha;
        sum.green += pixel.green() * alpha;
        sum.blue += pixel.blue() * alpha;
        sum.alpha += alpha;
        ++sum.count;
    }
}

QRgba64 deep_mean_of(const DeepBlockSum& sum)
{
    if (sum.alpha == 0)
        return QRgba64::fromRgba64(0);
    const auto average = [&](quint64 total) { return static_cast<quint16>((total + sum.alpha / 2) / sum.alpha); };
    return QRgba64::fromRgba64(average(sum.red), average(sum.green), average(sum.blue),
                               static_cast<quint16>((sum.alpha + sum.count / 2) / sum.count));
}

}  // namespace

int effective_ratio(int ratio)
{
    return std::find(reducing_ratios.begin(), reducing_ratios.end(), ratio) != reducing_ratios.end()
        ? ratio
        : 1;
}

QSize reduced_size(QSize size, int ratio)
{
    ratio = effective_ratio(ratio);
    return {(size.width() + ratio - 1) / ratio, (size.height() + ratio - 1) / ratio};
}

namespace {

// The block means of the picture, one row of blocks at a time: add_row adds a source row into the
// sums of its blocks, write_row turns the sums into a reduced row. Shared by both depths.
template <typename Sum, typename AddRow, typename WriteRow>
QImage reduce_blocks(const QImage& picture, int ratio, AddRow add_row, WriteRow write_row)
{
    ratio = effective_ratio(ratio);
    if (ratio == 1 || picture.isNull())
        return picture;
    const int height = picture.height();
    QImage reduced(reduced_size(picture.size(), ratio), picture.format());
    if (reduced.isNull())
        return {};
    reduced.setColorSpace(picture.colorSpace());
    std::vector<Sum> sums(static_cast<std::size_t>(reduced.width()));
    for (int out_y = 0; out_y < reduced.height(); ++out_y) {
        std::fill(sums.begin(), sums.end(), Sum{});
        const int end_y = std::min(height, (out_y + 1) * ratio);
        for (int y = out_y * ratio; y < end_y; ++y)
            add_row(picture.constScanLine(y), sums);
        write_row(sums, reduced.scanLine(out_y));
    }
    return reduced;
}

}  // namespace

namespace {

// An opaque picture needs no weighting by alpha: its blocks' plain sums give the same means. A
// whole block holds ratio * ratio pixels, a power of two, so its mean is a shift; the blocks cut
// by the right and bottom edges are divided as the weighted path does. About five times quicker,
// which matters on a 100 MP picture.
void add_opaque_row(const QRgb* row, int width, int ratio, std::vector<BlockSum>& sums)
{
    const int whole = width / ratio;
    for (int block = 0; block < whole; ++block) {
        quint32 red = 0, green = 0, blue = 0;
        for (const QRgb* pixel = row + block * ratio; pixel != row + (block + 1) * ratio; ++pixel) {
            red += qRed(*pixel);
            green += qGreen(*pixel);
            blue += qBlue(*pixel);
        }
        BlockSum& sum = sums[static_cast<std::size_t>(block)];
        sum.red += red;
        sum.green += green;
        sum.blue += blue;
        sum.count += static_cast<quint32>(ratio);
    }
    for (int x = whole * ratio; x < width; ++x) {
        BlockSum& sum = sums[static_cast<std::size_t>(whole)];
        sum.red += qRed(row[x]);
        sum.green += qGreen(row[x]);
        sum.blue += qBlue(row[x]);
        ++sum.count;
    }
}

// The weighted path's mean, (255 * total + 255 * count / 2) / (255 * count), which for an even
// count is (total + count / 2) / count.
QRgb opaque_mean_of(const BlockSum& sum, int whole_block_shift)
{
    const quint32 n = sum.count;
    if (n == (1u << whole_block_shift)) {
        const auto mean = [&](quint32 total) { return static_cast<int>((total + n / 2) >> whole_block_shift); };
        return qRgb(mean(sum.red), mean(sum.green), mean(sum.blue));
    }
    const auto mean = [&](quint32 total) { return static_cast<int>((255 * total + 255 * n / 2) / (255 * n)); };
    return qRgb(mean(sum.red), mean(sum.green), mean(sum.blue));
}

}  // namespace

QImage downscale(const QImage& picture, int ratio)
{
    const bool has_alpha = picture.hasAlphaChannel();
    if (!has_alpha) {
        const int width = picture.width();
        const int shift = 2 * std::countr_zero(static_cast<unsigned>(effective_ratio(ratio)));
        return reduce_blocks<BlockSum>(
            picture, ratio,
            [=](const uchar* line, std::vector<BlockSum>& sums) {
                add_opaque_row(reinterpret_cast<const QRgb*>(line), width, effective_ratio(ratio), sums);
            },
            [shift](const std::vector<BlockSum>& sums, uchar* line) {
                std::transform(sums.begin(), sums.end(), reinterpret_cast<QRgb*>(line),
                               [shift](const BlockSum& sum) { return opaque_mean_of(sum, shift); });
            });
    }
    const int width = picture.width();
    return reduce_blocks<BlockSum>(
        picture, ratio,
        [=](const uchar* line, std::vector<BlockSum>& sums) {
            add_row(reinterpret_cast<const QRgb*>(line), width, effective_ratio(ratio), has_alpha, sums);
        },
        [](const std::vector<BlockSum>& sums, uchar* line) {
            std::transform(sums.begin(), sums.end(), reinterpret_cast<QRgb*>(line), mean_of);
        });
}

QImage downscale_deep(const QImage& picture, int ratio)
{
    // Format_RGBX64 stores its alpha as 65535, so one path serves it and Format_RGBA64.
    const bool grey = picture.format() == QImage::Format_Grayscale16;
    const int width = picture.width();
    return reduce_blocks<DeepBlockSum>(
        picture, ratio,
        [=](const uchar* line, std::vector<DeepBlockSum>& sums) {
            add_deep_row(line, grey, width, effective_ratio(ratio), sums);
        },
        [grey](const std::vector<DeepBlockSum>& sums, uchar* line) {
            if (grey)
                std::transform(sums.begin(), sums.end(), reinterpret_cast<quint16*>(line),
                               [](const DeepBlockSum& sum) { return deep_mean_of(sum).red(); });
            else
                std::transform(sums.begin(), sums.end(), reinterpret_cast<QRgba64*>(line), deep_mean_of);
        });
}
