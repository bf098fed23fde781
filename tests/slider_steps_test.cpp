// The steps of the zoom slider, the quality slider and the quality spinner: each key and each
// wheel notch moves by the single step (1) or the page step (10) of the 1-100 range, up on Right,
// Up, Page Up and the wheel turned up, and the control's handler sees each move.

#include "window_fixture.h"

#include <QAbstractSlider>
#include <QtTest>

namespace {

// One wheel event over the widget: angle in eighths of a degree (120 is one notch), up or right.
void turn_wheel(QWidget* widget, QPoint angle, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QWheelEvent wheel(at, widget->mapToGlobal(at), QPoint(), angle, Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &wheel);
}

// Inputs by name: keys, or wheel turns given as vertical angles ("wheel 60 60" is two half notches).
void give(QWidget* widget, const QString& input)
{
    const QStringList words = input.split(QLatin1Char(' '));
    const QMap<QString, Qt::Key> keys{{"Right", Qt::Key_Right}, {"Left", Qt::Key_Left},   {"Up", Qt::Key_Up},
                                      {"Down", Qt::Key_Down},   {"PgUp", Qt::Key_PageUp}, {"PgDn", Qt::Key_PageDown},
                                      {"Home", Qt::Key_Home},   {"End", Qt::Key_End}};
    if (keys.contains(words[0])) {
        QTest::keyClick(widget, keys[words[0]]);
        return;
    }
    const Qt::KeyboardModifiers modifiers = words[0] == "ctrl-wheel" ? Qt::ControlModifier
                                            : words[0] == "shift-wheel" ? Qt::ShiftModifier
                                                                        : Qt::NoModifier;
    for (const QString& angle : words.mid(1))
        turn_wheel(widget, words[0] == "sideways-wheel" ? QPoint(-angle.toInt(), 0) : QPoint(0, angle.toInt()),
                   modifiers);
}

}  // namespace

class SliderStepsTest : public QObject {
    Q_OBJECT

private slots:
    void keys_and_wheel_move_by_the_steps_data();
    void keys_and_wheel_move_by_the_steps();
};

void SliderStepsTest::keys_and_wheel_move_by_the_steps_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("start");
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<int>("end");
    struct Row {
        const char* name;
        const char* control;
        int start;
        QStringList inputs;
        int end;
    };
    const QStringList eight_pages(8, "PgDn");
    const Row rows[] = {
        {"zoom: eight pages down", "滑块条2", 100, eight_pages, 20},
        {"zoom: page up", "滑块条2", 50, {"PgUp"}, 60},
        {"zoom: arrows", "滑块条2", 50, {"Right", "Right", "Up", "Left"}, 52},
        {"zoom: down arrow", "滑块条2", 50, {"Down"}, 49},
        {"zoom: ends", "滑块条2", 50, {"Home"}, 1},
        {"zoom: wheel down a notch", "滑块条2", 100, {"wheel -120"}, 99},
        {"zoom: wheel up three notches", "滑块条2", 50, {"wheel 120 120 120"}, 53},
        {"zoom: two notches in one turn", "滑块条2", 50, {"wheel -240"}, 48},
        {"zoom: ctrl-wheel pages", "滑块条2", 100, {"ctrl-wheel -120"}, 90},
        {"zoom: shift-wheel pages", "滑块条2", 50, {"shift-wheel 120"}, 60},
        {"zoom: half notches add up", "滑块条2", 50, {"wheel 60", "wheel 60"}, 51},
        {"zoom: a half notch taken back", "滑块条2", 50, {"wheel 60", "wheel -60", "wheel 60"}, 50},
        {"zoom: sideways to the right", "滑块条2", 50, {"sideways-wheel 120"}, 51},
        {"zoom: held at the bottom", "滑块条2", 3, {"ctrl-wheel -120"}, 1},
        {"quality: wheel down a notch", "滑块条1", 100, {"wheel -120"}, 99},
        {"quality: page down", "滑块条1", 100, {"PgDn"}, 90},
        {"spinner: right arrow", "横向滚动条1", 50, {"Right"}, 51},
        {"spinner: up arrow", "横向滚动条1", 50, {"Up"}, 51},
        {"spinner: page up", "横向滚动条1", 50, {"PgUp"}, 60},
        {"spinner: wheel up a notch", "横向滚动条1", 50, {"wheel 120"}, 51},
        {"spinner: wheel down a notch", "横向滚动条1", 50, {"wheel -120"}, 49},
    };
    for (const Row& row : rows)
        QTest::newRow(row.name) << QString::fromUtf8(row.control) << row.start << row.inputs << row.end;
}

// The handler sees the move: the zoom label follows the zoom slider, and the quality box follows
// the quality slider and the spinner.
void SliderStepsTest::keys_and_wheel_move_by_the_steps()
{
    QFETCH(QString, control);
    QFETCH(int, start);
    QFETCH(QStringList, inputs);
    QFETCH(int, end);
    Program p;
    auto* slider = p.w().findChild<QAbstractSlider*>(control);
    QVERIFY2(slider != nullptr, "the window has a slider of that name");
    slider->setValue(start);
    for (const QString& input : inputs)
        give(slider, input);
    QCOMPARE(slider->value(), end);
    const bool zoom = control == QStringLiteral("滑块条2");
    const std::string shown = zoom ? p.w().标签6.caption() : p.w().编辑框2.text();
    QCOMPARE(shown, zoom ? "缩放: " + std::to_string(end) + "%" : std::to_string(end));
}

QTEST_MAIN(SliderStepsTest)
#include "slider_steps_test.moc"
