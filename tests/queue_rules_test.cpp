// The queue's rules as tables of "inputs -> writes": which waiting step a newer one replaces, which
// replaced refresh is kept and shown for progress, when a newer input starts beside it, what is
// prepared ahead and when that gives way, that saves are always written, and when the pointer is
// busy. Each row runs the queue on a clock moved by hand, with workers that finish each job after
// a chosen time (at once when stopped), and compares what the queue wrote and what the workers
// did, each with its time in ms.

#include "queue_fixture.h"

#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

// Three tables go through one row runner; the picture is loaded once and shared, while every row
// gets a fresh queue, clock and workers.
class QueueRulesTest : public QObject {
    Q_OBJECT

private slots:
    // Loads the 8x6 PNG once for all rows; the fake workers never encode it and take their timings
    // from World, so its pixels play no part.
    void initTestCase();
    void replacement_data();
    void replacement();
    void progress_data();
    void progress();
    void preparing_data();
    void preparing();

private:
    void run_row();
    // Holds the written PNG for the whole test case.
    QTemporaryDir dir_;
    ImageObject image_;
};

void QueueRulesTest::initTestCase()
{
    const QString path = QDir(dir_.path()).filePath("small.png");
    QImage(8, 6, QImage::Format_RGB32).save(path);
    ImageLibrary::load_file(image_, path.toStdString(), ImageFormat::Png);
    // A failure here ends the run before any table, since every row snapshots this image.
    QVERIFY(image_.handle() != 0);
}

namespace {

// The same three columns for all three tables: the script, then the expected writes and work logs.
void columns()
{
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<QStringList>("writes");
    QTest::addColumn<QStringList>("work");
}

}  // namespace

// Shared by all three slots: QtTest runs a slot once per row of its _data table, and each call
// builds a new Run, so no time, alarm or kept encoding carries over.
void QueueRulesTest::run_row()
{
    QFETCH(QStringList, inputs);
    QFETCH(QStringList, writes);
    QFETCH(QStringList, work);
    Run run(ImageLibrary::snapshot(image_).picture);
    run.script(inputs);
    // Whole lists are compared, so the order and each entry's time must match, not only the set of
    // outcomes.
    QCOMPARE(run.world.writes, writes);
    QCOMPARE(run.world.work, work);
}

