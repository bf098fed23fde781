/*
 * Measures how the program's window responds to bursts of input on one picture, and builds a table
 * of such rows across picture sizes. run_feel_table prints the header, then print_rows_at_sizes
 * writes scaled JPEGs and starts this program once per size with the row option. In that child,
 * run_feel_row times the encoding floors, resets the peak memory, opens the window and passes each
 * input sequence to drive. drive gives the inputs from one timer while a second timer watches the
 * event loop, then waits on settle_display. Only lines starting with "RESULT " pass from a child
 * into the table.
 */
#include "feel_bench.h"

#include "app/lifecycle.h"
#include "image/jpeg/dct_planes.h"
#include "image/jpeg/jpeg_codec.h"
#include "image/pixels/downscale.h"
#include "ui/main_window.h"
#include "workflow/app_state.h"
#include "workflow/loading.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QScrollBar>
#include <QSlider>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {

constexpr int input_interval_ms = 16;  // a mouse drag's moves, 60 a second

// What one input sequence yields, all in milliseconds from drive's own clock.
struct Felt {
    double longest_block;  // ms between two turns of the event loop, at most
    double settled;        // ms from the last input to the settled and painted display
    double written;        // ms from the last input until its size label and status line are written
};

using Floor = EncodingTime;

}  // namespace

EncodingTime one_encoding(const QImage& reduced, int quality)
{
    JpegOptions options;
    options.quality = quality;
    // The planes are built before either clock starts, so the floor counts only the encode from
    // kept planes.
    const DctPlanes planes = make_dct_planes(reduced, plane_layout_for(options));
    QElapsedTimer wall;
    const std::clock_t cpu = std::clock();
    wall.start();
    encode_jpeg(planes, options);
    // CPU time is converted from clock ticks: ticks × 1000 / CLOCKS_PER_SEC gives ms.
    return {double(wall.nsecsElapsed()) / 1e6, double(std::clock() - cpu) * 1000.0 / CLOCKS_PER_SEC};
}

void settle_display(AppState& state, MainWindow& window)
{
    // A repaint can start decoding again, so waiting and repainting repeat until a repaint leaves
    // nothing decoding.
    for (;;) {
        while (has_pending_work(state) || window.画板1.decoding())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        window.repaint();  // a paint may ask the canvas for a part it has not decoded yet
        if (!window.画板1.decoding())
            return;
    }
}

namespace {

// Gives the inputs one every 16 ms while a 1 ms timer notes the longest gap between its turns.
Felt drive(AppState& state, MainWindow& window, const std::vector<std::function<void()>>& inputs)
{
    QElapsedTimer clock;
    clock.start();
    double last_turn = 0, longest = 0, last_input = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    // Each tick's gap since the previous tick is the time the loop could not run the probe.
    // last_turn starts at 0, so the first gap counts from the clock's start.
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const double now = double(clock.nsecsElapsed()) / 1e6;
        longest = std::max(longest, now - last_turn);
        last_turn = now;
    });
    std::size_t next = 0;
    QTimer feeder;
    feeder.setTimerType(Qt::PreciseTimer);
    QObject::connect(&feeder, &QTimer::timeout, [&] {
        last_input = double(clock.nsecsElapsed()) / 1e6;  // the input arrives now; its handler counts
        // The guard keeps an empty list from being indexed. The stop check comes after the call,
        // so the timer halts on the tick that gives the last input.
        if (next < inputs.size())
            inputs[next++]();
        if (next == inputs.size())
            feeder.stop();
    });
    probe.start(1);
    feeder.start(input_interval_ms);
    // Runs until every input has been given and no work is pending. Written is taken at that
    // point, before the display settles.
    while (next < inputs.size() || has_pending_work(state))
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double written = double(clock.nsecsElapsed()) / 1e6 - last_input;
    settle_display(state, window);
    const double settled = double(clock.nsecsElapsed()) / 1e6 - last_input;
    // The probe stops only after settling, so gaps during settling also count toward longest.
    probe.stop();
    return {longest, settled, written};
}

// For example, 40 ms settled on a 20 ms floor reads "… / 40 (2.00x)".
QString cell(const Felt& felt, const Floor& floor)
{
    return QStringLiteral("%1 / %2 (%3x)")
        .arg(felt.longest_block, 0, 'f', 1)
        .arg(felt.settled, 0, 'f', 0)
        .arg(felt.settled / floor.wall, 0, 'f', 2);
}

}  // namespace

std::unique_ptr<MainWindow> open_shown_window(AppState& state)
{
    std::unique_ptr<MainWindow> window = open_main_window(state);
    window->show();
    // The window is only usable for painting once the platform exposes it. Events are processed in
    // slices of at most 10 ms until then.
    while (!window->windowHandle()->isExposed())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    return window;
}

void choose_ratio(MainWindow& window, int ratio)
{
    auto* combo = static_cast<QComboBox*>(window.组合框1.widget());
    // findText gives -1 when no item reads the ratio.
    const int index = combo->findText(QString::number(ratio));
    combo->setCurrentIndex(index);
    // setCurrentIndex does not emit activated, which Qt sends only on user choice, so it is
    // emitted here to reach the window's handler.
    emit combo->activated(index);
}

long peak_kilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

void reset_peak_memory()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

