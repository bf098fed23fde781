#include "drag_bench.h"

#include "feel_bench.h"
#include "ui/main_window.h"
#include "workflow/app_state.h"
#include "workflow/loading.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImageReader>
#include <QSlider>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

constexpr int drag_ms = 2000;
constexpr int repeats = 3;

struct Drag {
    const char* name;
    int every_ms;  // one slider move this often
    int step;      // quality steps a move goes
};
constexpr Drag drags[] = {{"hand's pace", 50, 1}, {"slow", 150, 3}};

// One plain libjpeg-turbo encoding at the drag's qualities, wall and CPU; the median of three,
// measured before the window exists.
EncodingTime one_encoding_of(const QImage& picture)
{
    std::vector<EncodingTime> runs;
    for (int quality : {75, 70, 65})
        runs.push_back(one_encoding(picture, quality));
    std::sort(runs.begin(), runs.end(), [](const EncodingTime& a, const EncodingTime& b) { return a.wall < b.wall; });
    return runs[1];
}

struct Felt {
    int shown{0};             // new sizes written from the press to the release
    double first{0};          // ms from the press to the first new size (after the release if none came before)
    double longest_gap{0};    // ms, the longest time without a new size from the press to the release
    double longest_block{0};  // ms between two turns of the event loop, at most
    double settled{0};        // ms from the release to the settled, painted display
};

// Moves the slider as a hand does, one move every drag.every_ms for two seconds, from the press
// (the first move, the handle taken) to the release (the last, the handle let go), and notes when a new size is written: an encoding
// other than the one shown before (the first refresh of a move may show again what the last showed).
Felt drag_slider(AppState& state, MainWindow& window, const Drag& drag)
{
    auto* slider = static_cast<QSlider*>(window.滑块条1.widget());
    const int moves = drag_ms / drag.every_ms + 1;
    QElapsedTimer clock;
    clock.start();
    const auto now = [&] { return double(clock.nsecsElapsed()) / 1e6; };
    Felt felt;
    double last_turn = 0, press = 0, release = 0;
    std::vector<double> new_sizes;
    QByteArray shown_bytes = state.preview_bytes;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const double t = now();
        felt.longest_block = std::max(felt.longest_block, t - last_turn);
        last_turn = t;
        if (state.preview_bytes != shown_bytes) {
            shown_bytes = state.preview_bytes;
            new_sizes.push_back(t);
        }
    });
    int next = 0;
    QTimer hand;
    hand.setTimerType(Qt::PreciseTimer);
    QObject::connect(&hand, &QTimer::timeout, [&] {
        release = now();
        if (next == 0) {
            press = release;
            slider->setSliderDown(true);
        }
        slider->setSliderPosition(89 - next * drag.step);
        if (++next == moves) {
            hand.stop();
            slider->setSliderDown(false);
        }
    });
    probe.start(1);
    hand.start(drag.every_ms);
    while (next < moves)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    settle_display(state, window);
    felt.settled = now() - release;
    probe.stop();
    double last_new = press;
    for (const double t : new_sizes) {
        if (t > release)
            break;
        ++felt.shown;
        felt.longest_gap = std::max(felt.longest_gap, t - last_new);
        last_new = t;
    }
    felt.longest_gap = std::max(felt.longest_gap, release - last_new);
    felt.first = new_sizes.empty() ? felt.settled + release - press : new_sizes.front() - press;
    return felt;
}

void wait_idle(AppState& state)
{
    while (state.pending && !state.pending->idle())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

double median_of(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// "median (least-most)", in ms and as a multiple of one encoding.
QString spread(const std::vector<double>& values, double encoding)
{
    const auto [least, most] = std::minmax_element(values.begin(), values.end());
    return QStringLiteral("%1 (%2-%3) = %4x")
        .arg(median_of(values), 0, 'f', 0)
        .arg(*least, 0, 'f', 0)
        .arg(*most, 0, 'f', 0)
        .arg(median_of(values) / encoding, 0, 'f', 2);
}

}  // namespace

int run_drag_row(const QString& picture)
{
    EncodingTime encoding;
    {
        QImageReader reader(picture);
        const QImage decoded = reader.read().convertToFormat(QImage::Format_RGB32);
        encoding = one_encoding_of(decoded);
    }
    // The peak from here on is the program's alone, without the decoded copy measured above.
    reset_peak_memory();
    AppState state;
    create_image_object(state);
    const std::unique_ptr<MainWindow> owned_window = open_shown_window(state);
    MainWindow& window = *owned_window;
    image_dropped(state, window, picture.toStdString());
    settle_display(state, window);
    for (const Drag& drag : drags) {
        std::vector<double> shown, first, gap, block, settled;
        for (int run = 0; run < repeats; ++run) {
            static_cast<QSlider*>(window.滑块条1.widget())->setSliderPosition(90);
            settle_display(state, window);
            wait_idle(state);
            const Felt felt = drag_slider(state, window, drag);
            shown.push_back(felt.shown);
            first.push_back(felt.first);
            gap.push_back(felt.longest_gap);
            block.push_back(felt.longest_block);
            settled.push_back(felt.settled);
        }
        const auto [fewest, most] = std::minmax_element(shown.begin(), shown.end());
        const double picture_kb = double(state.image_width) * state.image_height * 4 / 1024;
        std::printf("RESULT | %.1f MP | %.0f / %.0f | %s, every %d ms | %.0f (%.0f-%.0f) | %s | %s | %.1f | %s | %.2f |\n",
                    double(state.image_width) * state.image_height / 1e6, encoding.wall, encoding.cpu, drag.name,
                    drag.every_ms, median_of(shown), *fewest, *most, qPrintable(spread(first, encoding.wall)),
                    qPrintable(spread(gap, encoding.wall)), median_of(block), qPrintable(spread(settled, encoding.wall)),
                    double(peak_kilobytes()) / picture_kb);
        std::fflush(stdout);
    }
    return 0;
}

int run_drag_table(const QString& photo, const QString& program)
{
    std::printf("A 2-second slider drag, from quality 89 down; %d drags of each kind. One encoding: plain\n"
                "libjpeg-turbo (one thread, its SIMD, optimised Huffman tables) at quality 70, in the same\n"
                "process (wall / CPU ms). Times in ms,\n"
                "median (least-most) = median x one encoding's wall time.\n\n"
                "| picture | one encoding wall / CPU | drag | new sizes shown | press -> first | longest without a new size | "
                "longest block | release -> settled | peak memory x picture |\n|---|---|---|---|---|---|---|---|---|\n",
                repeats);
    std::fflush(stdout);
    print_rows_at_sizes(photo, program, QStringLiteral("--drag-row"));
    return 0;
}
