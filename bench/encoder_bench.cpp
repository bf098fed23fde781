// The JPEG encoder's cost and what it buys, measured in one process:
//
//   encoder_bench --steps PHOTO [--runs N]
//       one settled slider step on 9, 24 and 100 MP pictures made from the photo (scaled up
//       smoothly): libjpeg's own encoder fed row by row as the program had it ("before"), the DCT
//       planes of the picture, plain rounding from kept planes (a draft), and the rate-distortion
//       encoder from kept planes and from the picture; CPU and wall time, median (min-max) of N
//       runs after a warm-up, interleaved so that the machine's load falls on all alike.
//
//   encoder_bench --files DIR [--bit-price X] [--crop WxH] [--sweep LAYOUT:Q,Q,...]... PHOTO...
//       for bench/rd_table.py: each photo shifted by 3 pixels (so that its own JPEG blocks, if it
//       was one, do not line up with the new ones) and cut to at most W x H around its centre,
//       written to DIR as PNG, and its encodings by libjpeg's encoder and by the program's over
//       each sweep's qualities (LAYOUT 420 or 444; by default 40-88 at 4:2:0, 88-96 at 4:4:4);
//       prints one CSV line per file.

#include "image/jpeg/dct_planes.h"
#include "image/jpeg/jpeg_codec.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <optional>
#include <vector>

namespace {

struct Cost {
    double wall;  // ms
    double cpu;   // ms
};

Cost measure(const std::function<void()>& work)
{
    QElapsedTimer wall;
    wall.start();
    const std::clock_t cpu = std::clock();
    work();
    return {double(wall.nsecsElapsed()) / 1e6, double(std::clock() - cpu) * 1000.0 / CLOCKS_PER_SEC};
}

struct Spread {
    double median;
    double least;
    double most;
};

Spread spread_of(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.front(), values.back()};
}

QImage read_rgb32(const QString& path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(0);
    return reader.read().convertToFormat(QImage::Format_RGB32);
}

JpegOptions options_at(int quality, JpegQuantiser quantiser, ChromaLayout layout)
{
    JpegOptions options;
    options.quality = quality;
    options.chroma = layout;
    options.quantiser = quantiser;
    return options;
}

// What one encoding holds beside the picture and the kept planes: libjpeg's coefficient arrays
// (the planes' blocks rounded up to whole MCUs, 2 bytes a coefficient), the DC chain's work (at
// most 9 bytes a block: the coefficients, the chain, its links and the choice, twice ordered),
// and the file.
double encoding_bytes_per_pixel(const DctPlanes& planes, qsizetype file_bytes)
{
    double blocks = 0;
    for (const DctPlane& plane : planes.planes) {
        const int wide = (plane.blocks_wide + plane.h_sampling - 1) / plane.h_sampling * plane.h_sampling;
        const int high = (plane.blocks_high + plane.v_sampling - 1) / plane.v_sampling * plane.v_sampling;
        blocks += double(wide) * high;
    }
    const double pixels = double(planes.size.width()) * planes.size.height();
    return (blocks * 64 * 2 + blocks * 9 + double(file_bytes)) / pixels;
}

struct Step {
    const char* name;
    int quality;
    ChromaLayout layout;
};

void print_step_rows(const QImage& picture, const Step& step, int runs)
{
    const JpegOptions before = options_at(step.quality, JpegQuantiser::rounding, step.layout);
    const JpegOptions draft = before;
    const JpegOptions final_options = options_at(step.quality, JpegQuantiser::rate_distortion, step.layout);
    const PlaneLayout layout = plane_layout_for(final_options);
    const DctPlanes kept = make_dct_planes(picture, layout);
    qsizetype before_bytes = 0;
    qsizetype final_bytes = 0;
    std::vector<double> cpu[5];
    std::vector<double> wall[5];
    for (int run = 0; run <= runs; ++run) {
        const Cost costs[5] = {
            measure([&] { before_bytes = encode_jpeg_by_rows(picture, before).size(); }),
            measure([&] { make_dct_planes(picture, layout); }),
            measure([&] { encode_jpeg(kept, draft); }),
            measure([&] { final_bytes = encode_jpeg(kept, final_options).size(); }),
            measure([&] { encode_jpeg(picture, final_options); }),
        };
        for (int i = 0; run > 0 && i < 5; ++i) {
            cpu[i].push_back(costs[i].cpu);
            wall[i].push_back(costs[i].wall);
        }
    }
    const double base = spread_of(cpu[0]).median;
    std::printf("| %.1f MP | %s |", double(picture.width()) * picture.height() / 1e6, step.name);
    for (int i = 0; i < 5; ++i) {
        const Spread c = spread_of(cpu[i]);
        const Spread w = spread_of(wall[i]);
        std::printf(" %.0f (%.0f-%.0f) / %.0f (%.0f-%.0f) = %.2fx |", c.median, c.least, c.most, w.median, w.least,
                    w.most, c.median / base);
    }
    std::printf(" %.3f |\n", double(final_bytes) / double(before_bytes));
    std::fflush(stdout);
}