// Encodings take 100 ms, a save 20. Inputs at one time come in one turn of the event loop, where
// no replaced refresh is kept for progress, so these rows show the table of step_replacement.h.
void QueueRulesTest::replacement_data()
{
    columns();
    // Both refreshes start at 0; with no kept refresh inside one turn, 50 is stopped at once and
    // only 40 is written, at 100.
    QTest::newRow("a refresh replaced in the same turn keeps nothing")
        << QStringList{"0 refresh 50", "0 refresh 40"}
        << QStringList{"0 pointer busy", "100 refresh 40", "100 pointer usual"}
        << QStringList{"0 start 50", "0 start 40", "0 stop 50", "100 end 40"};
    QTest::newRow("a status line waits for the refresh before it")
        << QStringList{"0 refresh 61", "0 status zoom"}
        << QStringList{"0 pointer busy", "100 refresh 61", "100 status zoom", "100 pointer usual"}
        << QStringList{"0 start 61", "100 end 61"};
    QTest::newRow("a status line replaces the one before it")
        << QStringList{"0 refresh 61", "0 status a", "0 status b"}
        << QStringList{"0 pointer busy", "100 refresh 61", "100 status b", "100 pointer usual"}
        << QStringList{"0 start 61", "100 end 61"};
    // Status a waits behind 61; refresh 62 then drops it and stops 61, so only 62 is written.
    QTest::newRow("a refresh replaces a waiting status line, which never replaces a refresh")
        << QStringList{"0 refresh 61", "0 status a", "0 refresh 62"}
        << QStringList{"0 pointer busy", "100 refresh 62", "100 pointer usual"}
        << QStringList{"0 start 61", "0 start 62", "0 stop 61", "100 end 62"};
    QTest::newRow("a load's background, then its refresh: both shown, from one encoding")
        << QStringList{"0 background 90", "0 refresh 90"}
        << QStringList{"0 pointer busy", "100 background 90", "100 refresh 90", "100 pointer usual"}
        << QStringList{"0 start 90", "100 end 90"};
    // Background 80 replaces background 90, but refresh 90 stays and is written first; the two
    // encodings run side by side from 0.
    QTest::newRow("a background is replaced by the next background only")
        << QStringList{"0 background 90", "0 refresh 90", "0 background 80"}
        << QStringList{"0 pointer busy", "100 refresh 90", "100 background 80", "100 pointer usual"}
        << QStringList{"0 start 90", "0 start 80", "100 end 90", "100 end 80"};
    QTest::newRow("a save's status line waits for the refresh before it")
        << QStringList{"0 refresh 61", "0 save 61"}
        << QStringList{"0 pointer busy", "100 refresh 61", "100 saved 61", "100 after save 61", "100 pointer usual"}
        << QStringList{"0 start 61", "0 start save 61", "20 end save 61", "100 end 61"};
    // The save ends at 20 and its after-save line is written then; its saved line is the status
    // line replaced by refresh 62.
    QTest::newRow("a save between two refreshes is written, its status line replaced by the later one")
        << QStringList{"0 refresh 61", "0 save 61", "0 refresh 62"}
        << QStringList{"0 pointer busy", "20 after save 61", "100 refresh 62", "100 pointer usual"}
        << QStringList{"0 start 61", "0 start save 61", "0 start 62", "0 stop 61", "20 end save 61", "100 end 62"};
    // Save 62 starts only when save 61 ends at 20; only the later saved line is written, 61's
    // being replaced.
    QTest::newRow("two saves are written one at a time, in order")
        << QStringList{"0 save 61", "0 save 62"}
        << QStringList{"0 pointer busy", "20 after save 61", "40 saved 62", "40 after save 62", "40 pointer usual"}
        << QStringList{"0 start save 61", "20 end save 61", "20 start save 62", "40 end save 62"};
    // Status a is written at 0 with nothing pending; save-as passes no status callback, so status
    // b is not replaced and waits for the save's end at 20.
    QTest::newRow("a quiet save writes no status line and replaces none")
        << QStringList{"0 status a", "0 save-as 61", "0 status b"}
        << QStringList{"0 status a", "0 pointer busy", "20 after save 61", "20 status b", "20 pointer usual"}
        << QStringList{"0 start save 61", "20 end save 61"};
    // At 10 refresh 61 is stopped and the background dropped, while the save still ends at 20 and
    // writes both its lines.
    QTest::newRow("a new picture drops all but the saves, whose status line is still written")
        << QStringList{"0 refresh 61", "0 save 61", "0 background 61", "10 new-picture"}
        << QStringList{"0 pointer busy", "20 saved 61", "20 after save 61", "20 pointer usual"}
        << QStringList{"0 start 61", "0 start save 61", "10 stop 61", "20 end save 61"};
    // With 61 kept no job starts, the pointer never turns busy, and both lines are written at 0.
    QTest::newRow("a kept encoding is shown within the handler")
        << QStringList{"0 kept 61", "0 refresh 61", "0 status a"}
        << QStringList{"0 refresh 61", "0 status a"}
        << QStringList{};
    // At 5 the waiting save 62 starts before the queue is destroyed; the workers' destructor then
    // ends both saves and stops 62, and no saved or after-save line is written.
    QTest::newRow("closing writes the saves asked for and stops the encodings")
        << QStringList{"0 refresh 61", "0 save 61", "0 refresh 62", "0 save 62", "5 close"}
        << QStringList{"0 pointer busy", "5 pointer usual"}
        << QStringList{"0 start 61", "0 start save 61", "0 start 62", "0 stop 61", "5 start save 62", "5 end save 61",
                       "5 stop 62", "5 end save 62"};
}

// Each of the three slots only runs the shared row runner on its own table.
void QueueRulesTest::replacement()
{
    run_row();
}

