// The entropy coding alone, on the values the rate-distortion encoder chose for a 24 MP picture
// made from a photo (scaled up smoothly):
//
//   entropy_bench PHOTO [--runs N]
//
// plain: libjpeg's own encoder fed the picture row by row (the yardstick); libjpeg: its two
// Huffman passes over the same values (jpeg_finish_compress after jpeg_write_coefficients, the
// values already in its arrays); ours: the symbols counted and the scan coded in stripes, on 1
// and 2 threads; ours, counts given: the scan alone, from the counts the quantiser made. CPU and
// wall ms, median (min-max) of N runs after a warm-up, interleaved, and wall x plain.

#include "image/jpeg/dct_planes.h"
#include "image/jpeg/forward_dct.h"
#include "image/jpeg/jpeg_codec.h"
#include "image/jpeg/jpeg_compressor.h"
#include "image/jpeg/jpeg_file.h"
#include "image/jpeg/rd_quantiser.h"
#include "threads/stripe_pool.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImageReader>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {

struct Cost {
    double wall;  // ms
    double cpu;   // ms, all threads
};

// Wall time comes from the monotonic timer's nanoseconds divided by 1e6, and CPU time from
// std::clock ticks scaled by 1000 / CLOCKS_PER_SEC. For example, 250000 ticks at a CLOCKS_PER_SEC
// of 1000000 give 250 ms.
Cost measure(const std::function<void()>& work)
{
    QElapsedTimer wall;
    wall.start();
    const std::clock_t cpu = std::clock();
    work();
    return {double(wall.nsecsElapsed()) / 1e6, double(std::clock() - cpu) * 1000.0 / CLOCKS_PER_SEC};
}

// Builds the quantiser's per-component coding from the tables that set_up_compressor left in
// cinfo. libjpeg's quantval is indexed in natural order, while steps is filled in zigzag order, so
// natural_of_zigzag maps zigzag position k to its natural index.
std::vector<ComponentCoding> coding_of(const jpeg_compress_struct& cinfo)
{
    std::vector<ComponentCoding> coding(static_cast<std::size_t>(cinfo.num_components));
    for (int c = 0; c < cinfo.num_components; ++c) {
        const JQUANT_TBL* table = cinfo.quant_tbl_ptrs[cinfo.comp_info[c].quant_tbl_no];
        for (std::size_t k = 0; k < 64; ++k)
            coding[std::size_t(c)].steps[k] = table->quantval[natural_of_zigzag[k]];
        coding[std::size_t(c)].huffman_table = cinfo.comp_info[c].ac_tbl_no;
    }
    return coding;
}

// Both blocks and copy are shaped by the same planes, so each component's storage from blocks[0]
// onward holds blocks_wide * blocks_high * 64 coefficients and is copied in one run.
QuantisedBlocks copy_of(const QuantisedBlocks& blocks, const DctPlanes& planes)
{
    QuantisedBlocks copy = quantised_blocks_like(planes);
    for (std::size_t c = 0; c < blocks.components.size(); ++c) {
        const QuantisedComponent& from = blocks.components[c];
        std::copy_n(from.blocks[0], std::size_t(from.blocks_wide) * from.blocks_high * DCTSIZE2, copy.components[c].blocks[0]);
    }
    return copy;
}

int round_up(int value, int multiple)
{
    // For example, 375 rows at a sampling of 2 become 376, and 376 stays 376.
    return (value + multiple - 1) / multiple * multiple;
}

bool set_up(JpegCompressor& compressor, QSize size, const JpegOptions& options)
{
    // A libjpeg error jumps back here through the compressor's trap, so set-up failures come back
    // as false instead of ending the process.
    if (setjmp(compressor.trap.jump) != 0)
        return false;
    set_up_compressor(compressor, size, options);
    return true;
}

