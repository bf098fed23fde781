// The display follows the hand: while inputs keep coming the window still shows new sizes, each
// one the encoding of the input whose writes carry it; what a burst of inputs passes over is never
// encoded; a superseded encoding is stopped when the display is fresh and finished when it is not.
// The queue's work is watched through an encoder that is slowed down and writes down what it did.
// The rules themselves are tables in queue_rules_test, on a clock moved by hand; these show them
// end to end, on the window and the wall clock.

#include "names/file_names.h"
#include "picture_fixtures.h"
#include "window_fixture.h"
#include "workflow/loading.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QSlider>
#include <QThread>
#include <QtTest>

#include <map>
#include <memory>
#include <mutex>

namespace {

// Encodes as the library does, after waiting `ms` (ending early when stopped), and notes each
// quality it was asked for and whether that encoding was finished.
class SlowEncoder {
public:
    explicit SlowEncoder(int ms) : ms_(ms) {}

    PendingWork::Encoder encoder()
    {
        return [this](const PictureSnapshot& snapshot, const std::atomic<bool>& stop, const RunStripes& run) {
            QElapsedTimer waited;
            waited.start();
            while (waited.elapsed() < ms_ && !stop.load())
                QThread::msleep(2);
            QByteArray bytes = stop.load() ? QByteArray() : ImageLibrary::encode(snapshot, &stop, run);
            const std::lock_guard lock(mutex_);
            (bytes.isEmpty() ? stopped_ : finished_).push_back(snapshot.quality);
            return bytes;
        };
    }
    QList<int> finished() const
    {
        const std::lock_guard lock(mutex_);
        return finished_;
    }
    QList<int> stopped() const
    {
        const std::lock_guard lock(mutex_);
        return stopped_;
    }

private:
    int ms_;
    mutable std::mutex mutex_;
    QList<int> finished_;
    QList<int> stopped_;
};

// Every encoding the picture may show, by its bytes: ratio 1, qualities 1 to 100.
std::map<QByteArray, int> qualities_by_bytes(const QString& path)
{
    ImageObject image;
    ImageLibrary::load_file(image, path.toStdString(), ImageFormat::Unknown);
    std::map<QByteArray, int> qualities;
    for (int quality = 1; quality <= 100; ++quality) {
        ImageLibrary::set_quality(image, static_cast<std::uint8_t>(quality));
        qualities[ImageLibrary::encode(ImageLibrary::snapshot(image))] = quality;
    }
    return qualities;
}

// The program with a picture loaded, settled at a quality, and a slowed encoder from then on.
struct Slowed {
    SlowEncoder slow;  // first, so that it outlives the program's workers
    Program p;
    QSlider* slider;

    Slowed(const QString& path, int ms, int quality) : slow(ms)
    {
        image_dropped(p.state, p.now(), path.toStdString());
        slider = static_cast<QSlider*>(p.now().滑块条1.widget());
        slider->setSliderPosition(quality);
        p.state.pending->set_encoder(slow.encoder());
        // One slowed encoding first, so that the queue knows how long one takes.
        slider->setSliderPosition(quality + 1);
        slider->setSliderPosition(quality);
        p.w();
        while (!p.state.pending->idle())
            handle_events();
    }
};

// The size label's text for a fresh encoding of the file at a quality, ratio 1.
std::string size_at(const QString& path, int quality)
{
    ImageObject image;
    ImageLibrary::load_file(image, path.toStdString(), ImageFormat::Unknown);
    ImageLibrary::set_quality(image, static_cast<std::uint8_t>(quality));
    return size_text(ImageLibrary::encode(ImageLibrary::snapshot(image)).size());
}

// A new size on the window: the preview's bytes changed. Noted with the size label and the status
// line as they read at that moment, so that a test can check that they belong to those bytes.
struct Shown {
    double at;
    QByteArray bytes;
    std::string size_label;
    std::string status;
};

// Runs the event loop for ms, calling input every `every` ms, and notes each new size.
QList<Shown> watch(Program& p, int ms, int every, const std::function<void(int)>& input)
{
    QList<Shown> shown;
    const QByteArray before = p.state.preview_bytes;
    QElapsedTimer clock;
    clock.start();
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (p.state.preview_bytes != (shown.isEmpty() ? before : shown.last().bytes))
            shown.append({double(clock.elapsed()), p.state.preview_bytes, p.now().标签5.caption(),
                          p.now().状态.caption()});
    });
    int next = 0;
    QTimer hand;
    QObject::connect(&hand, &QTimer::timeout, [&] { input(next++); });
    probe.start(1);
    if (every > 0)
        hand.start(every);
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    return shown;
}

}  // namespace