// A replaced refresh whose encoding has run a tenth of an encoding (20 ms at most), or for which
// the display has waited a quarter of one, is finished and shown; half of one when the encoder
// memory or a save leaves no worker for the newest. The newest then rests a tenth of an
// encoding (30 ms at most) before it starts beside the kept one; while the hand holds the slider
// it waits for the kept one to end, and letting go stops a kept one not nine tenths done.
void QueueRulesTest::progress_data()
{
    columns();
    // Refresh 1 has run 10 ms, a tenth of 100, when 2 arrives, so it is kept; 3 replaces 2 before
    // its rest ends, rests 10 ms itself, starts at 30 and ends at 130.
    QTest::newRow("three moves 10 ms apart: the first kept, then the last")
        << QStringList{"0 refresh 1", "10 refresh 2", "20 refresh 3"}
        << QStringList{"0 pointer busy", "100 refresh 1", "130 refresh 3", "130 pointer usual"}
        << QStringList{"0 start 1", "30 start 3", "100 end 1", "130 end 3"};
    // A 9 ms run is under the tenth, so 50 stops and 40 starts at once.
    QTest::newRow("replaced before a tenth of an encoding, the display fresh: stopped")
        << QStringList{"0 refresh 50", "9 refresh 40"}
        << QStringList{"0 pointer busy", "109 refresh 40", "109 pointer usual"}
        << QStringList{"0 start 50", "9 start 40", "9 stop 50", "109 end 40"};
    // With 1000 ms encodings the tenth is capped at 20 ms, so a 19 ms run still stops.
    QTest::newRow("a long encoding: 19 ms run is too little")
        << QStringList{"0 encodings-take 1000", "0 refresh 50", "19 refresh 40"}
        << QStringList{"0 pointer busy", "1019 refresh 40", "1019 pointer usual"}
        << QStringList{"0 start 50", "19 start 40", "19 stop 50", "1019 end 40"};
    // Kept at exactly 20 ms; the rest, a tenth of 1000 capped at 30, starts 40 at 50, so it ends
    // at 1050.
    QTest::newRow("a long encoding: 20 ms run is kept; the newest rests 30 ms")
        << QStringList{"0 encodings-take 1000", "0 refresh 50", "20 refresh 40"}
        << QStringList{"0 pointer busy", "1000 refresh 50", "1050 refresh 40", "1050 pointer usual"}
        << QStringList{"0 start 50", "50 start 40", "1000 end 50", "1050 end 40"};
    // Each refresh is replaced after a 5 ms run and stopped, until at 25 the display has waited 25
    // ms, a quarter of 100, so 5 is kept and 6 starts at 35.
    QTest::newRow("inputs every 5 ms: kept once the display has waited a quarter of an encoding")
        << QStringList{"0 refresh 1", "5 refresh 2", "10 refresh 3", "15 refresh 4", "20 refresh 5", "25 refresh 6"}
        << QStringList{"0 pointer busy", "120 refresh 5", "135 refresh 6", "135 pointer usual"}
        << QStringList{"0 start 1", "5 start 2", "5 stop 1", "10 start 3", "10 stop 2", "15 start 4", "15 stop 3",
                       "20 start 5", "20 stop 4", "35 start 6", "120 end 5", "135 end 6"};
    // 1 is kept at 20; 2 starts at 30 and has run 10 ms, a tenth, when 3 arrives, yet is stopped
    // because 1 is already kept; 3 starts at 50.
    QTest::newRow("one kept at a time: a second replaced refresh is stopped")
        << QStringList{"0 refresh 1", "20 refresh 2", "40 refresh 3"}
        << QStringList{"0 pointer busy", "100 refresh 1", "150 refresh 3", "150 pointer usual"}
        << QStringList{"0 start 1", "30 start 2", "40 stop 2", "50 start 3", "100 end 1", "150 end 3"};
    // At ratio 2 an encoding takes 100/4 = 25 ms. 1/2 ends at 25 but is written only at 100 after
    // background 90, and while it waits it still counts as kept, so 2/2 stops when 3/2 arrives.
    QTest::newRow("one kept at a time, also once it is done and waits behind a load's background")
        << QStringList{"0 background 90", "0 refresh 1/2", "10 refresh 2/2", "30 refresh 3/2"}
        << QStringList{"0 pointer busy", "100 background 90", "100 refresh 1/2", "100 refresh 3/2", "100 pointer usual"}
        << QStringList{"0 start 90", "0 start 1/2", "25 end 1/2", "25 start 2/2", "30 start 3/2", "30 stop 2/2",
                       "55 end 3/2", "100 end 90"};
    // The guess of 1000 would cap the tenth at 20 ms; after 1 took 100, 2's 10 ms run at 210
    // counts as a tenth, so it is kept and 3 starts at 220.
    QTest::newRow("learnt from the encodings made: 10 ms is a tenth of the 100 one took, not of 1000")
        << QStringList{"0 first-guess 1000", "0 refresh 1", "200 refresh 2", "210 refresh 3"}
        << QStringList{"0 pointer busy", "100 refresh 1", "100 pointer usual", "200 pointer busy", "300 refresh 2",
                       "320 refresh 3", "320 pointer usual"}
        << QStringList{"0 start 1", "100 end 1", "200 start 2", "220 start 3", "300 end 2", "320 end 3"};
    // No second job starts; the encoding of 50 already running serves the later refresh too.
    QTest::newRow("a refresh asking for the encoding under way takes it over")
        << QStringList{"0 refresh 50", "20 refresh 50"}
        << QStringList{"0 pointer busy", "100 refresh 50", "100 pointer usual"}
        << QStringList{"0 start 50", "100 end 50"};
    // With two encodings never fitting together the threshold is half of 100, and at 49 ms 50 is
    // stopped.
    QTest::newRow("one encoding at a time: not kept before half an encoding's wait")
        << QStringList{"0 one-at-a-time", "0 refresh 50", "49 refresh 40"}
        << QStringList{"0 pointer busy", "149 refresh 40", "149 pointer usual"}
        << QStringList{"0 start 50", "49 start 40", "49 stop 50", "149 end 40"};
    // At 50 ms the encoding of 50 is kept; 40 cannot run beside it, so it starts when 50 ends at
    // 100 and ends at 200.
    QTest::newRow("one encoding at a time: kept after half an encoding's wait, the newest after it")
        << QStringList{"0 one-at-a-time", "0 refresh 50", "50 refresh 40"}
        << QStringList{"0 pointer busy", "100 refresh 50", "200 refresh 40", "200 pointer usual"}
        << QStringList{"0 start 50", "100 end 50", "100 start 40", "200 end 40"};
    // 2 and then 3 wait while 1 runs; 3 replaces 2 and starts at 100; letting go at 250 adds
    // nothing to either log.
    QTest::newRow("the slider held: the newest waits for the kept one instead of sharing the cores")
        << QStringList{"0 hold", "0 refresh 1", "20 refresh 2", "40 refresh 3", "250 let-go"}
        << QStringList{"0 pointer busy", "100 refresh 1", "200 refresh 3", "200 pointer usual"}
        << QStringList{"0 start 1", "100 end 1", "100 start 3", "200 end 3"};
    // At 89 ms 1 is under nine tenths of 100, so letting go stops it and starts 2.
    QTest::newRow("let go: a kept encoding far from done is stopped, the newest starts at once")
        << QStringList{"0 hold", "0 refresh 1", "20 refresh 2", "89 let-go"}
        << QStringList{"0 pointer busy", "189 refresh 2", "189 pointer usual"}
        << QStringList{"0 start 1", "89 start 2", "89 stop 1", "189 end 2"};
    // At 90 ms 1 is nine tenths done, so it finishes at 100 while 2 runs beside it from 90.
    QTest::newRow("let go: a kept encoding nine tenths done is finished, the newest beside it")
        << QStringList{"0 hold", "0 refresh 1", "20 refresh 2", "90 let-go"}
        << QStringList{"0 pointer busy", "100 refresh 1", "190 refresh 2", "190 pointer usual"}
        << QStringList{"0 start 1", "90 start 2", "100 end 1", "190 end 2"};
    // Encodings take 200 and the save holds the other worker from 15 to 35; at 25 refresh 50 has
    // run 25 ms, past the 20 ms cap but short of half of 200, so it stops.
    QTest::newRow("a save on the other worker: not kept before half an encoding's wait")
        << QStringList{"0 encodings-take 200", "0 refresh 50", "15 save 50", "25 refresh 40"}
        << QStringList{"0 pointer busy", "35 after save 50", "225 refresh 40", "225 pointer usual"}
        << QStringList{"0 start 50", "15 start save 50", "25 start 40", "25 stop 50", "35 end save 50", "225 end 40"};
}

