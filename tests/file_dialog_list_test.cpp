// The file list of the open dialog: sizes and dates in the program's language whatever the
// system's, and size, type and date columns as wide as what they show at the dialog's first size.

#include "picture_fixtures.h"
#include "ui/file_input.h"
#include "window_fixture.h"
#include "workflow/loading.h"

#include <QFileSystemModel>
#include <QHeaderView>
#include <QScopeGuard>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QtTest>

#include <functional>
#include <typeinfo>

namespace {

const QDateTime modified(QDate(2024, 11, 28), QTime(18, 5));

// Shows the open dialog, runs inspect on it once its list shows every entry of the folder, then
// cancels it.
void inspect_open_dialog(Program& p, int entries, const std::function<void(QFileDialog&)>& inspect)
{
    QWidget* open_button = p.w().按钮1.widget();
    QTimer::singleShot(0, [&] {
        QFileDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) != nullptr);
        const auto cancel = qScopeGuard([dialog] { dialog->reject(); });
        auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        QTRY_COMPARE(list->model()->rowCount(list->rootIndex()), entries);
        inspect(*dialog);
    });
    QTest::mouseClick(open_button, Qt::LeftButton);
}

}  // namespace

class FileDialogListTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void sizes_and_dates_in_the_program_language();
    void columns_hold_what_they_show();

private:
    QTemporaryDir dir_;
};

void FileDialogListTest::initTestCase()
{
    speak_the_program_language();
    QFile file(QDir(dir_.path()).filePath(QStringLiteral("照片.bin")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write(QByteArray(5000, 'x')) == 5000 && file.flush());
    QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
    file.close();
    QVERIFY(QDir(dir_.path()).mkdir(QStringLiteral("文件夹")));
    write_picture(QDir(dir_.path()), QStringLiteral("花.png"), photo_like(40, 30), "PNG");
}

void FileDialogListTest::sizes_and_dates_in_the_program_language()
{
    QFileSystemModel files;
    const QModelIndex root = files.setRootPath(dir_.path());
    QTRY_COMPARE(files.rowCount(root), 3);
    const QModelIndex file = files.index(QDir(dir_.path()).filePath(QStringLiteral("照片.bin")));
    QCOMPARE(file_list_text(files, file.siblingAtColumn(0)), QStringLiteral("照片.bin"));
    QCOMPARE(file_list_text(files, file.siblingAtColumn(1)), QStringLiteral("4.88 KiB"));
    QCOMPARE(file_list_text(files, file.siblingAtColumn(3)), QStringLiteral("2024/11/28 18:05"));
    const QModelIndex folder = files.index(QDir(dir_.path()).filePath(QStringLiteral("文件夹")));
    QCOMPARE(file_list_text(files, folder.siblingAtColumn(1)), QString());
    QCOMPARE(file_list_text(files, folder.siblingAtColumn(2)), QStringLiteral("文件夹"));
    const QString folder_date = file_list_text(files, folder.siblingAtColumn(3));
    QCOMPARE(folder_date, QLocale(QLocale::Chinese, QLocale::China).toString(files.lastModified(folder), QLocale::ShortFormat));
}

// Every cell of the size, type and date columns, and their titles, fit in the column as the
// dialog first shows it, the name column keeps room, and the list draws the program's texts.
void FileDialogListTest::columns_hold_what_they_show()
{
    Program p;
    image_dropped(p.state, p.w(), QDir(dir_.path()).filePath(QStringLiteral("花.png")).toStdString());
    inspect_open_dialog(p, 2, [](QFileDialog& dialog) {  // the picture and the folder pass the filter
        auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
        QVERIFY2(typeid(*list->itemDelegate()) != typeid(QStyledItemDelegate), "the list draws the program's texts");
        QStyleOptionViewItem option;
        option.initFrom(list->viewport());
        const QHeaderView* header = list->header();
        for (int column = 1; column <= 3; ++column) {
            const QString title = list->model()->headerData(column, Qt::Horizontal).toString();
            QVERIFY2(list->fontMetrics().horizontalAdvance(title) < header->sectionSize(column), qPrintable(title));
            for (int row = 0; row < list->model()->rowCount(list->rootIndex()); ++row) {
                const QModelIndex cell = list->model()->index(row, column, list->rootIndex());
                const int needs = list->itemDelegate()->sizeHint(option, cell).width();
                QVERIFY2(needs <= header->sectionSize(column), qPrintable(cell.data().toString()));
            }
        }
        // The dialog grows so that the name column beside them still holds a longer name.
        QVERIFY2(header->sectionSize(0) >= 150, qPrintable(QString::number(header->sectionSize(0))));
    });
}

QTEST_MAIN(FileDialogListTest)
#include "file_dialog_list_test.moc"
