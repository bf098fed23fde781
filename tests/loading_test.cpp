// Loading through the open dialog and by a drop onto the window: what the window shows after
// each kind of file, and that nothing changes for a cancelled dialog or an unusable path.

#include "encoding_at.h"
#include "names/file_names.h"
#include "picture_fixtures.h"
#include "window_fixture.h"
#include "workflow/loading.h"

#include <QMimeData>
#include <QSlider>
#include <QUrl>
#include <QtTest>

namespace {

// What the window must show after loading a file: the picture's size and quality.
struct Expected {
    // Width and height stay 0 when the file cannot be read, as the corrupt row below expects;
    // quality is 100 for every file that is not a JPEG.
    int width;
    int height;
    int quality;
};

// Sends the enter before the drop, as a real drag does, and both go straight to the window widget
// at a fixed point rather than to whatever child lies there.
void drop(QWidget* window, const QMimeData& data)
{
    QDragEnterEvent enter(QPoint(300, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    QDropEvent dropped(QPoint(300, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &dropped);
}

// Offers the file only as a URL, with no text, so the drop is taken from the URL list alone.
void drop_file(QWidget* window, const QString& path)
{
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    drop(window, data);
}

}  // namespace

class LoadingTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void loaded_file_fills_the_window_data();
    void loaded_file_fills_the_window();
    void path_ending_in_full_stop_changes_only_the_path_data();
    void path_ending_in_full_stop_changes_only_the_path();
    void cancelled_dialog_and_empty_drop_change_nothing();
    void drop_takes_the_first_local_file_only_data();
    void drop_takes_the_first_local_file_only();
    void drop_over_a_control_loads_the_file_data();
    void drop_over_a_control_loads_the_file();
    void canvas_shows_the_picture();
    void a_load_keeps_the_zoom_controls();
    void one_load_makes_three_encodings();

private:
    QTemporaryDir dir_;
};

// Writes every file the tests read, once for the whole run: JPEGs at known qualities, a PNG with
// alpha, files whose format cannot be told from the name, a .png whose contents are no picture,
// and "photo." for the full-stop tests.
void LoadingTest::initTestCase()
{
    const QDir dir(dir_.path());
    write_picture(dir, "photo.jpg", photo_like(61, 47), "JPG", 75);
    write_picture(dir, "alpha.png", photo_like(35, 39, true), "PNG");
    write_picture(dir, "photo.jpeg", photo_like(40, 30), "JPG", 90);
    write_picture(dir, "noextension", photo_like(33, 21), "PNG");
    write_picture(dir, "upper.JPG", photo_like(20, 10), "JPG", 50);
    write_bytes(dir, "corrupt.png", QByteArray("\x89PNG\r\n\x1a\nnot really a picture", 28));
    write_picture(dir, "photo.", photo_like(10, 10), "PNG");
}

// Crosses each file with both ways of loading, so each file gives two rows, tagged for example
// "jpeg at 75 by dialog" and "jpeg at 75 by drop".
void LoadingTest::loaded_file_fills_the_window_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("by_drop");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("quality");
    const std::initializer_list<std::tuple<const char*, const char*, Expected>> files{
        {"jpeg at 75", "photo.jpg", {61, 47, 75}},
        {"png with alpha", "alpha.png", {35, 39, 100}},
        {".jpeg extension", "photo.jpeg", {40, 30, 90}},
        {"no extension", "noextension", {33, 21, 100}},
        {"upper-case .JPG", "upper.JPG", {20, 10, 50}},
        {"corrupt file", "corrupt.png", {0, 0, 100}},
    };
    for (const auto& [name, file, expected] : files) {
        for (const bool by_drop : {false, true}) {
            const QByteArray tag = QByteArray(name) + (by_drop ? " by drop" : " by dialog");
            QTest::newRow(tag.constData()) << QString(file) << by_drop << expected.width << expected.height
                                           << expected.quality;
        }
    }
}

void LoadingTest::loaded_file_fills_the_window()
{
    QFETCH(QString, name);
    QFETCH(bool, by_drop);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, quality);
    const QString path = QDir(dir_.path()).filePath(name);
    // The window keeps and shows the path with the platform's separators, so both comparisons
    // below use that form.
    const std::string native = QDir::toNativeSeparators(path).toStdString();
    Program p;
    p.w().组合框1.set_text("4");  // a load puts the library's ratio back
    if (by_drop) {
        drop_file(p.window.get(), path);
    } else {
        answer_next_dialog(path);
        QTest::mouseClick(p.w().按钮1.widget(), Qt::LeftButton);
    }

