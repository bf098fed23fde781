// The title tells the truth about what "保存" will write: the size it names is the size of the file
// that "保存" then writes, in every format and at every ratio; the size on disk is read again after
// every save, whatever became of the save's status line; a name that "保存" does not write says so.

#include "image/image_library.h"
#include "names/file_names.h"
#include "picture_fixtures.h"
#include "window_fixture.h"
#include "workflow/loading.h"

#include <QComboBox>
#include <QFileInfo>
#include <QScrollBar>
#include <QSlider>
#include <QtTest>

namespace {

std::string title_of(Program& p)
{
    return p.w().windowTitle().toStdString();
}

// Waits until the workers have made what the title waits for.
void wait_idle(Program& p)
{
    p.w();
    while (!p.state.pending->idle())
        handle_events();
}

void choose_ratio(Program& p, int ratio)
{
    auto* combo = static_cast<QComboBox*>(p.now().组合框1.widget());
    combo->setCurrentIndex(combo->findText(QString::number(ratio)));
    emit combo->activated(combo->currentIndex());
}

// A source file of the format its name says, made from a photo-like picture.
QString source_file(const QDir& dir, const QString& name)
{
    const QImage picture = photo_like(75, 53);
    const QString suffix = QFileInfo(name).suffix();
    if (suffix != "gif")
        return write_picture(dir, name, picture, suffix.toUpper().toLatin1().constData());
    // Qt writes no GIF: the library makes it.
    ImageObject image;
    ImageLibrary::load_file(image, write_picture(dir, "gif-source.png", picture, "PNG").toStdString(), ImageFormat::Png);
    ImageLibrary::save_file(image, dir.filePath(name).toStdString(), ImageFormat::Gif);
    return dir.filePath(name);
}

}  // namespace

class TitleTest : public QObject {
    Q_OBJECT

private slots:
    void named_size_is_what_saving_writes_data();
    void named_size_is_what_saving_writes();
    void held_quality_is_named_once_it_is_made();
    void size_on_disk_is_read_after_a_save_whose_status_line_was_replaced();
    void name_that_saving_does_not_write_points_to_save_as();
    void picture_read_in_part_is_marked_data();
    void picture_read_in_part_is_marked();
    void source_of_several_pictures_says_what_saving_keeps();
    void window_has_the_programs_icon();

private:
    QTemporaryDir dir_;
};

void TitleTest::named_size_is_what_saving_writes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("ratio");
    QTest::addColumn<std::string>("format_named");
    for (const auto& [name, named] : {std::pair{"a.jpg", ""}, {"a.png", "PNG "}, {"a.gif", "GIF "}, {"a.bmp", "BMP "},
                                      {"a.ico", "ICO "}}) {
        for (const int ratio : {1, 2})
            QTest::addRow("%s at ratio %d", name, ratio) << QString(name) << ratio << std::string(named);
    }
}

// Before "保存" the title names a size; after it, the file on disk has that size, and the title
// names it twice: on disk now, and what "保存" would write again.
void TitleTest::named_size_is_what_saving_writes()
{
    QFETCH(QString, name);
    QFETCH(int, ratio);
    QFETCH(std::string, format_named);
    const QDir dir(QDir(dir_.path()).filePath(QStringLiteral("%1-%2").arg(name).arg(ratio)));
    QVERIFY(dir.mkpath("."));
    const QString path = source_file(dir, name);
    const std::string opened = size_text(QFileInfo(path).size());
    Program p;
    image_dropped(p.state, p.now(), path.toStdString());
    static_cast<QSlider*>(p.now().滑块条1.widget())->setSliderPosition(40);
    choose_ratio(p, ratio);
    QVERIFY2(title_of(p).find("计算中") != std::string::npos || ratio == 1 || format_named.empty(), title_of(p).c_str());
    wait_idle(p);
    const std::string before = title_of(p);

    QTest::mouseClick(p.now().按钮2.widget(), Qt::LeftButton);
    wait_idle(p);
    const std::string written = size_text(QFileInfo(path).size());
    const std::string named = " → " + format_named + written + " (";
    QVERIFY2(before.starts_with("a." + QFileInfo(name).suffix().toStdString() + "  " + opened + named), before.c_str());
    QVERIFY2(title_of(p).find("打开时 " + opened + "，现在 " + written + named) != std::string::npos, title_of(p).c_str());
}

// After a spinner step the size label shows the quality before, one behind; the title names what
// "保存" would write at the quality now held, once the idle workers have made it.
void TitleTest::held_quality_is_named_once_it_is_made()
{
    const QString path = write_picture(QDir(dir_.path()), "held.jpg", photo_like(300, 200), "JPG", 90);
    Program p;
    image_dropped(p.state, p.now(), path.toStdString());
    wait_idle(p);
    static_cast<QScrollBar*>(p.now().横向滚动条1.widget())->triggerAction(QAbstractSlider::SliderPageStepSub);
    wait_idle(p);
    const int held = ImageLibrary::quality(*p.state.image);
    QVERIFY(held != 90);
    ImageObject image;
    ImageLibrary::load_file(image, path.toStdString(), ImageFormat::Jpeg);
    ImageLibrary::set_quality(image, static_cast<std::uint8_t>(held));
    const std::string at_held = size_text(ImageLibrary::encode(ImageLibrary::snapshot(image)).size());
    QVERIFY2(at_held != p.w().标签5.caption(), "the size label is not one behind here; pick another step");
    QVERIFY2(title_of(p).find(" → " + at_held + " (") != std::string::npos, title_of(p).c_str());
}

