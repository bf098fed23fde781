// The three quality controls and the ratio box, driven as a user drives them: what each control
// holds afterwards, how many refreshes ran, and which encoding the size label shows.

#include "encoding_at.h"
#include "names/file_names.h"
#include "picture_fixtures.h"
#include "window_fixture.h"
#include "workflow/loading.h"

#include <QComboBox>
#include <QLineEdit>
#include <QScrollBar>
#include <QSlider>
#include <QtTest>

namespace {

// Starts each test with a 96x72 photo-like PNG already dropped into the program, so the controls
// begin at quality 100 and ratio 1 and the load's own encodes are done.
struct Loaded : Program {
    // Owns the directory the picture is written into, and lives as long as the fixture, so size_at
    // can encode the same file again after loading.
    QTemporaryDir dir;
    std::string path;

    Loaded()
    {
        // The file is written before the drop so image_dropped gets a path that already exists;
        // path keeps the std::string form for both the drop and size_at.
        path = write_picture(QDir(dir.path()), "photo.png", photo_like(96, 72), "PNG").toStdString();
        image_dropped(state, w(), path);
    }

    // The size label's text for an encoding of the same file at these settings, made directly.
    std::string size_at(int quality, int ratio = 1) const
    {
        // Encodes the file afresh at these settings and passes the byte count through size_text,
        // so label checks use the same formatting and no size is hard-coded.
        return size_text(encoding_at(path, quality, ratio).size());
    }

    // A running count: tests read it before an action and take the difference, so only that
    // action's refreshes are counted.
    std::uint64_t encodes() const { return state.image->encode_calls(); }
    // Each control's widget is cast to its Qt type so tests can drive it the way Qt delivers user
    // input.
    QSlider* slider() { return static_cast<QSlider*>(w().滑块条1.widget()); }
    QLineEdit* edit() { return static_cast<QLineEdit*>(w().编辑框2.widget()); }
    QScrollBar* spinner() { return static_cast<QScrollBar*>(w().横向滚动条1.widget()); }
    QComboBox* combo() { return static_cast<QComboBox*>(w().组合框1.widget()); }

    // What a click on the spinner's left arrow does.
    void step_spinner_down() { spinner()->triggerAction(QAbstractSlider::SliderSingleStepSub); }

    // Selecting all first makes the first keystroke replace the shown text instead of appending to
    // it; keyClicks then sends one key per character, so "40" passes through "4" on its way.
    void type_quality(const char* text)
    {
        edit()->selectAll();
        QTest::keyClicks(edit(), text);
    }
};

enum class Action { MoveSlider, TypeText, StepSpinnerDown, ChooseRatio };

}  // namespace

// Lets QTest::addColumn<Action> and QFETCH store and fetch the enum in a row.
Q_DECLARE_METATYPE(Action)

class QualityControlsTest : public QObject {
    Q_OBJECT

private slots:
    void each_action_leaves_the_controls_and_refreshes_data();
    void each_action_leaves_the_controls_and_refreshes();
    void spinner_and_edit_stay_one_behind_until_a_slider_move();
    void spinner_steps_from_its_own_position_not_the_typed_text();
    void typed_text_stays_as_typed();
    void a_chosen_ratio_shows_from_the_next_refresh_on();
    void controls_work_before_any_picture();
};

// Each row gives the action and its input, then what the slider, edit text, spinner and library
// hold afterwards, how many encodes ran, and which quality's size the label shows. Only the slider
// move runs two encodes and brings the label to its own value.
void QualityControlsTest::each_action_leaves_the_controls_and_refreshes_data()
{
    QTest::addColumn<Action>("action");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("slider");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("spinner");
    QTest::addColumn<int>("library_quality");
    QTest::addColumn<int>("refreshes");
    QTest::addColumn<int>("shown_quality");
    // From a loaded PNG: every control at 100, ratio 1.
    QTest::newRow("slider moved to 37") << Action::MoveSlider << 37 << 37 << "37" << 37 << 37 << 2 << 37;
    // Typing moves the slider and library to 7 but not the spinner, and its single refresh still
    // shows the size at 100.
    QTest::newRow("text typed 7") << Action::TypeText << 7 << 7 << "7" << 100 << 7 << 1 << 100;
    // The value column is not read for this action; one step down takes all three controls to 99
    // while the label still shows 100.
    QTest::newRow("spinner stepped down") << Action::StepSpinnerDown << 0 << 99 << "99" << 99 << 99 << 1 << 100;
    // The value column is not read here either: End chooses the combo's last entry, which the
    // ratio check at the end of the test expects to be 8, and no encode runs.
    QTest::newRow("ratio 8 chosen") << Action::ChooseRatio << 8 << 100 << "100" << 100 << 100 << 0 << 100;
}