int run_feel_row(const QString& picture)
{
    // The floors first, at the settings the actions end on, from a decoded copy that is then
    // freed: the peak measured from then on is the program's alone.
    Floor drag_floor, step_floor, ratio_floor, prepared_floor;
    {
        const QImage decoded = QImageReader(picture).read().convertToFormat(QImage::Format_RGB32);
        drag_floor = one_encoding(decoded, 60);
        step_floor = one_encoding(decoded, 51);
        // The ratio sequence below ends with ratio 2 (i = 8) and then slider 61 (i = 9).
        ratio_floor = one_encoding(downscale(decoded, 2), 61);
        prepared_floor = one_encoding(decoded, 49);
    }
    reset_peak_memory();
    AppState state;
    create_image_object(state);
    const std::unique_ptr<MainWindow> owned_window = open_shown_window(state);
    MainWindow& window = *owned_window;
    image_dropped(state, window, picture.toStdString());
    settle_display(state, window);
    auto* quality = static_cast<QSlider*>(window.滑块条1.widget());
    auto* spinner = static_cast<QScrollBar*>(window.横向滚动条1.widget());
    auto* zoom = static_cast<QSlider*>(window.滑块条2.widget());
    // Starting at 80 makes the drag below cover 20 positions, 79 down to 60.
    quality->setSliderPosition(80);
    settle_display(state, window);

    std::vector<std::function<void()>> drag;
    for (int q = 79; q >= 60; --q)
        drag.push_back([=] { quality->setSliderPosition(q); });
    const Felt dragged = drive(state, window, drag);

    // Ten clicks on the spinner's left arrow; the last shows the quality the one before passed on.
    std::vector<std::function<void()>> steps(10, [=] { spinner->triggerAction(QAbstractSlider::SliderSingleStepSub); });
    const Felt stepped = drive(state, window, steps);

    std::vector<std::function<void()>> ratio_then_slider;
    for (int i = 0; i < 10; ++i)
        ratio_then_slider.push_back([&window, quality, i] {
            if (i % 2 == 0)
                choose_ratio(window, i % 4 == 0 ? 2 : 1);
            else
                quality->setSliderPosition(70 - i);
        });
    const Felt ratio_changed = drive(state, window, ratio_then_slider);

    std::vector<std::function<void()>> jumps;
    for (int i = 0; i < 10; ++i)
        jumps.push_back([=] { zoom->setSliderPosition(i % 2 ? 100 : 30); });
    const Felt zoomed = drive(state, window, jumps);

    // A spinner step once the idle workers have prepared what it will show: after a step before
    // it, which leaves the library holding a quality that no encoding has been made at yet.
    const auto step_down = [=] { spinner->triggerAction(QAbstractSlider::SliderSingleStepSub); };
    drive(state, window, {step_down});
    // Waits only while a pending job exists and its workers are still busy; a null pending skips
    // the wait.
    while (state.pending && !state.pending->idle())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const Felt prepared = drive(state, window, {step_down});

    // Size of the decoded picture at 4 bytes a pixel, e.g. 6000 × 4000 gives 93750 kB.
    const double picture_kb = double(state.image_width) * state.image_height * 4 / 1024;
    std::printf("RESULT | %.1f MP | %.0f / %.0f | %s | %s | %s | %.1f | %.1f / %.1f (%.2fx) | %.2f |\n",
                double(state.image_width) * state.image_height / 1e6, drag_floor.wall, drag_floor.cpu,
                qPrintable(cell(dragged, drag_floor)), qPrintable(cell(stepped, step_floor)),
                qPrintable(cell(ratio_changed, ratio_floor)), zoomed.longest_block, prepared.written, prepared.settled,
                prepared.written / prepared_floor.wall, double(peak_kilobytes()) / picture_kb);
    return 0;
}

int run_feel_table(const QString& photo, const QString& program)
{
    std::printf("Inputs every %d ms; longest block: the longest gap between two turns of the event loop (ms);\n"
                "settled: from the last input to the settled, painted display (ms, x floor). Floor: one\n"
                "encoding by the program's encoder from kept planes at the last input's settings, in the same\n"
                "process (wall / CPU ms).\n\n"
                "| picture | floor wall / CPU | slider drag, 20 positions: longest block / settled | 10 spinner steps | "
                "ratio + slider, 10 inputs | zoom jumps 100/30: longest block | prepared spinner step: size written / sharp (written x floor) | "
                "peak memory x picture |\n|---|---|---|---|---|---|---|---|\n",
                input_interval_ms);
    // Flushing puts the header out before any child writes to the forwarded error channel.
    std::fflush(stdout);
    print_rows_at_sizes(photo, program, QStringLiteral("--feel-row"));
    return 0;
}

void print_rows_at_sizes(const QString& photo, const QString& program, const QString& row_option)
{
    QTemporaryDir dir;
    const QImage source = QImageReader(photo).read().convertToFormat(QImage::Format_RGB32);
    for (const double megapixels : {9.0, 24.0, 100.0}) {
        // Scales both sides by the same factor to reach the target area. For example, a 4000 ×
        // 3000 source at 9 MP scales by √0.75 ≈ 0.866, giving 3464 × 2598.
        const double scale = std::sqrt(megapixels * 1e6 / (double(source.width()) * source.height()));
        const QString path = dir.filePath(QStringLiteral("photo-%1mp.jpg").arg(int(megapixels)));
        source.scaled(int(source.width() * scale), int(source.height() * scale), Qt::IgnoreAspectRatio,
                      Qt::SmoothTransformation)
            .save(path, "JPG", 92);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(program, {row_option, path});
        // Waits with no timeout, so a hung child holds the whole table.
        child.waitForFinished(-1);
        for (const QByteArray& line : child.readAllStandardOutput().split('\n'))
            if (line.startsWith("RESULT "))
                std::printf("%s\n", line.mid(7).constData());
        std::fflush(stdout);
    }
}