// libjpeg with the values in its arrays and its header written, up to jpeg_finish_compress.
bool prepare_libjpeg(JpegCompressor& compressor, const QuantisedBlocks& blocks, QSize size, const JpegOptions& options,
                     jvirt_barray_ptr* arrays)
{
    if (setjmp(compressor.trap.jump) != 0)
        return false;
    set_up_compressor(compressor, size, options);
    jpeg_compress_struct& cinfo = compressor.info;
    const auto common = reinterpret_cast<j_common_ptr>(&cinfo);
    for (std::size_t c = 0; c < blocks.components.size(); ++c) {
        const QuantisedComponent& component = blocks.components[c];
        // The virtual arrays must span whole MCUs, so blocks_high and blocks_wide are rounded up
        // to the component's sampling factors.
        const auto rows = JDIMENSION(round_up(component.blocks_high, component.v_sampling));
        arrays[c] = cinfo.mem->request_virt_barray(common, JPOOL_IMAGE, FALSE,
                                                   JDIMENSION(round_up(component.blocks_wide, component.h_sampling)), rows, rows);
    }
    // This realises the requested arrays, and access_virt_barray may only be called after it. That
    // order is why the copy loop follows this call.
    jpeg_write_coefficients(&cinfo, arrays);
    for (std::size_t c = 0; c < blocks.components.size(); ++c) {
        const QuantisedComponent& component = blocks.components[c];
        const auto rows = JDIMENSION(round_up(component.blocks_high, component.v_sampling));
        // The whole height is taken in one writable access, but only the picture's real
        // blocks_high rows of blocks_wide blocks are copied into it.
        JBLOCKARRAY target = cinfo.mem->access_virt_barray(common, arrays[c], 0, rows, TRUE);
        for (int r = 0; r < component.blocks_high; ++r)
            std::copy_n(component.block(r, 0), std::size_t(component.blocks_wide) * DCTSIZE2, target[r][0]);
    }
    return true;
}

// Only this call falls inside the timed work for libjpeg's column; the set-up and the copying of
// values happened in prepare_libjpeg.
bool finish_libjpeg(JpegCompressor& compressor)
{
    if (setjmp(compressor.trap.jump) != 0)
        return false;
    jpeg_finish_compress(&compressor.info);
    return true;
}

struct Step {
    const char* name;
    int quality;
    ChromaLayout layout;
};

// The six columns are plain, libjpeg's two passes, ours on 1 and 2 threads, and ours with counts
// given on 1 and 2 threads. They index costs, sizes, cpu and wall alike.
constexpr int columns = 6;

