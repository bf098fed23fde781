// What a screen reader finds on the window: every control's name and role through Qt's
// accessibility interface, the labels tied to their controls, the ratio box's item as its value,
// and Tab reaching every input. scripts/atspi-check.sh checks the same through AT-SPI.

#include "window_fixture.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QtTest>

class AccessibilityTest : public QObject {
    Q_OBJECT

private slots:
    void every_control_has_a_spoken_name_data();
    void every_control_has_a_spoken_name();
    void ratio_box_shows_its_item_under_its_name();
    void tab_reaches_every_input_in_panel_order();
};

void AccessibilityTest::every_control_has_a_spoken_name_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("shown");  // a text written into a value label before asking
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("label");
    struct Row {
        const char* control;
        QAccessible::Role role;
        const char* shown;
        const char* name;
        const char* label;
    };
    const Row rows[] = {
        {"图片框1", QAccessible::Client, "", "预览区", ""},
        {"画板1", QAccessible::Client, "", "预览", ""},
        {"外形框1", QAccessible::Grouping, "", "控制面板", ""},
        {"编辑框1", QAccessible::EditableText, "", "文件路径", ""},
        {"按钮1", QAccessible::Button, "", "打开图片", ""},
        {"标签2", QAccessible::StaticText, "", "品质:", ""},
        {"编辑框2", QAccessible::EditableText, "", "品质", "标签2"},
        {"横向滚动条1", QAccessible::ScrollBar, "", "品质微调", ""},
        {"滑块条1", QAccessible::Slider, "", "品质滑块", ""},
        {"标签3", QAccessible::StaticText, "", "压缩率:", ""},
        {"组合框1", QAccessible::ComboBox, "", "压缩率", "标签3"},
        {"标签4", QAccessible::StaticText, "", "尺寸:", ""},
        {"标签5", QAccessible::StaticText, "123.45 KB", "123.45 KB", "标签4"},
        {"标签6", QAccessible::StaticText, "", "缩放: 100%", ""},
        {"滑块条2", QAccessible::Slider, "", "缩放", "标签6"},
        {"按钮2", QAccessible::Button, "", "保存", ""},
        {"按钮3", QAccessible::Button, "", "另存为", ""},
        {"状态", QAccessible::StaticText, "   |  分辨率: 47 × 33", "   |  分辨率: 47 × 33", ""},
    };
    for (const Row& row : rows)
        QTest::newRow(row.control) << int(row.role) << QString::fromUtf8(row.shown) << QString::fromUtf8(row.name)
                                   << QString::fromUtf8(row.label);
}

// A value label keeps the text it shows as its name, so the reader speaks the value; every other
// control has a name of its own, and every control says what it is for.
void AccessibilityTest::every_control_has_a_spoken_name()
{
    QFETCH(int, role);
    QFETCH(QString, shown);
    QFETCH(QString, name);
    QFETCH(QString, label);
    Program p;
    auto* control = p.w().findChild<QWidget*>(QString::fromUtf8(QTest::currentDataTag()));
    QVERIFY2(control != nullptr, "the window has a control of that name");
    if (auto* value_label = qobject_cast<QLabel*>(control); value_label && !shown.isEmpty())
        value_label->setText(shown);

    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(control);
    QVERIFY2(spoken != nullptr && spoken->isValid(), "Qt gives the control an accessible interface");
    QCOMPARE(int(spoken->role()), role);
    QCOMPARE(spoken->text(QAccessible::Name), name);
    QVERIFY2(!spoken->text(QAccessible::Description).isEmpty(), "the reader can say what the control is for");

    const auto labels = spoken->relations(QAccessible::Label);
    if (label.isEmpty()) {
        QVERIFY2(labels.isEmpty(), "no label claims this control");
        return;
    }
    QVERIFY2(labels.size() == 1, "exactly one label names the control");
    QCOMPARE(labels.first().first->object()->objectName(), label);
}

// The reader says the box's name and then what it shows, read as its value and as its text (the
// text is where readers on Linux look for a combo box's item); both follow the user's choice.
void AccessibilityTest::ratio_box_shows_its_item_under_its_name()
{
    Program p;
    auto* combo = static_cast<QComboBox*>(p.w().组合框1.widget());
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(combo);
    QVERIFY2(spoken->textInterface() != nullptr, "the box offers its item as text");
    for (const QString item : {"1", "4", "8"}) {
        combo->setCurrentIndex(combo->findText(item));
        QCOMPARE(spoken->text(QAccessible::Name), QStringLiteral("压缩率"));
        QCOMPARE(spoken->text(QAccessible::Value), item);
        QCOMPARE(spoken->textInterface()->text(0, spoken->textInterface()->characterCount()), item);
    }
    QVERIFY2(spoken->childCount() == 1 && spoken->child(0)->object() == static_cast<QObject*>(combo->view()),
             "the list of items stays the box's child");
}

void AccessibilityTest::tab_reaches_every_input_in_panel_order()
{
    Program p;
    p.w().show();
    p.w().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&p.w()));
    p.w().编辑框1.widget()->setFocus();
    const QStringList expected{"编辑框1", "按钮1", "编辑框2", "横向滚动条1", "滑块条1",
                               "组合框1", "滑块条2", "按钮2", "按钮3", "编辑框1"};
    QStringList reached{QApplication::focusWidget()->objectName()};
    for (int i = 1; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(reached, expected);
}

QTEST_MAIN(AccessibilityTest)
#include "accessibility_test.moc"
