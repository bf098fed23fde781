// The window stays live while pictures are encoded: many quick inputs settle to what the same
// inputs give with every encoding made at once, the event loop runs while a big encoding does,
// a stopped encoding is never kept or shown, and closing mid-encoding ends cleanly.

#include "names/file_names.h"
#include "picture_fixtures.h"
#include "window_fixture.h"
#include "workflow/loading.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSlider>
#include <QtTest>

namespace {

enum class Input { Slider, Typing, Spinner, Ratio, Zoom, Save, Count };

// Everything a user sees or the program holds once the work is done.
struct Settled {
    QStringList texts;
    QList<int> numbers;
    QByteArray preview;
    QImage canvas;
    QByteArray file;

    static Settled of(Program& p, const QString& path)
    {
        MainWindow& w = p.w();
        Settled s;
        for (const std::string& text : {w.标签5.caption(), w.状态.caption(), w.编辑框2.text(), w.组合框1.text(),
                                        w.标签6.caption()})
            s.texts.append(QString::fromStdString(text));
        s.numbers = {w.滑块条1.position(), w.横向滚动条1.position(), w.滑块条2.position(), w.画板1.width(),
                     w.画板1.height(), ImageLibrary::quality(*p.state.image),
                     ImageLibrary::compression_ratio(*p.state.image), int(p.state.image->encode_calls())};
        s.preview = p.state.preview_bytes;
        s.canvas = p.shown(w.画板1.widget());
        s.file = read_bytes(path);
        return s;
    }
};

// Drives one input as a user would, on the window as it is now.
void apply(Program& p, Input input, int value)
{
    MainWindow& w = p.now();
    switch (input) {
    case Input::Slider:
        static_cast<QSlider*>(w.滑块条1.widget())->setSliderPosition(value % 100 + 1);
        break;
    case Input::Typing: {
        auto* edit = static_cast<QLineEdit*>(w.编辑框2.widget());
        edit->selectAll();
        QTest::keyClicks(edit, QByteArray::number(value % 100 + 1).constData());
        break;
    }
    case Input::Spinner:
        static_cast<QScrollBar*>(w.横向滚动条1.widget())
            ->triggerAction(value % 2 ? QAbstractSlider::SliderSingleStepAdd : QAbstractSlider::SliderSingleStepSub);
        break;
    case Input::Ratio: {
        auto* combo = static_cast<QComboBox*>(w.组合框1.widget());
        combo->setCurrentIndex(value % combo->count());
        emit combo->activated(combo->currentIndex());
        break;
    }
    case Input::Zoom:
        static_cast<QSlider*>(w.滑块条2.widget())->setSliderPosition(value % 91 + 10);
        break;
    case Input::Save:
        QTest::mouseClick(w.按钮2.widget(), Qt::LeftButton);
        break;
    case Input::Count:
        break;
    }
}

// The size label's text for a fresh encoding of the file at a quality, ratio 1.
struct SizeAt {
    QString path;
    std::string at(int quality) const
    {
        ImageObject image;
        ImageLibrary::load_file(image, path.toStdString(), ImageFormat::Png);
        ImageLibrary::set_quality(image, static_cast<std::uint8_t>(quality));
        QByteArray bytes;
        ImageLibrary::encode(image, bytes, ImageFormat::Jpeg);
        return size_text(bytes.size());
    }
};

QString big_picture(const QDir& dir)
{
    return write_picture(dir, "big.bmp", photo_like(2000, 1500), "BMP");
}

}  // namespace

Q_DECLARE_METATYPE(Input)

class ResponsiveWindowTest : public QObject {
    Q_OBJECT

private slots:
    void quick_inputs_settle_as_inline_ones_data();
    void quick_inputs_settle_as_inline_ones();
    void event_loop_runs_while_a_big_encoding_does();
    void idle_core_prepares_the_next_steps_data();
    void idle_core_prepares_the_next_steps();
    void stopped_encoding_is_neither_kept_nor_shown();
    void closing_mid_encoding_ends_cleanly_and_keeps_the_save();

private:
    QTemporaryDir dir_;
};

void ResponsiveWindowTest::quick_inputs_settle_as_inline_ones_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("inputs");
    QTest::addColumn<int>("events_every");  // let results in after this many inputs; 0: never
    QTest::addColumn<Input>("last");  // a zoom or a save reads the size label the refreshes leave
    QTest::newRow("burst, then a zoom") << 1u << 40 << 0 << Input::Zoom;
    QTest::newRow("results now and then, then a save") << 2u << 60 << 3 << Input::Save;
    QTest::newRow("results after each, then a slider move") << 3u << 30 << 1 << Input::Slider;
}

// The same inputs twice from the same load: once as fast as a user could give them, once waiting
// for each to settle, which is what making every encoding at once gives.
void ResponsiveWindowTest::quick_inputs_settle_as_inline_ones()
{
    QFETCH(quint32, seed);
    QFETCH(int, inputs);
    QFETCH(int, events_every);
    QFETCH(Input, last);
    const QDir dir(dir_.path());
    const QImage source = photo_like(480, 320);
    QList<std::pair<Input, int>> script;
    QRandomGenerator random(seed);
    for (int i = 0; i < inputs; ++i)
        script.append({Input(random.bounded(int(Input::Count))), int(random.bounded(1000))});
    script.append({Input::Slider, 500});
    script.append({last, 77});

    const auto run = [&](bool quick) {
        const QString path = write_picture(dir, "quick.png", source, "PNG");
        Program p;
        image_dropped(p.state, p.now(), path.toStdString());
        for (int i = 0; i < script.size(); ++i) {
            apply(p, script[i].first, script[i].second);
            if (!quick)
                settle(p.state);
            else if (events_every > 0 && i % events_every == 0)
                QCoreApplication::processEvents();
        }
        return Settled::of(p, path);
    };
    const Settled quick = run(true);
    const Settled inline_ = run(false);
    QCOMPARE(quick.texts, inline_.texts);
    QCOMPARE(quick.numbers, inline_.numbers);
    QVERIFY2(quick.preview == inline_.preview, "the preview bytes differ");
    QVERIFY2(quick.canvas == inline_.canvas, "the canvas shows something else");
    QVERIFY2(quick.file == inline_.file, "the saved file differs");
}