class LiveDisplayTest : public QObject {
    Q_OBJECT

private slots:
    void steady_input_still_shows_each_inputs_own_encoding();
    void burst_never_encodes_what_it_passes_over();
    void superseded_encoding_is_stopped_when_the_display_is_fresh();
    void superseded_big_encoding_is_stopped_and_not_kept();
    void stale_display_shows_the_running_encoding();
    void ratio_change_prepares_its_encoding();
    void two_encodings_run_at_once_where_their_memory_fits_data();
    void two_encodings_run_at_once_where_their_memory_fits();

private:
    QTemporaryDir dir_;
};

// A slider dragged down one position every 25 ms for 3 s, with each encoding taking 200 ms: a new
// size at least every two encodings' time, and each shown size is the encoding at a quality the
// slider was moved to, written with its own size label and status line, in the order of the moves.
void LiveDisplayTest::steady_input_still_shows_each_inputs_own_encoding()
{
    constexpr int encoding_ms = 200;
    const QString path = write_picture(QDir(dir_.path()), "steady.png", photo_like(160, 120), "PNG");
    const std::map<QByteArray, int> qualities = qualities_by_bytes(path);
    Slowed s(path, encoding_ms, 95);
    const QList<Shown> shown = watch(s.p, 3000, 25, [&](int i) { s.slider->setSliderPosition(std::max(1, 94 - i / 2)); });

    QVERIFY2(shown.size() >= 5, qPrintable(QStringLiteral("%1 new sizes in 3 s").arg(shown.size())));
    double last = 0;
    int last_quality = 100;
    for (const Shown& new_size : shown) {
        QVERIFY2(new_size.at - last <= 2 * encoding_ms + 100,
                 qPrintable(QStringLiteral("nothing new from %1 to %2 ms").arg(last).arg(new_size.at)));
        last = new_size.at;
        QVERIFY2(qualities.count(new_size.bytes) == 1, "the preview is no encoding of the picture at ratio 1");
        const int quality = qualities.at(new_size.bytes);
        QVERIFY2(quality <= last_quality && quality <= 94, qPrintable(QStringLiteral("quality %1 shown after %2")
                                                                           .arg(quality).arg(last_quality)));
        last_quality = quality;
        QCOMPARE(new_size.size_label, size_text(new_size.bytes.size()));
        QCOMPARE(new_size.status, resolution_segment(160, 120) + size_segment(new_size.size_label));
    }
    s.p.w();
    QCOMPARE(qualities.at(s.p.state.preview_bytes), s.slider->value());
}

// Ten spinner steps at once: the display settles on the last one's encoding, and the qualities the
// burst passed over were never encoded to their end.
void LiveDisplayTest::burst_never_encodes_what_it_passes_over()
{
    const QString path = write_picture(QDir(dir_.path()), "burst.png", photo_like(160, 120), "PNG");
    Slowed s(path, 200, 70);
    const QList<int> before = s.slow.finished();
    auto* spinner = static_cast<QScrollBar*>(s.p.now().横向滚动条1.widget());
    for (int step = 0; step < 10; ++step)
        spinner->triggerAction(QAbstractSlider::SliderSingleStepSub);  // shows 70 .. 61, holds 60
    QCOMPARE(s.p.w().标签5.caption(), size_at(path, 61));
    for (int quality : s.slow.finished().mid(before.size()))
        QVERIFY2(quality <= 61, qPrintable(QStringLiteral("quality %1 was encoded").arg(quality)));
    QVERIFY2(s.slow.finished().mid(before.size()).contains(61), "the last step's encoding was not made");
}

// Two moves at once, while the display shows the last input: the first move's encoding is
// stopped on the spot and never shown or kept.
void LiveDisplayTest::superseded_encoding_is_stopped_when_the_display_is_fresh()
{
    const QString path = write_picture(QDir(dir_.path()), "fresh.png", photo_like(160, 120), "PNG");
    const std::map<QByteArray, int> qualities = qualities_by_bytes(path);
    // An encoding that has run 20 ms is finished and shown, so the two moves must come within
    // that: on a busy machine the test may be paused between them, and then tries again.
    std::unique_ptr<Slowed> made;
    for (int attempt = 0; attempt < 5 && !made; ++attempt) {
        made = std::make_unique<Slowed>(path, 200, 80);
        QElapsedTimer between;
        between.start();
        made->slider->setSliderPosition(50);
        made->slider->setSliderPosition(40);
        if (between.elapsed() >= 10)
            made.reset();
    }
    if (!made)
        QSKIP("the machine paused the test between the two moves in every attempt");
    Slowed& s = *made;
    const QList<Shown> shown = watch(s.p, 600, 0, [](int) {});
    s.p.w();
    for (const Shown& new_size : shown)
        QVERIFY2(qualities.at(new_size.bytes) != 50, "the superseded encoding was shown");
    QVERIFY2(s.slow.stopped().contains(50) && !s.slow.finished().contains(50), "the superseded encoding ran on");
    QCOMPARE(qualities.at(s.p.state.preview_bytes), 40);
    QVERIFY(!ImageLibrary::kept_encoding({ImageLibrary::snapshot(*s.p.state.image).picture, 1, 50}));
}