// A save asked for, then a quality change at once: the change rewrites the status line before
// the save's turn comes, but the title still reads the file's size on disk once it is written.
void TitleTest::size_on_disk_is_read_after_a_save_whose_status_line_was_replaced()
{
    const QString path = write_picture(QDir(dir_.path()), "queued.bmp", photo_like(1600, 1200), "BMP");
    Program p;
    image_dropped(p.state, p.now(), path.toStdString());
    choose_ratio(p, 2);
    QTest::mouseClick(p.now().按钮2.widget(), Qt::LeftButton);
    static_cast<QSlider*>(p.now().滑块条1.widget())->setSliderPosition(30);
    wait_idle(p);
    const std::string on_disk = "，现在 " + size_text(QFileInfo(path).size()) + " → ";
    QVERIFY2(title_of(p).find(on_disk) != std::string::npos, (title_of(p) + " wants" + on_disk).c_str());
}

void TitleTest::name_that_saving_does_not_write_points_to_save_as()
{
    const QString path = write_picture(QDir(dir_.path()), "camera.JPG", photo_like(60, 40), "JPG");
    Program p;
    image_dropped(p.state, p.now(), path.toStdString());
    wait_idle(p);
    QCOMPARE(title_of(p), "camera.JPG  " + size_text(QFileInfo(path).size()) + "（“保存”不写 .JPG 文件，请用“另存为”） - 图片压缩");
}

void TitleTest::picture_read_in_part_is_marked_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("kept");  // the part of the file kept
    QTest::addColumn<bool>("incomplete");
    QTest::newRow("whole JPEG") << "whole.jpg" << 1.0 << false;
    QTest::newRow("JPEG cut in half") << "cut.jpg" << 0.5 << true;
    QTest::newRow("whole PNG") << "whole.png" << 1.0 << false;
    QTest::newRow("PNG cut in its pixels") << "cut.png" << 0.6 << true;
}

// From the load until another picture is loaded: a JPEG cut in half shows a grey lower half, and
// "保存" would write the grey into the file.
void TitleTest::picture_read_in_part_is_marked()
{
    QFETCH(QString, name);
    QFETCH(double, kept);
    QFETCH(bool, incomplete);
    const QString whole = write_picture(QDir(dir_.path()), "whole-" + name, photo_like(160, 120), QFileInfo(name).suffix() == "png" ? "PNG" : "JPG");
    const QByteArray bytes = read_bytes(whole);
    const QString path = write_bytes(QDir(dir_.path()), name, bytes.left(qsizetype(bytes.size() * kept)));
    Program p;
    image_dropped(p.state, p.now(), path.toStdString());
    wait_idle(p);
    QCOMPARE(title_of(p).starts_with(name.toStdString() + "（不完整）"), incomplete);
    image_dropped(p.state, p.now(), whole.toStdString());
    QVERIFY2(title_of(p).find("不完整") == std::string::npos, title_of(p).c_str());
}

// An icon of four entries (64, 48, 32 and 16 pixels) whose name says PNG: "保存" writes the largest entry only, and the
// title says so before the user saves; under its own name nothing is left out.
void TitleTest::source_of_several_pictures_says_what_saving_keeps()
{
    const QDir dir(dir_.path());
    ImageObject maker;
    ImageLibrary::load_file(maker, write_picture(dir, "icon-source.png", photo_like(64, 64), "PNG").toStdString(),
                            ImageFormat::Png);
    QVERIFY(ImageLibrary::save_file(maker, dir.filePath("logo.ico").toStdString(), ImageFormat::Ico));
    QVERIFY(QFile::copy(dir.filePath("logo.ico"), dir.filePath("logo.png")));
    Program p;
    image_dropped(p.state, p.now(), dir.filePath("logo.png").toStdString());
    wait_idle(p);
    QVERIFY2(title_of(p).ends_with("（“保存”只写 4 个图标中最大的一个） - 图片压缩"), title_of(p).c_str());
    image_dropped(p.state, p.now(), dir.filePath("logo.ico").toStdString());
    wait_idle(p);
    QVERIFY2(title_of(p).find("只写") == std::string::npos, title_of(p).c_str());
}

void TitleTest::window_has_the_programs_icon()
{
    Program p;
    const QIcon icon = p.w().windowIcon();
    QVERIFY2(!icon.isNull() && !icon.availableSizes().isEmpty(), "the window has no icon of its own");
    QVERIFY2(icon.cacheKey() != QApplication::style()->standardIcon(QStyle::SP_TitleBarMenuButton).cacheKey(),
             "the window shows Qt's own icon");
}

QTEST_MAIN(TitleTest)
#include "title_test.moc"
