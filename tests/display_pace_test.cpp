// The display's pace as tables: when a replaced refresh is kept and shown, how long a newer input
// rests beside it, what one encoding is taken to cost, and how long the display has waited. Times
// in ms, passed in; no clock runs.

#include "workflow/display_pace.h"

#include <QtTest>

#include <functional>
#include <map>

// Each slot pair is a table: the _data slot adds named rows, and QtTest runs the plain slot once
// per row, fetching each column by its name.
class DisplayPaceTest : public QObject {
    Q_OBJECT

private slots:
    void keeps_data();
    void keeps();
    void rest_data();
    void rest();
    void encoding_ms_data();
    void encoding_ms();
    void waited_data();
    void waited();
};

void DisplayPaceTest::keeps_data()
{
    QTest::addColumn<double>("ran");
    QTest::addColumn<double>("waited");
    QTest::addColumn<double>("one");
    QTest::addColumn<bool>("worker_left");
    QTest::addColumn<bool>("keeps");
    // The rows set the bar for keeping a refresh at a tenth of one encoding or 20 ms, whichever is
    // less: 10 of 100 and 20 of 1000 keep it, while 9.9 and 19 do not. A display that has waited a
    // quarter of an encoding (25 of 100) keeps it even after 1 ms. With no worker left, only
    // waiting half an encoding (50 of 100) keeps it, however far the encoding ran.
    QTest::newRow("a tenth of an encoding done") << 10.0 << 0.0 << 100.0 << true << true;
    QTest::newRow("just short of a tenth, the display fresh") << 9.9 << 9.9 << 100.0 << true << false;
    QTest::newRow("20 ms into a long encoding") << 20.0 << 20.0 << 1000.0 << true << true;
    QTest::newRow("19 ms into a long encoding") << 19.0 << 19.0 << 1000.0 << true << false;
    QTest::newRow("just started, the display waited a quarter") << 1.0 << 25.0 << 100.0 << true << true;
    QTest::newRow("replaced in the same turn") << 0.0 << 0.0 << 100.0 << true << false;
    QTest::newRow("no worker left: far along, but waited under half") << 90.0 << 49.0 << 100.0 << false << false;
    QTest::newRow("no worker left: waited half") << 0.0 << 50.0 << 100.0 << false << true;
}

void DisplayPaceTest::keeps()
{
    QFETCH(double, ran);
    QFETCH(double, waited);
    QFETCH(double, one);
    QFETCH(bool, worker_left);
    QFETCH(bool, keeps);
    QCOMPARE(DisplayPace::keeps(ran, waited, one, worker_left), keeps);
}

void DisplayPaceTest::rest_data()
{
    QTest::addColumn<double>("one");
    QTest::addColumn<double>("asked");
    QTest::addColumn<double>("now");
    QTest::addColumn<double>("left");
    // The rest is a tenth of one encoding, counted from the ask and capped at 30 ms. So 20 + 10 −
    // 25 leaves 5, at 30 nothing is left, and for a 1000 ms encoding 20 + 30 − 20 leaves 30.
    QTest::newRow("a tenth of an encoding") << 100.0 << 20.0 << 25.0 << 5.0;
    QTest::newRow("rested enough") << 100.0 << 20.0 << 30.0 << 0.0;
    QTest::newRow("at most 30 ms") << 1000.0 << 20.0 << 20.0 << 30.0;
}

void DisplayPaceTest::rest()
{
    QFETCH(double, one);
    QFETCH(double, asked);
    QFETCH(double, now);
    QFETCH(double, left);
    QCOMPARE(DisplayPace::rest_left(asked, now, one), left);
}

void DisplayPaceTest::encoding_ms_data()
{
    QTest::addColumn<QList<QPointF>>("encoded");  // megapixels, ms
    QTest::addColumn<double>("megapixels");
    QTest::addColumn<double>("ms");
    // The expected cost is megapixels times a rate in ms per megapixel: 40 with no history, else
    // the lowest rate among the last four recorded encodings. The rows trace it: 2.5 × 40 = 100;
    // 300 / 2 = 150; rates 200, 100, 300 and 250 give 100; with five made, the 50 falls out and
    // 200 is the least left; zero pixels and 0.5 ms are ignored, so 40 stays.
    QTest::newRow("first guess: 40 ms a megapixel") << QList<QPointF>{} << 2.5 << 100.0;
    QTest::newRow("at the rate of one made") << QList<QPointF>{{2, 300}} << 1.0 << 150.0;
    QTest::newRow("the quickest of the last four")
        << QList<QPointF>{{1, 200}, {2, 200}, {1, 300}, {1, 250}} << 1.0 << 100.0;
    QTest::newRow("one before the last four is forgotten")
        << QList<QPointF>{{1, 50}, {1, 200}, {1, 300}, {1, 250}, {1, 400}} << 1.0 << 200.0;
    QTest::newRow("no pixels, or under 1 ms, tells nothing") << QList<QPointF>{{0, 100}, {1, 0.5}} << 1.0 << 40.0;
}

void DisplayPaceTest::encoding_ms()
{
    QFETCH(QList<QPointF>, encoded);
    QFETCH(double, megapixels);
    QFETCH(double, ms);
    // Each row gets a fresh DisplayPace, so no encoding history carries from one row to the next.
    DisplayPace pace;
    for (const QPointF& made : encoded)
        pace.encoded(made.x(), made.y());
    QCOMPARE(pace.encoding_ms(megapixels), ms);
}

void DisplayPaceTest::waited_data()
{
    QTest::addColumn<QStringList>("events");  // what happened to the display, and when
    QTest::addColumn<double>("now");
    QTest::addColumn<double>("waited");
    // Waiting counts from the first unanswered ask, not the latest: 30 − 10 = 20. A picture shown
    // with more to come restarts the count at 50 (60 − 50 = 10). A plain shown or caught_up ends
    // the count, so the next ask (100 or 40) starts a new one.
    QTest::newRow("since the first refresh asked") << QStringList{"asked 10", "asked 20"} << 30.0 << 20.0;
    QTest::newRow("since the last picture, more waiting") << QStringList{"asked 10", "shown-more 50"} << 60.0 << 10.0;
    QTest::newRow("since falling behind again after a picture")
        << QStringList{"asked 10", "shown 50", "asked 100"} << 110.0 << 10.0;
    QTest::newRow("since falling behind again after the display was dropped")
        << QStringList{"asked 10", "caught-up 30", "asked 40"} << 50.0 << 10.0;
}

void DisplayPaceTest::waited()
{
    QFETCH(QStringList, events);
    QFETCH(double, now);
    QFETCH(double, waited);
    DisplayPace pace;
    const std::map<QString, std::function<void(double)>> happens{
        {"asked", [&](double at) { pace.refresh_asked(at); }},
        {"shown", [&](double at) { pace.refresh_shown(at, false); }},
        {"shown-more", [&](double at) { pace.refresh_shown(at, true); }},
        {"caught-up", [&](double) { pace.caught_up(); }},
    };
    // Each event is a name and a time; the name picks the call and the second word is parsed as
    // ms, which caught-up ignores.
    for (const QString& event : events)
        happens.at(event.section(' ', 0, 0))(event.section(' ', 1, 1).toDouble());
    QCOMPARE(pace.waited(now), waited);
}

// DisplayPace is driven with numbers only, so the test needs no GUI application.
QTEST_GUILESS_MAIN(DisplayPaceTest)
#include "display_pace_test.moc"