void QualityControlsTest::each_action_leaves_the_controls_and_refreshes()
{
    QFETCH(Action, action);
    QFETCH(int, value);
    QFETCH(int, slider);
    QFETCH(QString, text);
    QFETCH(int, spinner);
    QFETCH(int, library_quality);
    QFETCH(int, refreshes);
    QFETCH(int, shown_quality);
    Loaded p;
    // Read after the fixture has loaded, so the load's encodes are not counted.
    const auto before = p.encodes();
    switch (action) {
    case Action::MoveSlider:
        p.slider()->setSliderPosition(value);  // what a drag of the handle does
        break;
    case Action::TypeText:
        p.type_quality(QByteArray::number(value).constData());
        break;
    case Action::StepSpinnerDown:
        p.step_spinner_down();
        break;
    case Action::ChooseRatio:
        p.combo()->setFocus();
        QTest::keyClick(p.combo(), Qt::Key_End);
        break;
    }
    QCOMPARE(p.w().滑块条1.position(), slider);
    QCOMPARE(QString::fromStdString(p.w().编辑框2.text()), text);
    QCOMPARE(p.w().横向滚动条1.position(), spinner);
    // The library's quality can run ahead of the label: after typing 7 it holds 7 while the label
    // shows the size at 100.
    QCOMPARE(int(ImageLibrary::quality(*p.state.image)), library_quality);
    QCOMPARE(int(p.encodes() - before), refreshes);
    QCOMPARE(p.w().标签5.caption(), p.size_at(shown_quality));
    // The status caption joins the 96x72 resolution segment with the same size text the label
    // shows.
    QCOMPARE(p.w().状态.caption(), resolution_segment(96, 72) + size_segment(p.size_at(shown_quality)));
    // Only the ratio row checks the ratio; the others stay at 1, which the label check assumes
    // through size_at's default.
    if (action == Action::ChooseRatio)
        QCOMPARE(int(ImageLibrary::compression_ratio(*p.state.image)), 8);
}

// Each spinner step shows the size from before it: the first shows 100 while the library already
// holds 99, the second shows 99; the slider move shows its own value at once.
void QualityControlsTest::spinner_and_edit_stay_one_behind_until_a_slider_move()
{
    Loaded p;
    p.step_spinner_down();
    QCOMPARE(p.w().标签5.caption(), p.size_at(100));
    QCOMPARE(int(ImageLibrary::quality(*p.state.image)), 99);
    p.step_spinner_down();
    QCOMPARE(p.w().标签5.caption(), p.size_at(99));
    p.type_quality("40");  // two keystrokes, two refreshes: the last shows quality 4
    QCOMPARE(p.w().标签5.caption(), p.size_at(4));
    p.slider()->setSliderPosition(37);
    QCOMPARE(p.w().标签5.caption(), p.size_at(37));
    // Guards the check above: if the two sizes were equal it would pass without the label having
    // changed.
    QVERIFY(p.size_at(37) != p.size_at(100));
}

// Typing 40 leaves the spinner at 100, so one step goes to 99, not 39, and the edit and slider
// take the spinner's value.
void QualityControlsTest::spinner_steps_from_its_own_position_not_the_typed_text()
{
    Loaded p;
    p.type_quality("40");
    QCOMPARE(p.w().横向滚动条1.position(), 100);
    p.step_spinner_down();
    QCOMPARE(p.w().横向滚动条1.position(), 99);
    QCOMPARE(p.w().编辑框2.text(), std::string("99"));
    QCOMPARE(p.w().滑块条1.position(), 99);
}

// The edit keeps the leading zero of "050" while the slider reads 50; a later slider move replaces
// the text with the plain number.
void QualityControlsTest::typed_text_stays_as_typed()
{
    Loaded p;
    p.type_quality("050");
    QCOMPARE(p.w().编辑框2.text(), std::string("050"));
    QCOMPARE(p.w().滑块条1.position(), 50);
    // "0" moved the slider to its lower end; the library got the slider's position, never 0.
    p.slider()->setSliderPosition(60);
    QCOMPARE(p.w().编辑框2.text(), std::string("60"));
}

// Key_Down from ratio 1 selects "2", yet the label keeps the ratio 1 size until the next refresh,
// which the slider move to 37 brings.
void QualityControlsTest::a_chosen_ratio_shows_from_the_next_refresh_on()
{
    Loaded p;
    p.combo()->setFocus();
    QTest::keyClick(p.combo(), Qt::Key_Down);  // "2"
    QCOMPARE(p.w().组合框1.text(), std::string("2"));
    QCOMPARE(p.w().标签5.caption(), p.size_at(100, 1));
    p.slider()->setSliderPosition(37);
    QCOMPARE(p.w().标签5.caption(), p.size_at(37, 2));
    // Guards that ratio 2 really changes the size, so the check above could not pass on a ratio 1
    // encoding.
    QVERIFY(p.size_at(37, 2) != p.size_at(37, 1));
}

void QualityControlsTest::controls_work_before_any_picture()
{
    // No picture is dropped: a slider move still runs the same two encodes as with a picture, the
    // edit follows, and the label reads 0 KB.
    Program p;
    static_cast<QSlider*>(p.w().滑块条1.widget())->setSliderPosition(40);
    QCOMPARE(p.state.image->encode_calls(), std::uint64_t{2});
    QCOMPARE(p.w().编辑框2.text(), std::string("40"));
    QCOMPARE(p.w().标签5.caption(), std::string("0 KB"));
    // The canvas has not been sized yet: it is 0 wide and 8 high as the window opens.
    QCOMPARE(p.w().状态.caption(), resolution_segment(0, 8) + size_segment("0 KB"));
}

// QTEST_MAIN builds the application and runs every private slot; the moc include is needed because
// the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(QualityControlsTest)
#include "quality_controls_test.moc"