// Bytes per pixel of the kept planes and of one encoding's buffers in each layout, and what the
// picture (4 bytes a pixel), the planes and two encodings at once come to.
void print_memory_rows(const QImage& picture)
{
    struct Layout {
        const char* name;
        PlaneLayout layout;
        int quality;
    };
    const Layout layouts[] = {{"grey", {ChromaLayout{}, true}, 75},       {"4:2:0", {ChromaLayout{2, 2}, false}, 75},
                              {"4:4:0", {ChromaLayout{1, 2}, false}, 75}, {"4:2:2", {ChromaLayout{2, 1}, false}, 75},
                              {"4:4:4", {ChromaLayout{1, 1}, false}, 92}};
    std::printf("\nMemory, bytes per pixel of the %.1f MP picture\n\n| layout | kept planes | one encoding (q) | "
                "picture + planes + two encodings, x picture |\n|---|---|---|---|\n",
                double(picture.width()) * picture.height() / 1e6);
    for (const Layout& l : layouts) {
        JpegOptions options = options_at(l.quality, JpegQuantiser::rate_distortion, l.layout.chroma);
        options.grayscale = l.layout.grayscale;
        const DctPlanes planes = make_dct_planes(picture, l.layout);
        const double pixels = double(picture.width()) * picture.height();
        const double kept = double(planes.bytes()) / pixels;
        const double encoding = encoding_bytes_per_pixel(planes, encode_jpeg(planes, options).size());
        std::printf("| %s | %.2f (%.2f) | %.2f (q%d) | %.2f |\n", l.name, kept, dct_plane_bytes_per_pixel(l.layout),
                    encoding, l.quality, (4 + kept + 2 * encoding) / 4);
    }
}

int run_steps(const QString& photo, int runs)
{
    const QImage source = read_rgb32(photo);
    if (source.isNull()) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(photo));
        return 1;
    }
    std::printf("CPU / wall ms, median (min-max) of %d runs, and CPU x before. Before: libjpeg's encoder fed\n"
                "row by row; planes: the DCT planes alone; draft: rounding from kept planes; final: the\n"
                "rate-distortion encoder from kept planes; final + planes: the same from the picture.\n\n"
                "| picture | step | before | planes | draft | final | final + planes | final bytes x before |\n"
                "|---|---|---|---|---|---|---|---|\n",
                runs);
    const Step steps[] = {{"q75 4:2:0", 75, ChromaLayout{2, 2}}, {"q92 4:4:4", 92, ChromaLayout{1, 1}}};
    const auto at_size = [&](double megapixels) {
        const double scale = std::sqrt(megapixels * 1e6 / (double(source.width()) * source.height()));
        return source.scaled(int(source.width() * scale), int(source.height() * scale), Qt::IgnoreAspectRatio,
                             Qt::SmoothTransformation);
    };
    for (const double megapixels : {9.0, 24.0, 100.0}) {
        const QImage picture = at_size(megapixels);
        for (const Step& step : steps)
            print_step_rows(picture, step, megapixels > 50 ? std::max(3, runs / 2) : runs);
    }
    print_memory_rows(at_size(24.0));
    return 0;
}

// The qualities of each layout: around 50, 75 and 85 at 4:2:0 and 90 at 4:4:4 (the layouts the
// program picks there), close enough for the table to interpolate between them.
struct Sweep {
    const char* name;
    ChromaLayout layout;
    std::vector<int> qualities;
};

struct Encoder {
    const char* name;
    std::function<QByteArray(const QImage&, const DctPlanes&, const JpegOptions&)> encode;
};

