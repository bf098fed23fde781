// Paths that trip up careless code: Chinese and other scripts, spaces, a 200-byte file name and a
// path of more than 260 characters. Each is opened through the open dialog, written over by "保存"
// and written anew by "另存为" through the window, and every text that shows it shows it as the
// system writes paths (C:\pics\a.png on Windows). Every reader takes a name in any script.

#include "names/file_names.h"
#include "new_format_sources.h"
#include "window_fixture.h"
#include "workflow/loading.h"

#include <QtTest>

namespace {

// The path as the window shows it: on Windows with its drive letter and backslashes only.
bool shown_as_the_system_writes(const std::string& text, const QString& path)
{
    const std::string native = QDir::toNativeSeparators(path).toStdString();
#ifdef Q_OS_WIN
    static const QRegularExpression drive_path(QStringLiteral(R"(^[A-Za-z]:\\[^/]*$)"));
    if (!drive_path.match(QString::fromStdString(native)).hasMatch())
        return false;
#endif
    return text == native || text.ends_with(path_segment(native));
}

QString deep_folder()
{
    QStringList parts;
    for (int level = 0; level < 6; ++level)
        parts.append(QStringLiteral("level %1 of a deeply nested folder for long paths").arg(level));
    return parts.join('/');
}

// The formats the program only reads, each made by its own encoder under a plain name and then
// given a name in another script (encoders that take a name in the system's code page would fail
// on Windows before the reader is reached).
const struct ReadCase {
    const char* row;
    const char* name;
    SourceMaker make;
} read_cases[] = {
    {"HEIC, Japanese", "写真.heic", heic_plain},
    {"AVIF, Korean", "사진.avif", avif_deep_12_bit},
    {"WebP, Hindi", "तस्वीर.webp", webp_lossless_alpha},
    {"TIFF, Hebrew and accents", "תמונה é ü.tif", tiff_rgb16_alpha},
};

}  // namespace

class AwkwardPathsTest : public QObject {
    Q_OBJECT

private slots:
    void load_save_and_save_as_data();
    void load_save_and_save_as();
    void every_reader_takes_any_script_data();
    void every_reader_takes_any_script();

private:
    QTemporaryDir dir_;
};

void AwkwardPathsTest::load_save_and_save_as_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("stem");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("save_as_extension");
    QTest::addColumn<QByteArray>("writer");
    QTest::newRow("Chinese") << "图片" << "压缩测试" << "png" << "bmp" << QByteArray("PNG");
    QTest::newRow("Greek, Cyrillic and Arabic") << "Ελληνικά" << "Фото صورة" << "jpg" << "gif" << QByteArray("JPG");
    QTest::newRow("spaces") << "with spaces" << " a picture  name " << "jpg" << "png" << QByteArray("JPG");
    QTest::newRow("200-byte name") << "long" << QString(196, 'n') << "bmp" << "gif" << QByteArray("BMP");
    QTest::newRow("60 Chinese characters") << "长" << QString(60, QChar(0x56fe)) << "ico" << "jpg" << QByteArray("ICO");
    QTest::newRow("path over 260 characters") << deep_folder() << "deep picture" << "png" << "ico" << QByteArray("PNG");
}

void AwkwardPathsTest::load_save_and_save_as()
{
    QFETCH(QString, folder);
    QFETCH(QString, stem);
    QFETCH(QString, extension);
    QFETCH(QString, save_as_extension);
    QFETCH(QByteArray, writer);
    const QDir dir(QDir(dir_.path()).filePath(folder));
    QVERIFY(dir.mkpath("."));
    const QString path = write_picture(dir, stem + '.' + extension, photo_like(40, 30), writer.constData());
    QVERIFY2(QFileInfo::exists(path), qPrintable("cannot write the source " + path));

    Program p;
    answer_next_dialog(path);
    QTest::mouseClick(p.w().按钮1.widget(), Qt::LeftButton);
    QCOMPARE(p.state.image_width, 40);
    QVERIFY2(shown_as_the_system_writes(p.w().编辑框1.text(), path), p.w().编辑框1.text().c_str());
    p.w().组合框1.widget()->setFocus();
    QTest::keyClick(p.w().组合框1.widget(), Qt::Key_Down);  // ratio 2, so that the save changes the file
    QTest::mouseClick(p.w().按钮2.widget(), Qt::LeftButton);
    settle(p.state);
    QCOMPARE(read_image(path).size(), QSize(20, 15));
    QVERIFY2(shown_as_the_system_writes(p.w().状态.caption(), path), p.w().状态.caption().c_str());

    const QString chosen = dir.filePath(stem + '.' + save_as_extension);
    answer_next_dialog(chosen);
    QTest::mouseClick(p.w().按钮3.widget(), Qt::LeftButton);
    settle(p.state);
    QCOMPARE(read_image(chosen).size(), QSize(20, 15));
}

void AwkwardPathsTest::every_reader_takes_any_script_data()
{
    QTest::addColumn<int>("row");
    for (int row = 0; row < int(std::size(read_cases)); ++row)
        QTest::newRow(read_cases[row].row) << row;
}

void AwkwardPathsTest::every_reader_takes_any_script()
{
    QFETCH(int, row);
    const QString name = QString::fromUtf8(read_cases[row].name);
    const QDir plain(dir_.path());
    const QDir folder(plain.filePath("Ελληνικά 图片"));
    QVERIFY(folder.mkpath("."));
    const QString made = plain.filePath("made." + QFileInfo(name).suffix()), path = folder.filePath(name);
    QString error;
    QVERIFY2(read_cases[row].make(plain, made, &error), qPrintable(error));
    QFile::remove(path);
    QVERIFY2(QFile::rename(made, path), qPrintable("cannot rename to " + path));

    Program p;
    answer_next_dialog(path);
    QTest::mouseClick(p.w().按钮1.widget(), Qt::LeftButton);
    QCOMPARE(QSize(p.state.image_width, p.state.image_height), marked_size);
    QVERIFY2(shown_as_the_system_writes(p.w().编辑框1.text(), path), p.w().编辑框1.text().c_str());
}

QTEST_MAIN(AwkwardPathsTest)
#include "awkward_paths_test.moc"