void QueueRulesTest::progress()
{
    run_row();
}

// Once no step is pending the idle workers make the quality held and the next one the way the
// last move went, then the file "保存" would write, alone; what is prepared gives way to a step.
void QueueRulesTest::preparing_data()
{
    columns();
    // 61 is shown at 100; then the held 60 and the next one down, 59, are made on the idle
    // workers.
    QTest::newRow("after a move down: the quality held and the next one down")
        << QStringList{"0 move 61 60"}
        << QStringList{"0 pointer busy", "100 refresh 61", "100 pointer usual"}
        << QStringList{"0 start 61", "100 end 61", "100 start 60", "100 start 59", "200 end 60", "200 end 59"};
    // At 300, 61 is already made, so its refresh is written at once without a busy pointer; 62 is
    // made too, so only 63 starts.
    QTest::newRow("after a move up: the next one up")
        << QStringList{"0 move 60 61", "300 move 61 62"}
        << QStringList{"0 pointer busy", "100 refresh 60", "100 pointer usual", "300 refresh 61"}
        << QStringList{"0 start 60", "100 end 60", "100 start 61", "100 start 62", "200 end 61", "200 end 62",
                       "300 start 63", "400 end 63"};
    // The refresh of 60 waits for the prepared job and is written when it ends at 200; holding 59
    // then makes 58 the next one down, started at 200.
    QTest::newRow("a step asking for what is prepared takes it over")
        << QStringList{"0 move 61 60", "150 move 60 59"}
        << QStringList{"0 pointer busy", "100 refresh 61", "100 pointer usual", "150 pointer busy", "200 refresh 60",
                       "200 pointer usual"}
        << QStringList{"0 start 61", "100 end 61", "100 start 60", "100 start 59", "200 end 60", "200 start 58",
                       "200 end 59", "300 end 58"};
    // At 150 the prepared 60 and 59 are stopped for 70; once 70 ends at 250 the held 69 and the
    // next one down, 68, are made.
    QTest::newRow("preparing stops when a step asks for something else")
        << QStringList{"0 move 61 60", "150 move 70 69"}
        << QStringList{"0 pointer busy", "100 refresh 61", "100 pointer usual", "150 pointer busy", "250 refresh 70",
                       "250 pointer usual"}
        << QStringList{"0 start 61", "100 end 61", "100 start 60", "100 start 59", "150 start 70", "150 stop 60",
                       "150 stop 59", "250 end 70", "250 start 69", "250 start 68", "350 end 69", "350 end 68"};
    // The save needs a worker, so both prepared jobs stop at 150 and start again when the save
    // ends at 170.
    QTest::newRow("a save takes a worker from what is prepared, which starts again after it")
        << QStringList{"0 move 61 60", "150 save 60"}
        << QStringList{"0 pointer busy", "100 refresh 61", "100 pointer usual", "150 pointer busy", "170 saved 60",
                       "170 after save 60", "170 pointer usual"}
        << QStringList{"0 start 61", "100 end 61", "100 start 60", "100 start 59", "150 start save 60", "150 stop 60",
                       "150 stop 59", "170 end save 60", "170 start 60", "170 start 59", "270 end 60", "270 end 59"};
    // Only preparing: 60 at ratio 2 takes 100/4 = 25 ms and writes nothing.
    QTest::newRow("a new ratio: its encoding, without a busy pointer")
        << QStringList{"0 ratio 60/2"}
        << QStringList{}
        << QStringList{"0 start 60/2", "25 end 60/2"};
    // The PNG size file for the held 60 starts only after both prepared encodings end at 200, and
    // takes 50 ms.
    QTest::newRow("the file for the title's size: after the encodings, alone")
        << QStringList{"0 size-as-png", "0 move 61 60"}
        << QStringList{"0 pointer busy", "100 refresh 61", "100 pointer usual"}
        << QStringList{"0 start 61", "100 end 61", "100 start 60", "100 start 59", "200 end 60", "200 end 59",
                       "200 start size 60", "250 end size 60"};
    // At 10 the prepared 60/2 stops; the size file never started.
    QTest::newRow("a new picture stops what is prepared")
        << QStringList{"0 size-as-png", "0 ratio 60/2", "10 new-picture"}
        << QStringList{}
        << QStringList{"0 start 60/2", "10 stop 60/2"};
}

void QueueRulesTest::preparing()
{
    run_row();
}

// QTEST_MAIN builds the application whose override cursor the pointer notes read, and runs the
// slots; the moc include is needed for the Q_OBJECT class in this .cpp.
QTEST_MAIN(QueueRulesTest)
#include "queue_rules_test.moc"
