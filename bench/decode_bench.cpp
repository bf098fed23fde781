// The loader's decoding of a 12 MP HEIC and AVIF against the formats' own command-line decoders,
// measured in the same run: heif-convert (libheif, as the loader uses it) for both, and avifdec
// (libavif) for the AVIF, each writing raw Y4M so that no encoder of its own is timed. The
// pictures are made first from the tests' photo-like picture with heif-enc and avifenc. Each
// decoder runs once to warm up, then --runs times in turn with the others; the table gives the
// median and the range of wall and processor time, and the loader's medians as a ratio to each
// decoder's. Processor time of the decoders is read from /proc (Linux); elsewhere it is left out.
//
//   decode_bench [--runs N] [--megapixels M]

#include "image/picture_loader.h"
#include "picture_fixtures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <optional>
#include <vector>

namespace {

struct Sample {
    double wall_ms;
    std::optional<double> cpu_ms;
};

// The processor time of this process's waited-for children so far, from /proc/self/stat (in
// the kernel's fixed 100 ticks a second); nothing where there is no /proc.
std::optional<double> children_cpu_ms()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = stat.readAll();
    // The fields after the command name (which may hold spaces) start past its closing bracket;
    // cutime and cstime are the 16th and 17th fields of the whole line.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 15)
        return std::nullopt;
    return (fields[13].toDouble() + fields[14].toDouble()) * 10.0;
}

Sample time_loader(const QString& file)
{
    QElapsedTimer wall;
    wall.start();
    const std::clock_t cpu = std::clock();
    const std::optional<DecodedPicture> decoded = decode_picture_file(file);
    const Sample sample{double(wall.nsecsElapsed()) / 1e6, double(std::clock() - cpu) * 1000.0 / CLOCKS_PER_SEC};
    if (!decoded)
        std::fprintf(stderr, "the loader refused %s\n", qPrintable(file));
    return sample;
}

Sample time_program(const QString& program, const QStringList& arguments)
{
    const std::optional<double> cpu_before = children_cpu_ms();
    QElapsedTimer wall;
    wall.start();
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(600000) || process.exitCode() != 0)
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), process.readAllStandardError().constData());
    const double wall_ms = double(wall.nsecsElapsed()) / 1e6;
    const std::optional<double> cpu_after = children_cpu_ms();
    if (!cpu_before || !cpu_after)
        return {wall_ms, std::nullopt};
    return {wall_ms, *cpu_after - *cpu_before};
}

struct Decoder {
    QString name;
    std::function<Sample()> run;
    std::vector<Sample> samples;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Summary {
    double median;
    double low;
    double high;
};

std::optional<Summary> summary(const std::vector<Sample>& samples, bool cpu)
{
    std::vector<double> values;
    for (const Sample& s : samples) {
        if (cpu && !s.cpu_ms)
            return std::nullopt;
        values.push_back(cpu ? *s.cpu_ms : s.wall_ms);
    }
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    return Summary{median(values), *low, *high};
}

QString shown(const std::optional<Summary>& s)
{
    return s ? QStringLiteral("%1 (%2-%3)").arg(s->median, 0, 'f', 0).arg(s->low, 0, 'f', 0).arg(s->high, 0, 'f', 0)
             : QStringLiteral("n/a");
}

QString ratio(const std::optional<Summary>& ours, const std::optional<Summary>& theirs)
{
    return ours && theirs && theirs->median > 0 ? QStringLiteral("%1x").arg(ours->median / theirs->median, 0, 'f', 2)
                                                : QStringLiteral("n/a");
}

bool encode(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    const bool ok = process.waitForFinished(1800000) && process.exitCode() == 0;
    if (!ok)
        std::fprintf(stderr, "%s failed: %s%s\n", qPrintable(program), process.readAllStandardError().constData(),
                     qPrintable(process.errorString()));
    return ok;
}

void measure(const QString& title, std::vector<Decoder>& decoders, int runs)
{
    for (Decoder& d : decoders)
        d.run();  // warm-up: the file in the page cache, the libraries loaded
    for (int run = 0; run < runs; ++run) {
        for (Decoder& d : decoders)
            d.samples.push_back(d.run());
    }
    const Decoder& loader = decoders.front();
    std::printf("\n%s\n\n| decoder | wall ms: median (range) | CPU ms: median (range) | loader / it: wall, CPU |\n"
                "|---|---|---|---|\n",
                qPrintable(title));
    for (const Decoder& d : decoders) {
        std::printf("| %s | %s | %s | %s, %s |\n", qPrintable(d.name), qPrintable(shown(summary(d.samples, false))),
                    qPrintable(shown(summary(d.samples, true))),
                    qPrintable(ratio(summary(loader.samples, false), summary(d.samples, false))),
                    qPrintable(ratio(summary(loader.samples, true), summary(d.samples, true))));
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList args = application.arguments();
    const auto option = [&](const char* name, int fallback) {
        const qsizetype at = args.indexOf(QString::fromLatin1(name));
        return at >= 0 && at + 1 < args.size() ? args[at + 1].toInt() : fallback;
    };
    const int runs = std::max(1, option("--runs", 7));
    const double megapixels = std::max(1, option("--megapixels", 12));
    const int width = int(std::lround(std::sqrt(megapixels * 1e6 * 4 / 3)));
    const int height = width * 3 / 4;
    QTemporaryDir dir;
    const QString png = dir.filePath("photo.png");
    const QString heic = dir.filePath("photo.heic");
    const QString avif = dir.filePath("photo.avif");
    const QString y4m = dir.filePath("out.y4m");
    std::printf("Making a %d x %d photo-like picture as HEIC (heif-enc -q 80) and AVIF (avifenc -s 8)...\n", width, height);
    std::fflush(stdout);
    if (!photo_like(width, height).save(png, "png") || !encode("heif-enc", {"-q", "80", png, "-o", heic})
        || !encode("avifenc", {"-s", "8", "-j", "2", png, avif}))
        return 1;
    std::vector<Decoder> heic_decoders{
        {"loader", [&] { return time_loader(heic); }, {}},
        {"heif-convert to Y4M", [&] { return time_program("heif-convert", {heic, y4m}); }, {}},
    };
    measure(QStringLiteral("HEIC, %1 x %2, %3 runs").arg(width).arg(height).arg(runs), heic_decoders, runs);
    std::vector<Decoder> avif_decoders{
        {"loader", [&] { return time_loader(avif); }, {}},
        {"heif-convert to Y4M", [&] { return time_program("heif-convert", {avif, y4m}); }, {}},
        {"avifdec to Y4M", [&] { return time_program("avifdec", {avif, y4m}); }, {}},
    };
    measure(QStringLiteral("AVIF, %1 x %2, %3 runs").arg(width).arg(height).arg(runs), avif_decoders, runs);
    return 0;
}