void print_row(const QImage& picture, const Step& step, int runs)
{
    JpegOptions options;
    options.quality = step.quality;
    options.chroma = step.layout;
    JpegOptions plain = options;
    plain.quantiser = JpegQuantiser::rounding;
    const DctPlanes planes = make_dct_planes(picture, plane_layout_for(options));
    QByteArray unused;
    // This compressor writes into a discarded buffer and serves only for its quantisation and
    // Huffman table choices, which coding_of and write_jpeg_file read.
    JpegCompressor parameters(unused, 0, nullptr);
    if (!set_up(parameters, picture.size(), options))
        return;
    QuantisedBlocks chosen;
    HuffmanCounts counts;
    // The rate-distortion quantiser runs once, outside any timing. Its callback gives chosen the
    // planes' shape and hands back its row tables to be filled, and counts receives the symbol
    // counts that the columns marked "counts given" reuse.
    quantise_planes(planes, coding_of(parameters.info), [&](std::vector<JBLOCKARRAY>& rows) {
        chosen = quantised_blocks_like(planes);
        rows = chosen.row_tables();
        return true;
    }, JpegQuantiser::rate_distortion, options.bit_price, nullptr, {}, &counts);

    std::vector<double> cpu[columns], wall[columns];
    qsizetype sizes[columns]{};
    // Run 0 is the warm-up, so the loop runs runs + 1 times and the push below skips it.
    for (int run = 0; run <= runs; ++run) {
        QByteArray libjpeg_out;
        // A fresh libjpeg compressor is made each run because jpeg_finish_compress completes it.
        // Preparing it here keeps the set-up out of the measured time.
        JpegCompressor libjpeg(libjpeg_out, 0, nullptr);
        std::array<jvirt_barray_ptr, 3> arrays{};
        prepare_libjpeg(libjpeg, chosen, picture.size(), options, arrays.data());
        const auto ours = [&](int threads, bool counted, int i) {
            // The copy is made before measure starts, so copying is not timed, and write_jpeg_file
            // then consumes it by move.
            QuantisedBlocks copy = copy_of(chosen, planes);
            return measure([&] {
                sizes[i] = write_jpeg_file(std::move(copy), parameters.info, options, counted ? &counts : nullptr,
                                           StripePool::on_threads(threads)).size();
            });
        };
        const Cost costs[columns] = {
            measure([&] { sizes[0] = encode_jpeg_by_rows(picture, plain).size(); }),
            measure([&] { finish_libjpeg(libjpeg); sizes[1] = libjpeg_out.size(); }),
            ours(1, false, 2), ours(2, false, 3), ours(1, true, 4), ours(2, true, 5),
        };
        for (int i = 0; run > 0 && i < columns; ++i) {
            cpu[i].push_back(costs[i].cpu);
            wall[i].push_back(costs[i].wall);
        }
    }
    // The base is the median wall time of plain, at the upper middle index. With 7 runs that is
    // sorted index 3.
    std::sort(wall[0].begin(), wall[0].end());
    const double base = wall[0][wall[0].size() / 2];
    std::printf("| %.1f MP | %s |", double(picture.width()) * picture.height() / 1e6, step.name);
    for (int i = 0; i < columns; ++i) {
        std::sort(cpu[i].begin(), cpu[i].end());
        std::sort(wall[i].begin(), wall[i].end());
        const std::size_t m = cpu[i].size() / 2;
        std::printf(" %.0f (%.0f-%.0f) / %.0f (%.0f-%.0f) = %.2fx |", cpu[i][m], cpu[i].front(), cpu[i].back(), wall[i][m],
                    wall[i].front(), wall[i].back(), wall[i][m] / base);
    }
    // Plain is left out of this check because it rounds its own values, whereas columns 1 to 5 all
    // code the same chosen values.
    std::printf(" %s |\n", sizes[1] == sizes[2] && sizes[2] == sizes[3] && sizes[3] == sizes[4] && sizes[4] == sizes[5]
                               ? "yes" : "NO");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const qsizetype at = args.indexOf(QStringLiteral("--runs"));
    // A missing or non-numeric value gives toInt 0, which is raised to 1.
    const int runs = at >= 0 && at + 1 < args.size() ? std::max(1, args.at(at + 1).toInt()) : 7;
    if (at >= 0)
        args.remove(at, std::min<qsizetype>(2, args.size() - at));
    QImageReader reader(args.value(0));
    reader.setAllocationLimit(0);
    const QImage source = reader.read().convertToFormat(QImage::Format_RGB32);
    // When there are no arguments, value(0) is empty and the read fails. This one check covers
    // both that case and extra arguments.
    if (args.size() != 1 || source.isNull()) {
        std::fprintf(stderr, "usage: entropy_bench PHOTO [--runs N]\n");
        return 2;
    }
    // The scale brings the area to about 24 MP. For example, 4000 x 3000 (12 MP) gives a scale of
    // about 1.414 and becomes 5656 x 4242 after truncation.
    const double scale = std::sqrt(24e6 / (double(source.width()) * source.height()));
    const QImage picture = source.scaled(int(source.width() * scale), int(source.height() * scale),
                                         Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    std::printf("CPU / wall ms, median (min-max) of %d runs, = wall x plain. Same sizes: libjpeg's and ours.\n\n"
                "| picture | step | plain | libjpeg's 2 passes | ours, 1 thread | ours, 2 threads | "
                "ours, counts given, 1 thread | ours, counts given, 2 threads | same size |\n"
                "|---|---|---|---|---|---|---|---|---|\n",
                runs);
    const Step steps[] = {{"q75 4:2:0", 75, ChromaLayout{2, 2}}, {"q92 4:4:4", 92, ChromaLayout{1, 1}}};
    for (const Step& step : steps)
        print_row(picture, step, runs);
    return 0;
}