// The same with the library's own encoder on a big picture: it gets the stop flag through the
// queue, ends early and keeps nothing.
void LiveDisplayTest::superseded_big_encoding_is_stopped_and_not_kept()
{
    const QString path = write_picture(QDir(dir_.path()), "big.bmp", photo_like(4000, 3000), "BMP");
    Program p;
    image_dropped(p.state, p.w(), path.toStdString());
    p.w();
    while (!p.state.pending->idle())
        handle_events();
    auto* slider = static_cast<QSlider*>(p.now().滑块条1.widget());
    slider->setSliderPosition(37);
    slider->setSliderPosition(38);
    p.w();
    while (!p.state.pending->idle())
        handle_events();
    const auto picture = ImageLibrary::snapshot(*p.state.image).picture;
    QVERIFY2(!ImageLibrary::kept_encoding({picture, 1, 37}), "the superseded encoding at 37 was made to its end");
    QVERIFY(ImageLibrary::kept_encoding({picture, 1, 38}));
}

// A move, then another once the display has waited a while for the first: the first move's
// encoding is finished and shown, then the second's.
void LiveDisplayTest::stale_display_shows_the_running_encoding()
{
    const QString path = write_picture(QDir(dir_.path()), "stale.png", photo_like(160, 120), "PNG");
    const std::map<QByteArray, int> qualities = qualities_by_bytes(path);
    Slowed s(path, 300, 80);
    s.slider->setSliderPosition(50);
    const QList<Shown> waiting = watch(s.p, 150, 0, [](int) {});
    QVERIFY2(waiting.isEmpty(), "the encoding was shown before the second move; slow it down further");
    s.slider->setSliderPosition(40);
    QList<int> seen;
    for (const Shown& new_size : watch(s.p, 1000, 0, [](int) {}))
        seen.append(qualities.at(new_size.bytes));
    QCOMPARE(seen, QList<int>({50, 40}));
    QVERIFY(!s.slow.stopped().contains(50));
}

// A new ratio alone asks for nothing to be shown, but the idle workers make what the next refresh
// will show: the picture reduced and encoded at the ratio and the quality held.
void LiveDisplayTest::ratio_change_prepares_its_encoding()
{
    const QString path = write_picture(QDir(dir_.path()), "ratio.png", photo_like(300, 200), "PNG");
    Program p;
    image_dropped(p.state, p.w(), path.toStdString());
    auto* combo = static_cast<QComboBox*>(p.now().组合框1.widget());
    combo->setCurrentIndex(combo->findText("4"));
    emit combo->activated(combo->currentIndex());
    while (!p.state.pending->idle())
        handle_events();
    QVERIFY2(ImageLibrary::kept_encoding(ImageLibrary::snapshot(*p.state.image)),
             "nothing was made for the new ratio");
}

void LiveDisplayTest::two_encodings_run_at_once_where_their_memory_fits_data()
{
    QTest::addColumn<int>("first_quality");
    QTest::addColumn<int>("second_quality");
    QTest::addColumn<int>("ratio");
    QTest::addColumn<bool>("together");
    QTest::newRow("4:2:0 beside 4:2:0") << 50 << 60 << 1 << true;
    QTest::newRow("4:4:4 beside 4:2:0") << 97 << 60 << 1 << false;
    QTest::newRow("4:4:4 beside 4:4:4") << 97 << 98 << 1 << false;
    QTest::newRow("4:4:4 beside 4:4:4 at ratio 2") << 97 << 98 << 2 << true;
}

// On a 24 MP picture two 4:2:0 encodings fit the memory for encoders, 4:4:4 ones run alone.
void LiveDisplayTest::two_encodings_run_at_once_where_their_memory_fits()
{
    QFETCH(int, first_quality);
    QFETCH(int, second_quality);
    QFETCH(int, ratio);
    QFETCH(bool, together);
    QImage wide(6000, 4000, QImage::Format_RGB32);
    wide.fill(Qt::gray);
    static const QString path = write_picture(QDir(dir_.path()), "wide.bmp", wide, "BMP");
    static ImageObject image;
    if (!image.handle())
        ImageLibrary::load_file(image, path.toStdString(), ImageFormat::Bmp);
    const auto picture = ImageLibrary::snapshot(image).picture;
    QCOMPARE(ImageLibrary::encodings_fit_together({picture, ratio, first_quality}, {picture, ratio, second_quality}),
             together);
}

QTEST_MAIN(LiveDisplayTest)
#include "live_display_test.moc"