void ResponsiveWindowTest::event_loop_runs_while_a_big_encoding_does()
{
    const QString path = big_picture(QDir(dir_.path()));
    Program p;
    image_dropped(p.state, p.w(), path.toStdString());
    int ticks_while_encoding = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ticks_while_encoding += has_pending_work(p.state) ? 1 : 0; });
    timer.start(1);
    // Quality 100 is kept from the load, so the slider's second refresh is a new encoding.
    static_cast<QSlider*>(p.now().滑块条1.widget())->setSliderPosition(37);
    QVERIFY2(has_pending_work(p.state), "the slider's handler made the encoding itself");
    settle(p.state);
    QVERIFY2(ticks_while_encoding >= 2, qPrintable(QStringLiteral("the timer fired %1 times").arg(ticks_while_encoding)));
    QCOMPARE(p.w().标签5.caption(), size_text(p.state.preview_bytes.size()));
}

void ResponsiveWindowTest::idle_core_prepares_the_next_steps_data()
{
    QTest::addColumn<bool>("spinner");  // else the slider, one position further the same way
    QTest::newRow("spinner step shows the quality held") << true;
    QTest::newRow("slider step on in the direction of the last move") << false;
}

// Once the worker is idle, the next spinner step and a one-step slider move show at once: the
// handler writes the size label and the status line itself, with nothing left pending.
void ResponsiveWindowTest::idle_core_prepares_the_next_steps()
{
    QFETCH(bool, spinner);
    const QString path = write_picture(QDir(dir_.path()), "steps.png", photo_like(400, 300), "PNG");
    Program p;
    image_dropped(p.state, p.w(), path.toStdString());
    auto* slider = static_cast<QSlider*>(p.now().滑块条1.widget());
    auto* spin = static_cast<QScrollBar*>(p.now().横向滚动条1.widget());
    slider->setSliderPosition(70);
    p.w();
    // Two steps, each once the worker is idle: shows 70 and holds 69, then shows 69 and holds 68.
    for (int step = 0; step < 2; ++step) {
        spin->triggerAction(QAbstractSlider::SliderSingleStepSub);
        p.w();
        while (!p.state.pending->idle())
            handle_events();
    }
    if (spinner)
        spin->triggerAction(QAbstractSlider::SliderSingleStepSub);  // shows 68
    else
        slider->setSliderPosition(67);  // shows 68, then 67
    QVERIFY2(!has_pending_work(p.state), "the step waits for an encoding made only now");
    const SizeAt expected{path};
    QCOMPARE(p.now().标签5.caption(), expected.at(spinner ? 68 : 67));
}

void ResponsiveWindowTest::stopped_encoding_is_neither_kept_nor_shown()
{
    const QString path = write_picture(QDir(dir_.path()), "small.png", photo_like(300, 200), "PNG");
    ImageObject image;
    ImageLibrary::load_file(image, path.toStdString(), ImageFormat::Png);
    ImageLibrary::set_quality(image, 55);
    const PictureSnapshot snapshot = ImageLibrary::snapshot(image);
    const std::atomic<bool> stop{true};
    QVERIFY(ImageLibrary::encode(snapshot, &stop).isEmpty());
    QVERIFY2(!ImageLibrary::kept_encoding(snapshot), "a stopped encoding was kept");
    const QByteArray whole = ImageLibrary::encode(snapshot);
    QVERIFY(!whole.isEmpty());
    QCOMPARE(ImageLibrary::kept_encoding(snapshot).value_or(QByteArray()), whole);
    // The snapshot outlives the object's picture.
    ImageLibrary::release(image);
    QCOMPARE(ImageLibrary::encode(snapshot), whole);
}

void ResponsiveWindowTest::closing_mid_encoding_ends_cleanly_and_keeps_the_save()
{
    const QString path = big_picture(QDir(dir_.path()));
    const QString saved = QDir(dir_.path()).filePath("saved.bmp");
    QFile::copy(path, saved);
    const QByteArray before = read_bytes(saved);
    Program p;
    image_dropped(p.state, p.w(), saved.toStdString());
    auto* combo = static_cast<QComboBox*>(p.now().组合框1.widget());
    combo->setCurrentIndex(1);  // ratio 2: the save makes a file of another size
    emit combo->activated(1);
    static_cast<QSlider*>(p.now().滑块条1.widget())->setSliderPosition(20);
    QTest::mouseClick(p.now().按钮2.widget(), Qt::LeftButton);
    static_cast<QSlider*>(p.now().滑块条1.widget())->setSliderPosition(60);
    QVERIFY2(has_pending_work(p.state), "nothing was left to do when the window closed");
    p.window.reset();
    QVERIFY(!has_pending_work(p.state));
    QVERIFY2(read_bytes(saved) != before, "the save asked for before closing was not written");
    QCOMPARE(QImage(saved).size(), QSize(1000, 750));
}

QTEST_MAIN(ResponsiveWindowTest)
#include "responsive_window_test.moc"
