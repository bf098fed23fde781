// The folder the open and "另存为" dialogs start in: the folder last used in the dialog, before
// that the current picture's folder, else home; never the program's working folder.

#include "picture_fixtures.h"
#include "window_fixture.h"
#include "workflow/loading.h"

#include <QtTest>

#include <functional>
#include <map>

class DialogFolderTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void dialog_starts_where_the_user_was_data();
    void dialog_starts_where_the_user_was();

private:
    QTemporaryDir working_folder_;
};

void DialogFolderTest::initTestCase()
{
    // A working folder of its own, so that a dialog falling back to it is told apart from home.
    QVERIFY(QDir::setCurrent(working_folder_.path()));
}

// Each step is "verb folder/file": drop a picture, open or save as through the dialog, cancel an
// open, or remove a folder. The last dialog is answered with Cancel; "home" is the home folder.
void DialogFolderTest::dialog_starts_where_the_user_was_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("then");
    QTest::addColumn<QString>("folder");
    QTest::newRow("first open, no picture") << QStringList{} << "open" << "home";
    QTest::newRow("first open after a drop") << QStringList{"drop a/p.png"} << "open" << "a";
    QTest::newRow("first save as") << QStringList{"drop a/p.png"} << "save" << "a";
    QTest::newRow("save as after an open elsewhere")
        << QStringList{"open b/q.png", "drop a/p.png"} << "save" << "b";
    QTest::newRow("open after a save as")
        << QStringList{"drop a/p.png", "save c/x.bmp"} << "open" << "c";
    QTest::newRow("cancel keeps the folder")
        << QStringList{"open b/q.png", "drop a/p.png", "cancel", "cancel"} << "open" << "b";
    QTest::newRow("last folder removed")
        << QStringList{"drop a/p.png", "save c/x.bmp", "remove c"} << "save" << "a";
}

void DialogFolderTest::dialog_starts_where_the_user_was()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, then);
    QFETCH(QString, folder);
    QTemporaryDir root;
    const QDir top(root.path());
    for (const char* sub : {"a", "b", "c"})
        QVERIFY(top.mkdir(QString::fromLatin1(sub)));
    for (const char* picture : {"a/p.png", "b/q.png"})
        write_picture(top, QString::fromLatin1(picture), photo_like(30, 20), "PNG");

    Program p;
    const auto click = [&p](const Button& button) { QTest::mouseClick(button.widget(), Qt::LeftButton); };
    const std::map<QString, std::function<void(const QString&)>> actions{
        {"drop", [&p](const QString& path) { image_dropped(p.state, p.w(), path.toStdString()); }},
        {"open", [&](const QString& path) { answer_next_dialog(path); click(p.w().按钮1); }},
        {"save", [&](const QString& path) { answer_next_dialog(path); click(p.w().按钮3); }},
        {"cancel", [&](const QString&) { answer_next_dialog(QString()); click(p.w().按钮1); }},
        // Once the saves asked for are written: Windows removes no file that is being written.
        {"remove", [&p](const QString& path) { p.w(); QVERIFY(QDir(path).removeRecursively()); }},
    };
    for (const QString& step : steps)
        actions.at(step.section(QLatin1Char(' '), 0, 0))(top.filePath(step.section(QLatin1Char(' '), 1)));

    DialogSeen seen;
    answer_next_dialog(QString(), &seen);
    click(then == "open" ? p.w().按钮1 : p.w().按钮3);
    const QString expected = folder == "home" ? QDir::homePath() : top.filePath(folder);
    QCOMPARE(seen.folder, expected);
    if (then == "save")
        QCOMPARE(seen.file, QDir(expected).filePath("p.jpg"));
}

QTEST_MAIN(DialogFolderTest)
#include "dialog_folder_test.moc"