    QCOMPARE(p.state.current_path, native);
    QCOMPARE(p.state.image_width, width);
    QCOMPARE(p.state.image_height, height);
    // The canvas sits at (195, 5) and takes the picture's own size; for the corrupt file that is 0
    // x 0.
    QCOMPARE(p.w().画板1.widget()->geometry(), QRect(195, 5, width, height));
    QCOMPARE(p.w().编辑框1.text(), native);
    // The ratio was set to 4 before the load, so "1" here proves the load reset it.
    QCOMPARE(p.w().组合框1.text(), std::string("1"));
    QCOMPARE(p.w().编辑框2.text(), std::to_string(quality));
    QCOMPARE(p.w().滑块条1.position(), quality);
    QCOMPARE(p.w().横向滚动条1.position(), quality);
    // The expected label is worked out independently, from a fresh encoding of the file at the
    // expected quality, so that label and status line are checked against real bytes.
    const std::string size = size_text(encoding_at(native, quality).size());
    QCOMPARE(p.w().标签5.caption(), size);
    QCOMPARE(p.w().状态.caption(), resolution_segment(width, height) + size_segment(size));
}

void LoadingTest::path_ending_in_full_stop_changes_only_the_path_data()
{
    QTest::addColumn<bool>("by_drop");
    QTest::newRow("by dialog") << false;
    QTest::newRow("by drop") << true;
}

// A path ending in a full stop is taken as the current path but loads nothing; everything else
// must still show the picture loaded before it.
void LoadingTest::path_ending_in_full_stop_changes_only_the_path()
{
    QFETCH(bool, by_drop);
    const QDir dir(dir_.path());
    Program p;
    const QString alpha = QDir::toNativeSeparators(dir.filePath("alpha.png"));  // as the view hands it over
    image_dropped(p.state, p.w(), alpha.toStdString());
    const QString status = QString::fromStdString(p.w().状态.caption());
    // Saved so the test can prove the failed load started no new encoding.
    const auto encodes = p.state.image->encode_calls();
    const QString path = dir.filePath("photo.");
    if (by_drop) {
        drop_file(p.window.get(), path);
    } else {
        answer_next_dialog(path);
        QTest::mouseClick(p.w().按钮1.widget(), Qt::LeftButton);
    }
    // Read once, because on Windows the dialog may hand back the name without its full stop.
    const std::string held = p.state.current_path;
#ifdef Q_OS_WIN
    // On Windows "photo." names the file "photo", and the file dialog may hand back either; handed
    // "photo", the window opens that file as any other.
    if (!held.ends_with('.')) {
        QCOMPARE(held + '.', QDir::toNativeSeparators(path).toStdString());
        QCOMPARE(p.state.image_width, 10);
        return;
    }
#endif
    // The width is still alpha.png's 35, not photo's 10, and the path box still shows alpha.png
    // although the held path changed.
    QCOMPARE(held, QDir::toNativeSeparators(path).toStdString());
    QCOMPARE(p.state.image_width, 35);
    QCOMPARE(p.state.image->encode_calls(), encodes);
    QCOMPARE(QString::fromStdString(p.w().状态.caption()), status);
    QCOMPARE(p.w().编辑框1.text(), alpha.toStdString());
}

// An empty dialog answer stands for a cancel, and an empty path stands for a drop that carried
// nothing; neither may replace the loaded picture.
void LoadingTest::cancelled_dialog_and_empty_drop_change_nothing()
{
    const std::string png = QDir(dir_.path()).filePath("alpha.png").toStdString();
    Program p;
    image_dropped(p.state, p.w(), png);
    const std::string status = p.w().状态.caption();
    answer_next_dialog(QString());
    // A double click on the canvas opens the same dialog as the open button, and gets the empty
    // answer.
    QTest::mouseDClick(p.w().画板1.widget(), Qt::LeftButton);  // the canvas opens the dialog too
    image_dropped(p.state, p.w(), "");
    QCOMPARE(p.state.current_path, png);
    QCOMPARE(p.w().状态.caption(), status);
    QCOMPARE(p.state.image_width, 35);
}

// The first usable local file wins: remote URLs are passed over, a list of remote ones alone loads
// nothing, and a path offered only as text is not loaded.
void LoadingTest::drop_takes_the_first_local_file_only_data()
{
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("loaded");  // empty: the drop changes nothing
    const QDir dir(dir_.path());
    const QUrl jpeg = QUrl::fromLocalFile(dir.filePath("photo.jpg"));
    const QUrl png = QUrl::fromLocalFile(dir.filePath("alpha.png"));
    QTest::newRow("two files") << QList<QUrl>{jpeg, png} << QString() << dir.filePath("photo.jpg");
    // The remote URL comes first, so this row shows the local file behind it is still found.
    QTest::newRow("remote then local") << QList<QUrl>{QUrl("https://example.org/a.png"), png} << QString()
                                       << dir.filePath("alpha.png");
    QTest::newRow("remote only") << QList<QUrl>{QUrl("https://example.org/a.png")} << QString() << QString();
    QTest::newRow("plain text") << QList<QUrl>{} << dir.filePath("photo.jpg") << QString();
}