// "420:40,45,50" as a sweep; none when it is not one.
std::optional<Sweep> sweep_of(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 2 || (parts[0] != QLatin1String("420") && parts[0] != QLatin1String("444")))
        return std::nullopt;
    Sweep sweep{parts[0] == QLatin1String("420") ? "420" : "444",
                parts[0] == QLatin1String("420") ? ChromaLayout{2, 2} : ChromaLayout{1, 1}, {}};
    for (const QString& q : parts[1].split(QLatin1Char(','))) {
        bool ok = false;
        sweep.qualities.push_back(q.toInt(&ok));
        if (!ok || sweep.qualities.back() < 1 || sweep.qualities.back() > 100)
            return std::nullopt;
    }
    return sweep;
}

// The photo shifted by 3 pixels and cut to at most crop around its centre.
QImage shifted_and_cut(const QImage& decoded, QSize crop)
{
    const QRect shifted(3, 3, decoded.width() - 3, decoded.height() - 3);
    const QSize size = shifted.size().boundedTo(crop);
    const QPoint corner = shifted.topLeft() + QPoint((shifted.width() - size.width()) / 2,
                                                     (shifted.height() - size.height()) / 2);
    return decoded.copy(QRect(corner, size));
}

int write_files(const QString& dir, double bit_price, QSize crop, std::vector<Sweep> sweeps, const QStringList& photos)
{
    if (sweeps.empty()) {
        sweeps = {{"420", ChromaLayout{2, 2}, {40, 45, 50, 55, 60, 65, 70, 75, 80, 85, 88}},
                  {"444", ChromaLayout{1, 1}, {88, 90, 92, 94, 96}}};
    }
    const Encoder encoders[] = {
        {"libjpeg", [](const QImage& p, const DctPlanes&, const JpegOptions& o) { return encode_jpeg_by_rows(p, o); }},
        {"program", [](const QImage&, const DctPlanes& k, const JpegOptions& o) { return encode_jpeg(k, o); }},
    };
    for (const QString& photo : photos) {
        const QImage picture = shifted_and_cut(read_rgb32(photo), crop);
        const QString name = QFileInfo(photo).completeBaseName();
        picture.save(QDir(dir).filePath(name + ".png"));
        for (const Sweep& sweep : sweeps) {
            JpegOptions options = options_at(sweep.qualities.front(), JpegQuantiser::rate_distortion, sweep.layout);
            options.bit_price = bit_price;
            const DctPlanes planes = make_dct_planes(picture, plane_layout_for(options));
            for (const int q : sweep.qualities) {
                options.quality = q;
                for (const Encoder& encoder : encoders) {
                    const QByteArray bytes = encoder.encode(picture, planes, options);
                    const QString file = QStringLiteral("%1.%2.%3.q%4.jpg").arg(name, sweep.name, encoder.name).arg(q);
                    QFile out(QDir(dir).filePath(file));
                    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
                        return 1;
                    std::printf("%s,%s,%s,%d,%lld,%s\n", qPrintable(name), sweep.name, encoder.name, q,
                                static_cast<long long>(bytes.size()), qPrintable(file));
                }
            }
        }
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const auto take = [&](const QString& flag, const QString& fallback) {
        const qsizetype at = args.indexOf(flag);
        if (at < 0 || at + 1 >= args.size())
            return fallback;
        const QString value = args.at(at + 1);
        args.remove(at, 2);
        return value;
    };
    const int runs = take(QStringLiteral("--runs"), QStringLiteral("7")).toInt();
    const double bit_price = take(QStringLiteral("--bit-price"), QString::number(JpegOptions{}.bit_price)).toDouble();
    const QString steps = take(QStringLiteral("--steps"), QString());
    const QString files = take(QStringLiteral("--files"), QString());
    const QStringList crop = take(QStringLiteral("--crop"), QStringLiteral("65535x65535")).split(QLatin1Char('x'));
    std::vector<Sweep> sweeps;
    bool usable = crop.size() == 2;
    for (QString sweep; usable && !(sweep = take(QStringLiteral("--sweep"), QString())).isEmpty();) {
        const std::optional<Sweep> parsed = sweep_of(sweep);
        usable = parsed.has_value();
        if (usable)
            sweeps.push_back(*parsed);
    }
    if (!steps.isEmpty())
        return run_steps(steps, std::max(1, runs));
    if (usable && !files.isEmpty() && !args.isEmpty())
        return write_files(files, bit_price, QSize(crop[0].toInt(), crop[1].toInt()), sweeps, args);
    std::fprintf(stderr, "usage: encoder_bench --steps PHOTO [--runs N]\n"
                         "       encoder_bench --files DIR [--bit-price X] [--crop WxH] [--sweep LAYOUT:Q,Q,...]... "
                         "PHOTO...\n");
    return 2;
}
