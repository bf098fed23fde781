/*
 * Reduces a picture to a palette of at most max_colours opaque colours. histogram_points turns the
 * non-transparent pixels into weighted points, one per occupied histogram bin; cut_boxes then
 * splits the set of points into boxes, each time cutting the box with the largest squared error at
 * its best cut, and takes each box's mean as a palette entry. refine then moves each entry towards
 * the points nearest it. evaluate reorders the shared points vector in place, and each box owns a
 * contiguous range of it.
 */
#include "image/gif/colour_quantizer.h"

#include "image/gif/palette_lookup.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace {

// The histogram groups colours by their top 6 bits a channel but keeps each group's exact sums,
// so every point below is the true mean of the colours it stands for.
constexpr int bin_bits = 6;
// Each pass rebuilds the lookup from the palette the previous pass moved.
constexpr int kmeans_passes = 1;

struct Bin {
    std::uint64_t count{}, red{}, green{}, blue{};
};

// weight is the number of pixels in the bin the point stands for.
struct Point {
    std::array<double, 3> colour;
    double weight;
};

// Weighted sums of a set of points, enough for its mean and its squared error.
struct Moments {
    double weight{};
    std::array<double, 3> sum{}, squares{};

    void add(const Point& p)
    {
        weight += p.weight;
        for (int c = 0; c < 3; ++c) {
            sum[c] += p.weight * p.colour[c];
            squares[c] += p.weight * p.colour[c] * p.colour[c];
        }
    }
    // Squared distance from the mean, as sum of squares minus sum squared over weight: points 0
    // and 10 of weight 1 give 100 - 100 / 2 = 50, that is 25 + 25.
    double error() const
    {
        double total = 0;
        for (int c = 0; c < 3; ++c)
            total += squares[c] - sum[c] * sum[c] / weight;
        return weight > 0 ? total : 0;
    }
    // Needs weight above zero; callers only use boxes and clusters that hold points.
    QRgb mean() const
    {
        const auto level = [&](int c) { return std::clamp(static_cast<int>(std::lround(sum[c] / weight)), 0, 255); };
        return qRgb(level(0), level(1), level(2));
    }
};

std::vector<Point> histogram_points(const QImage& picture)
{
    constexpr int drop = 8 - bin_bits;
    // 2^18 bins; red 200 lands in group 200 >> 2 = 50, shifted up 12 bits.
    std::vector<Bin> bins(std::size_t{1} << (3 * bin_bits));
    const bool has_alpha = picture.hasAlphaChannel();
    for (int y = 0; y < picture.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = row[x];
            if (is_gif_transparent(p, has_alpha))
                continue;
            Bin& bin = bins[static_cast<std::size_t>(((qRed(p) >> drop) << (2 * bin_bits))
                                                     | ((qGreen(p) >> drop) << bin_bits) | (qBlue(p) >> drop))];
            ++bin.count;
            bin.red += qRed(p);
            bin.green += qGreen(p);
            bin.blue += qBlue(p);
        }
    }
    std::vector<Point> points;
    for (const Bin& bin : bins) {
        if (bin.count == 0)
            continue;
        const double n = static_cast<double>(bin.count);
        // The point sits at the bin's exact mean, not at the bin's corner.
        points.push_back({{bin.red / n, bin.green / n, bin.blue / n}, n});
    }
    return points;
}

// Covers points[begin, end); the ranges of all boxes tile the vector without overlap.
struct Box {
    std::size_t begin, end;
    double error{};
    std::size_t split{};  // where the cut that leaves the least error goes; begin when none
    QRgb mean{};
};

// Sorts the box's points along its widest channel (by variance) and finds the cut there that
// leaves the least total squared error in the two halves.
void evaluate(Box& box, std::vector<Point>& points)
{
    const auto first = points.begin() + static_cast<std::ptrdiff_t>(box.begin);
    const auto last = points.begin() + static_cast<std::ptrdiff_t>(box.end);
    Moments all;
    std::for_each(first, last, [&](const Point& p) { all.add(p); });
    box.error = all.error();
    box.mean = all.mean();
    box.split = box.begin;
    // A single point or a box with no error keeps split at begin, so it is never chosen for a cut.
    if (box.end - box.begin < 2 || box.error <= 0)
        return;
    int axis = 0;
    std::array<double, 3> spread{};
    for (int c = 0; c < 3; ++c)
        spread[c] = all.squares[c] - all.sum[c] * all.sum[c] / all.weight;
    axis = static_cast<int>(std::max_element(spread.begin(), spread.end()) - spread.begin());
    std::sort(first, last, [axis](const Point& a, const Point& b) { return a.colour[axis] < b.colour[axis]; });
    Moments left;
    double best = all.error();
    // Running sums give the left half, and subtraction gives the right, so each cut costs constant
    // time after the sort; i + 1 < end keeps the right half non-empty.
    for (std::size_t i = box.begin; i + 1 < box.end; ++i) {
        left.add(points[i]);
        Moments right;
        right.weight = all.weight - left.weight;
        for (int c = 0; c < 3; ++c) {
            right.sum[c] = all.sum[c] - left.sum[c];
            right.squares[c] = all.squares[c] - left.squares[c];
        }
        const double total = left.error() + right.error();
        if (total < best) {
            best = total;
            box.split = i + 1;
        }
    }
}

std::vector<QRgb> cut_boxes(std::vector<Point>& points, int max_colours)
{
    std::vector<Box> boxes{{0, points.size()}};
    evaluate(boxes.front(), points);
    while (static_cast<int>(boxes.size()) < max_colours) {
        // A box that cannot be cut ranks below every one that can, so if the largest cannot be
        // cut, none can.
        const auto worst = std::max_element(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) {
            return (a.split > a.begin ? a.error : -1) < (b.split > b.begin ? b.error : -1);
        });
        if (worst->split == worst->begin)
            break;
        // upper is built before worst changes, and pushed only after both evaluations, since
        // push_back may reallocate and leave worst dangling.
        Box upper{worst->split, worst->end};
        worst->end = worst->split;
        evaluate(*worst, points);
        evaluate(upper, points);
        boxes.push_back(upper);
    }
    std::vector<QRgb> palette;
    for (const Box& box : boxes)
        palette.push_back(box.mean);
    return palette;
}

// Moves each entry to the mean of the points nearest to it; an entry nobody is nearest to stays.
void refine(std::vector<QRgb>& palette, const std::vector<Point>& points)
{
    for (int pass = 0; pass < kmeans_passes; ++pass) {
        PaletteLookup lookup(palette);
        std::vector<Moments> clusters(palette.size());
        for (const Point& p : points) {
            // Point means are rounded to whole levels for the lookup.
            const int nearest = lookup.nearest(static_cast<int>(std::lround(p.colour[0])),
                                               static_cast<int>(std::lround(p.colour[1])),
                                               static_cast<int>(std::lround(p.colour[2])));
            clusters[static_cast<std::size_t>(nearest)].add(p);
        }
        for (std::size_t i = 0; i < palette.size(); ++i) {
            if (clusters[i].weight > 0)
                palette[i] = clusters[i].mean();
        }
    }
}

}  // namespace

std::vector<QRgb> choose_palette(const QImage& picture, int max_colours)
{
    std::vector<Point> points = histogram_points(picture);
    // A picture whose pixels are all transparent has no points and gets an empty palette.
    if (points.empty() || max_colours < 1)
        return {};
    std::vector<QRgb> palette = cut_boxes(points, max_colours);
    refine(palette, points);
    return palette;
}
