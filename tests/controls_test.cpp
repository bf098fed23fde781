// The control layer's event behaviour, on bare Qt widgets: what a write from code raises, what a
// user's change raises, and the shared file dialog.

#include "ui/controls.h"
#include "ui/file_input.h"
#include "window_fixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QtTest>

// Each slot builds its widgets under a stack parent, so Qt deletes them with it when the slot
// returns.
class ControlsTest : public QObject {
    Q_OBJECT

private slots:
    // The _data slot gives the rows the slot after it runs once each: a slider and a scroll bar.
    void position_writes_raise_nothing_user_changes_raise_once_data();
    void position_writes_raise_nothing_user_changes_raise_once();
    void hand_on_the_handle_data();
    void hand_on_the_handle();
    void edit_box_write_runs_its_handler_nested_once_per_write();
    void edit_box_takes_at_most_three_digits();
    void combo_box_reports_only_the_users_choice_with_text_set();
    void file_dialog_cancel_reads_as_empty_name();
    void file_dialog_hands_back_the_chosen_file_and_keeps_settings();
};

namespace {

// The slider tests run on both kinds of Qt slider that the window's sliders are.
void slider_or_scroll_bar_rows()
{
    // The column name is the one QFETCH reads in the slots.
    QTest::addColumn<bool>("scroll_bar");
    QTest::newRow("slider") << false;
    QTest::newRow("scroll bar") << true;
}

void set_up_slider(QAbstractSlider* widget, int value)
{
    widget->setOrientation(Qt::Horizontal);
    // The range 1 to 100 bounds the writes below, so 250 is held at 100.
    widget->setRange(1, 100);
    widget->setValue(value);
}

}  // namespace

void ControlsTest::position_writes_raise_nothing_user_changes_raise_once_data()
{
    slider_or_scroll_bar_rows();
}

void ControlsTest::position_writes_raise_nothing_user_changes_raise_once()
{
    QFETCH(bool, scroll_bar);
    QWidget parent;
    QAbstractSlider* widget = scroll_bar ? static_cast<QAbstractSlider*>(new QScrollBar(&parent))
                                         : new QSlider(&parent);
    set_up_slider(widget, 100);
    Slider slider(widget);
    QList<int> seen;
    slider.on_position_changed([&] { seen << slider.position(); });

    // Starting at 100, neither write raises; 40 is overwritten by 250, which lands on the top of
    // the range.
    slider.set_position(40);
    slider.set_position(250);
    QVERIFY2(seen.isEmpty(), "a position written from code raised an event");
    QCOMPARE(slider.position(), 100);  // held at the nearer end of the range

    // From 50, one single step down gives 49; setSliderPosition with tracking on moves the value
    // as a drag does, giving 20.
    slider.set_position(50);
    widget->triggerAction(QAbstractSlider::SliderSingleStepSub);  // an arrow click or key press
    widget->setSliderPosition(20);                                // a drag of the handle
    QCOMPARE(seen, (QList<int>{49, 20}));
}

namespace {

// The widgets with their style options in reach, to find where the handle is drawn.
template <typename Widget>
class Opened : public Widget {
public:
    using Widget::Widget;
    // Asks the style where it draws the handle, so presses land on it whatever the platform style.
    QRect handle() const
    {
        QStyleOptionSlider option;
        this->initStyleOption(&option);
        // Scroll bars and sliders name their handle by different complex and sub-control values.
        const bool bar = std::is_same_v<Widget, QScrollBar>;
        return this->style()->subControlRect(bar ? QStyle::CC_ScrollBar : QStyle::CC_Slider, &option,
                                             bar ? QStyle::SC_ScrollBarSlider : QStyle::SC_SliderHandle, this);
    }
};

}  // namespace

void ControlsTest::hand_on_the_handle_data()
{
    slider_or_scroll_bar_rows();
}