void LoadingTest::drop_takes_the_first_local_file_only()
{
    QFETCH(QList<QUrl>, urls);
    QFETCH(QString, text);
    QFETCH(QString, loaded);
    Program p;
    QMimeData data;
    if (!urls.isEmpty())
        data.setUrls(urls);
    if (!text.isEmpty())
        data.setText(text);
    drop(p.window.get(), data);
    QCOMPARE(p.state.current_path, QDir::toNativeSeparators(loaded).toStdString());
    // A load makes three encodings, as one_load_makes_three_encodings checks, so 0 shows that
    // nothing was loaded.
    QCOMPARE(p.state.image->encode_calls(), std::uint64_t{loaded.isEmpty() ? 0u : 3u});
}

// Each control is named by its object name, which findChild looks up in the test below.
void LoadingTest::drop_over_a_control_loads_the_file_data()
{
    QTest::addColumn<QString>("control");
    QTest::newRow("path box") << "编辑框1";
    QTest::newRow("quality box") << "编辑框2";
    QTest::newRow("panel") << "外形框1";
    QTest::newRow("status line") << "状态";
}

void LoadingTest::drop_over_a_control_loads_the_file()
{
    QFETCH(QString, control);
    Program p;
    // The window must be shown and exposed before it has a platform window to receive the events
    // below.
    p.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(p.window.get()));
    auto* target = p.window->findChild<QWidget*>(control);
    QVERIFY2(target, qPrintable(control + " not found"));
    // Delivered through the window's platform window, as a real drop is: Qt hands it to the
    // control under the pointer, or to the nearest parent that accepts drops.
    const QPoint at = target->mapTo(p.window.get(), target->rect().center());
    const QString path = QDir(dir_.path()).filePath("photo.jpg");
    // A file manager also offers the path as text, which an edit box would take.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    data.setText(path);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(p.window->windowHandle(), &enter);
    QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(p.window->windowHandle(), &dropped);
    QVERIFY2(p.state.current_path == QDir::toNativeSeparators(path).toStdString(),
             qPrintable(control + " took the dropped file instead of the window"));
    // 75 is photo.jpg's quality, so the quality box holds the loaded picture's value and not the
    // dropped text.
    QCOMPARE(p.w().编辑框2.text(), std::string("75"));
}

// Compares three pixels of the canvas with the source picture; the tolerance of 90, summed over
// red, green and blue, allows for the loss of a JPEG written at 75.
void LoadingTest::canvas_shows_the_picture()
{
    const QImage source = photo_like(61, 47);
    Program p;
    image_dropped(p.state, p.w(), QDir(dir_.path()).filePath("photo.jpg").toStdString());
    const QImage shown = p.shown(p.w().画板1.widget()).convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown.size(), source.size());
    // Points chosen well inside the 61 x 47 picture, away from its edges.
    for (const QPoint at : {QPoint(5, 5), QPoint(30, 20), QPoint(55, 40)}) {
        const QColor a = shown.pixelColor(at);
        const QColor b = source.pixelColor(at);
        const int error = std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
        QVERIFY2(error < 90, qPrintable(QStringLiteral("pixel %1,%2 off by %3").arg(at.x()).arg(at.y()).arg(error)));
    }
}

// Sets the zoom slider to 50 before loading, then checks that the load leaves the slider, its
// label and the canvas placement as they were.
void LoadingTest::a_load_keeps_the_zoom_controls()
{
    Program p;
    static_cast<QSlider*>(p.w().滑块条2.widget())->setSliderPosition(50);
    image_dropped(p.state, p.w(), QDir(dir_.path()).filePath("photo.jpg").toStdString());
    QCOMPARE(p.w().滑块条2.position(), 50);
    QCOMPARE(p.w().标签6.caption(), std::string("缩放: 50%"));
    // The canvas still takes the picture's full 61 x 47 at (195, 5) with the zoom at 50.
    QCOMPARE(p.w().画板1.widget()->geometry(), QRect(195, 5, 61, 47));
}

// A drop of one file makes exactly three encode calls on the image, which the drop test above also
// relies on.
void LoadingTest::one_load_makes_three_encodings()
{
    Program p;
    image_dropped(p.state, p.w(), QDir(dir_.path()).filePath("photo.jpg").toStdString());
    QCOMPARE(p.state.image->encode_calls(), std::uint64_t{3});
}

QTEST_MAIN(LoadingTest)
#include "loading_test.moc"
