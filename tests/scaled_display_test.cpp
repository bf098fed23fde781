// The window on a display scaled to 150 % (Windows's usual setting on a laptop): the controls keep
// their places in device-independent pixels, and the picture is drawn from as many of its pixels
// as the screen shows, not enlarged from a smaller decoding.

#include "picture_fixtures.h"
#include "window_fixture.h"
#include "workflow/loading.h"

#include <QSlider>
#include <QtTest>

class ScaledDisplayTest : public QObject {
    Q_OBJECT

private slots:
    void controls_keep_their_places();
    void picture_is_drawn_for_the_screens_pixels();

private:
    QTemporaryDir dir_;
};

void ScaledDisplayTest::controls_keep_their_places()
{
    QCOMPARE(qApp->devicePixelRatio(), 1.5);
    const QString path = write_picture(QDir(dir_.path()), "photo.png", photo_like(120, 90), "PNG");
    Program p;
    image_dropped(p.state, p.w(), path.toStdString());
    QCOMPARE(p.w().画板1.widget()->geometry(), QRect(195, 5, 120, 90));
    QCOMPARE(p.w().按钮1.widget()->geometry(), QRect(167, 16, 60, 24));
    QCOMPARE(p.w().标签5.widget()->geometry(), QRect(131, 180, 93, 24));
    QCOMPARE(p.w().画板1.widget()->grab().size(), QSize(180, 135));  // the screen's pixels
}

// A 600 x 400 photo at 50 % fills 300 x 200 device-independent pixels, 450 x 300 on the screen.
// Drawn from a 450 x 300 decoding it is the photo made smaller (3.7 grey levels from Qt's own
// reduction on average, the decoder's scaling and the encoding); enlarged from a 300 x 200 one,
// its fine texture is smeared (5.4 levels away, as far as Qt's enlargement of its own reduction).
void ScaledDisplayTest::picture_is_drawn_for_the_screens_pixels()
{
    const QImage photo = photo_like(600, 400);
    const QString path = write_picture(QDir(dir_.path()), "big.png", photo, "PNG");
    Program p;
    image_dropped(p.state, p.w(), path.toStdString());
    static_cast<QSlider*>(p.w().滑块条2.widget())->setSliderPosition(50);
    QCOMPARE(p.w().画板1.widget()->size(), QSize(300, 200));
    const QImage shown = p.shown(p.w().画板1.widget());
    QCOMPARE(shown.size(), QSize(450, 300));
    const QImage expected = photo.scaled(450, 300, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage enlarged = photo.scaled(300, 200, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                .scaled(450, 300, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const auto mean_difference = [](const QImage& a, const QImage& b) {
        const QImage x = a.convertToFormat(QImage::Format_RGB32);
        const QImage y = b.convertToFormat(QImage::Format_RGB32);
        double sum = 0;
        for (int row = 0; row < x.height(); ++row)
            for (int col = 0; col < x.width(); ++col) {
                const QRgb s = x.pixel(col, row), t = y.pixel(col, row);
                sum += std::abs(qRed(s) - qRed(t)) + std::abs(qGreen(s) - qGreen(t)) + std::abs(qBlue(s) - qBlue(t));
            }
        return sum / (3.0 * x.width() * x.height());
    };
    const double drawn = mean_difference(shown, expected);
    const double smeared = mean_difference(enlarged, expected);
    QVERIFY2(drawn < smeared * 3 / 4, qPrintable(QStringLiteral("drawn %1 from the photo, an enlarged decoding %2")
                                                  .arg(drawn).arg(smeared)));
}

int main(int argc, char** argv)
{
    qputenv("QT_SCALE_FACTOR", "1.5");
    QApplication application(argc, argv);
    ScaledDisplayTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "scaled_display_test.moc"