// The mouse taking the handle and letting it go is reported, a click on the track beside it not.
void ControlsTest::hand_on_the_handle()
{
    QFETCH(bool, scroll_bar);
    QWidget parent;
    parent.resize(300, 60);
    // Only one of the two is made; the other stays null, and handle_now picks by the same flag.
    Opened<QScrollBar>* bar = scroll_bar ? new Opened<QScrollBar>(&parent) : nullptr;
    Opened<QSlider>* plain = scroll_bar ? nullptr : new Opened<QSlider>(&parent);
    QAbstractSlider* widget = scroll_bar ? static_cast<QAbstractSlider*>(bar) : plain;
    set_up_slider(widget, 50);
    widget->setGeometry(10, 10, 280, 24);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    Slider slider(widget);
    QList<bool> held;
    slider.on_hand([&](bool h) { held << h; });
    const auto handle_now = [&] { return scroll_bar ? bar->handle() : plain->handle(); };

    // A click near the right end hits the track beside the handle and must report no hand.
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(widget->width() - 3, handle_now().center().y()));
    QCOMPARE(held, QList<bool>{});
    // The handle is read again because the click on the track may have moved it.
    const QRect handle = handle_now();  // the click may have moved it
    QTest::mousePress(widget, Qt::LeftButton, {}, handle.center());
    QCOMPARE(held, QList<bool>{true});
    QTest::mouseRelease(widget, Qt::LeftButton, {}, handle.center());
    QCOMPARE(held, (QList<bool>{true, false}));
}

void ControlsTest::edit_box_write_runs_its_handler_nested_once_per_write()
{
    QWidget parent;
    EditBox box(new QLineEdit(&parent));
    QStringList seen;
    bool inside_write = false;
    // A QVERIFY here returns only from the lambda, yet its failure is still recorded for the test.
    box.on_text_changed([&] {
        QVERIFY(inside_write);
        seen << QString::fromStdString(box.text());
    });

    inside_write = true;
    box.set_text("37");
    box.set_text("37");  // an unchanged text still counts as a write
    inside_write = false;
    QCOMPARE(seen, (QStringList{"37", "37"}));

    // Typing raises it once per edit.
    seen.clear();
    inside_write = true;
    // setText leaves the cursor at the end, so Backspace removes the 7.
    QTest::keyClick(box.widget(), Qt::Key_Backspace);
    QCOMPARE(seen, QStringList{"3"});
}

void ControlsTest::edit_box_takes_at_most_three_digits()
{
    QWidget parent;
    auto* edit = new QLineEdit(&parent);
    EditBox box(edit);
    box.accept_digits_only(3);
    // Letters and the minus sign are refused and a fourth digit exceeds the limit, leaving 123.
    QTest::keyClicks(edit, "1a2-b34");
    QCOMPARE(box.text(), std::string("123"));
}

void ControlsTest::combo_box_reports_only_the_users_choice_with_text_set()
{
    QWidget parent;
    auto* combo = new QComboBox(&parent);
    combo->addItems({"1", "2", "4", "8"});
    ComboBox box(combo);
    QStringList seen;
    box.on_item_selected([&] { seen << QString::fromStdString(box.text()); });

    // Writes from code raise no event, whether or not the item exists.
    box.set_text("4");
    box.set_text("3");  // no such item: nothing changes
    QCOMPARE(box.text(), std::string("4"));
    QVERIFY(seen.isEmpty());

    // Down moves from 4 to the next item, 8, the only choice reported.
    QTest::keyClick(combo, Qt::Key_Down);
    QCOMPARE(seen, QStringList{"8"});
}

void ControlsTest::file_dialog_cancel_reads_as_empty_name()
{
    QWidget parent;
    FileDialog dialog(&parent);
    dialog.set_file_name("photo.jpg");
    // Answering with an empty path is a cancel; file_name then reads empty though photo.jpg was
    // set before.
    answer_next_dialog(QString());
    dialog.show();
    QCOMPARE(dialog.file_name(), std::string());
}

void ControlsTest::file_dialog_hands_back_the_chosen_file_and_keeps_settings()
{
    QTemporaryDir dir;
    const QString chosen = dir.filePath("x.bmp");
    QWidget parent;
    FileDialog dialog(&parent);
    dialog.set_type(FileDialog::Save);
    // Pipe-separated pairs of description and pattern become Qt's "name (pattern)" filters.
    dialog.set_filter("bmp|*.bmp|gif|*.gif|jpg|*.jpg");
    // Index 2 picks jpg, the third of the three pairs, as selected_filter confirms below.
    dialog.set_filter_index(2);
    // Option 1 is what the dialog turns into the overwrite confirmation checked below.
    dialog.set_option(1);
    DialogSeen seen;
    answer_next_dialog(chosen, &seen);
    dialog.show();
    // The chosen path comes back with the system's separators.
    QCOMPARE(dialog.file_name(), QDir::toNativeSeparators(chosen).toStdString());
    QCOMPARE(seen.filters, (QStringList{"bmp (*.bmp)", "gif (*.gif)", "jpg (*.jpg)"}));
    QCOMPARE(seen.selected_filter, QString("jpg (*.jpg)"));
    QVERIFY(seen.confirms_overwrite);
}

QTEST_MAIN(ControlsTest)
#include "controls_test.moc"
