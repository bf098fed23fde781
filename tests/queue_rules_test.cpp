// The queue's rules as tables of "inputs -> writes": which waiting step a newer one replaces, which
// replaced refresh is kept and shown for progress, when a newer input starts beside it, what is
// prepared ahead and when that gives way, that saves are always written, and when the pointer is
// busy. Each row runs the queue on a clock moved by hand, with workers that finish each job after
// a chosen time (at once when stopped), and compares what the queue wrote and what the workers
// did, each with its time in ms.

#include "workflow/pending_work.h"

#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>
#include <map>
#include <set>

namespace {

// What a row's run shares: the time, the alarm, the jobs handed out, what the picture keeps, and
// the two logs. The fakes below read and write it; the queue owns the fakes.
struct World {
    struct Job {
        std::uint64_t id;
        JobOrder order;
        std::shared_ptr<std::atomic<bool>> stop;
        double started;
        double ends;
        bool over{false};
    };
    double now{0};
    std::optional<double> alarm;
    std::vector<Job> jobs;
    std::set<QByteArray> kept;        // encodings, by label
    std::set<QByteArray> sized;       // files made for their size, by label
    double encoding_ms{100};          // at ratio 1; a save takes 20 ms, a sized file 50
    double first_guess_ms{0};         // what the queue guesses one takes before it has seen one made
    bool fit_together{true};
    QStringList writes;
    QStringList work;

    void note(QStringList& log, const QString& what) { log.append(QStringLiteral("%1 %2").arg(now).arg(what)); }
};

QByteArray label(const PictureSnapshot& s)
{
    return QByteArray::number(s.quality) + (s.ratio == 1 ? QByteArray() : "/" + QByteArray::number(s.ratio));
}

QString job_label(const JobOrder& order)
{
    static const std::map<JobOrder::What, QString> prefix{
        {JobOrder::What::Encode, ""}, {JobOrder::What::Save, "save "}, {JobOrder::What::SizeFile, "size "}};
    return prefix.at(order.what) + QString::fromLatin1(label(order.snapshot));
}

class FakeClock final : public QueueClock {
public:
    explicit FakeClock(World& world) : world_(world) {}
    double now() const override { return world_.now; }
    void alarm_in(double ms) override { world_.alarm = world_.now + ms; }
    void ring_now() { ring(); }

private:
    World& world_;
};

// Encodings take the world's time, by the pixels they encode; the queue's pace starts at 40 ms a
// megapixel, and the picture has as many as make its first guess the world's time (or the guess
// a row sets).
class FakeWorkers final : public Workers {
public:
    explicit FakeWorkers(World& world) : world_(world) {}
    // As the program's: the saves handed in are written, the stopped encodings end at once.
    ~FakeWorkers() override
    {
        for (World::Job& job : world_.jobs) {
            const bool save = job.order.what == JobOrder::What::Save;
            if (!job.over)
                world_.note(world_.work, (save ? "end " : "stop ") + job_label(job.order));
            job.over = true;
        }
    }

    void run(std::uint64_t id, JobOrder order, std::shared_ptr<std::atomic<bool>> stop) override
    {
        const int r = order.snapshot.ratio;
        const std::map<JobOrder::What, double> takes{{JobOrder::What::Encode, world_.encoding_ms / (r * r)},
                                                     {JobOrder::What::Save, 20},
                                                     {JobOrder::What::SizeFile, 50}};
        const double ms = takes.at(order.what);
        world_.note(world_.work, "start " + job_label(order));
        world_.jobs.push_back({id, std::move(order), std::move(stop), world_.now, world_.now + ms});
    }
    std::optional<QByteArray> kept_encoding(const PictureSnapshot& s) const override
    {
        return world_.kept.count(label(s)) ? std::optional(label(s)) : std::nullopt;
    }
    bool has_file_size(const PictureSnapshot& s, ImageFormat) const override { return world_.sized.count(label(s)); }
    double megapixels(const PictureSnapshot& s) const override
    {
        return (world_.first_guess_ms > 0 ? world_.first_guess_ms : world_.encoding_ms) / 40 / (s.ratio * s.ratio);
    }
    bool fit_together(const PictureSnapshot&, const PictureSnapshot&) const override { return world_.fit_together; }

    // Ends the job: made, or stopped when its flag is set (a save runs to its end all the same).
    void end(World::Job& job)
    {
        job.over = true;
        const bool stopped = job.stop->load();
        const bool made = !stopped || job.order.what == JobOrder::What::Save;
        world_.note(world_.work, (made ? "end " : "stop ") + job_label(job.order));
        JobResult result{job.id, {}, false, stopped, world_.now - job.started};
        if (made && job.order.what == JobOrder::What::Encode) {
            result.bytes = label(job.order.snapshot);
            world_.kept.insert(result.bytes);
        }
        if (made && job.order.what == JobOrder::What::SizeFile)
            world_.sized.insert(label(job.order.snapshot));
        result.written = made && job.order.what == JobOrder::What::Save;
        deliver(std::move(result));
    }

private:
    World& world_;
};

// Runs a script of inputs ("0 refresh 61": at 0 ms, a refresh of quality 61) on a fresh queue.
class Run {
public:
    explicit Run(std::shared_ptr<LoadedPicture> picture) : picture_(std::move(picture))
    {
        auto clock = std::make_unique<FakeClock>(world);
        auto workers = std::make_unique<FakeWorkers>(world);
        clock_ = clock.get();
        workers_ = workers.get();
        queue_ = std::make_unique<PendingWork>(std::move(workers), std::move(clock));
    }

    // Inputs at one time come in one turn of the event loop; what the workers finish at that time
    // comes after them.
    void script(const QStringList& inputs)
    {
        for (const QString& line : inputs) {
            const double at = line.section(' ', 0, 0).toDouble();
            settle(at);
            world.now = at;
            input(line.section(' ', 1));
            note_pointer();
        }
        settle(std::numeric_limits<double>::infinity());
    }

    World world;

private:
    // "61" is quality 61 at ratio 1, "61/2" at ratio 2.
    PictureSnapshot snap(const QString& quality_ratio) const
    {
        const int ratio = quality_ratio.contains('/') ? quality_ratio.section('/', 1, 1).toInt() : 1;
        return {picture_, ratio, quality_ratio.section('/', 0, 0).toInt()};
    }

    void input(const QString& what)
    {
        const QString verb = what.section(' ', 0, 0);
        const QString arg = what.section(' ', 1, 1);
        const QString arg2 = what.section(' ', 2, 2);
        auto writes = [this](const QString& text) {
            return [this, text](const PendingWork::Outcome&) { world.note(world.writes, text); };
        };
        // Notes what the step shows, and the bytes it was given when they are another encoding's.
        auto shows = [this](const QString& kind, const QString& at) {
            return [this, kind, at, bytes = label(snap(at))](const PendingWork::Outcome& done) {
                const QString wrong = done.bytes == bytes ? QString() : " showing " + QString(done.bytes);
                world.note(world.writes, kind + ' ' + at + wrong);
            };
        };
        const PendingWork::Shows refresh = PendingWork::Shows::Refresh;
        const PendingWork::Shows background = PendingWork::Shows::Background;
        const std::map<QString, std::function<void()>> verbs{
            {"refresh", [&] { queue_->encode(refresh, snap(arg), shows("refresh", arg)); }},
            // As a handler moves the quality: shows what was held, now holds arg2.
            {"move", [&] {
                 queue_->prepare_next(snap(arg), snap(arg2));
                 queue_->encode(refresh, snap(arg), shows("refresh", arg));
             }},
            {"background", [&] { queue_->encode(background, snap(arg), shows("background", arg)); }},
            {"status", [&] { queue_->write_status([this, arg] { world.note(world.writes, "status " + arg); }); }},
            {"save", [&] {
                 queue_->save(snap(arg), "f", ImageFormat::Jpeg, writes("saved " + arg), writes("after save " + arg));
             }},
            {"save-as", [&] { queue_->save(snap(arg), "f", ImageFormat::Jpeg, nullptr, writes("after save " + arg)); }},
            {"new-picture", [&] { queue_->drop_display(); }},
            {"ratio", [&] { queue_->prepare(snap(arg)); }},
            {"size-as-png", [&] { queue_->size_files_as(ImageFormat::Png); }},
            {"kept", [&] { world.kept.insert(label(snap(arg))); }},
            {"encodings-take", [&] { world.encoding_ms = arg.toDouble(); }},
            {"first-guess", [&] { world.first_guess_ms = arg.toDouble(); }},
            {"one-at-a-time", [&] { world.fit_together = false; }},
            {"close", [&] { queue_.reset(); }},
        };
        QVERIFY2(verbs.count(verb), qPrintable("no input " + verb));
        verbs.at(verb)();
    }

    // Hands back, in the order of their times, the jobs that end and the alarm, up to `until`
    // (not at it): stopped jobs end when they are seen stopped.
    void settle(double until)
    {
        for (int events = 0; queue_ && events < 10000; ++events) {
            World::Job* next = nullptr;
            for (World::Job& job : world.jobs) {
                if (!job.over && job.stop->load() && job.order.what != JobOrder::What::Save)
                    job.ends = std::min(job.ends, world.now);
                if (!job.over && (next == nullptr || job.ends < next->ends))
                    next = &job;
            }
            const double job_at = next ? next->ends : std::numeric_limits<double>::infinity();
            const double alarm_at = world.alarm.value_or(std::numeric_limits<double>::infinity());
            if (std::min(job_at, alarm_at) >= until)
                return;
            if (job_at <= alarm_at) {
                world.now = job_at;
                workers_->end(*next);
            } else {
                world.now = alarm_at;
                world.alarm.reset();
                clock_->ring_now();
            }
            note_pointer();
        }
    }

    void note_pointer()
    {
        const QCursor* pointer = QGuiApplication::overrideCursor();
        const bool busy = pointer && pointer->shape() == Qt::BusyCursor;
        if (busy != busy_)
            world.note(world.writes, busy ? "pointer busy" : "pointer usual");
        busy_ = busy;
    }

    std::shared_ptr<LoadedPicture> picture_;
    FakeClock* clock_{nullptr};
    FakeWorkers* workers_{nullptr};
    std::unique_ptr<PendingWork> queue_;
    bool busy_{false};
};

}  // namespace

class QueueRulesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void replacement_data();
    void replacement();
    void progress_data();
    void progress();
    void preparing_data();
    void preparing();

private:
    void run_row();
    QTemporaryDir dir_;
    ImageObject image_;
};

void QueueRulesTest::initTestCase()
{
    const QString path = QDir(dir_.path()).filePath("small.png");
    QImage(8, 6, QImage::Format_RGB32).save(path);
    ImageLibrary::load_file(image_, path.toStdString(), ImageFormat::Png);
    QVERIFY(image_.handle() != 0);
}

static void columns()
{
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<QStringList>("writes");
    QTest::addColumn<QStringList>("work");
}

void QueueRulesTest::run_row()
{
    QFETCH(QStringList, inputs);
    QFETCH(QStringList, writes);
    QFETCH(QStringList, work);
    Run run(ImageLibrary::snapshot(image_).picture);
    run.script(inputs);
    QCOMPARE(run.world.writes, writes);
    QCOMPARE(run.world.work, work);
}

// Encodings take 100 ms, a save 20. Inputs at one time come in one turn of the event loop, where
// no replaced refresh is kept for progress, so these rows show the table of step_replacement.h.
void QueueRulesTest::replacement_data()
{
    columns();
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
    QTest::newRow("a refresh replaces a waiting status line, which never replaces a refresh")
        << QStringList{"0 refresh 61", "0 status a", "0 refresh 62"}
        << QStringList{"0 pointer busy", "100 refresh 62", "100 pointer usual"}
        << QStringList{"0 start 61", "0 start 62", "0 stop 61", "100 end 62"};
    QTest::newRow("a load's background, then its refresh: both shown, from one encoding")
        << QStringList{"0 background 90", "0 refresh 90"}
        << QStringList{"0 pointer busy", "100 background 90", "100 refresh 90", "100 pointer usual"}
        << QStringList{"0 start 90", "100 end 90"};
    QTest::newRow("a background is replaced by the next background only")
        << QStringList{"0 background 90", "0 refresh 90", "0 background 80"}
        << QStringList{"0 pointer busy", "100 refresh 90", "100 background 80", "100 pointer usual"}
        << QStringList{"0 start 90", "0 start 80", "100 end 90", "100 end 80"};
    QTest::newRow("a save's status line waits for the refresh before it")
        << QStringList{"0 refresh 61", "0 save 61"}
        << QStringList{"0 pointer busy", "100 refresh 61", "100 saved 61", "100 after save 61", "100 pointer usual"}
        << QStringList{"0 start 61", "0 start save 61", "20 end save 61", "100 end 61"};
    QTest::newRow("a save between two refreshes is written, its status line replaced by the later one")
        << QStringList{"0 refresh 61", "0 save 61", "0 refresh 62"}
        << QStringList{"0 pointer busy", "20 after save 61", "100 refresh 62", "100 pointer usual"}
        << QStringList{"0 start 61", "0 start save 61", "0 start 62", "0 stop 61", "20 end save 61", "100 end 62"};
    QTest::newRow("two saves are written one at a time, in order")
        << QStringList{"0 save 61", "0 save 62"}
        << QStringList{"0 pointer busy", "20 after save 61", "40 saved 62", "40 after save 62", "40 pointer usual"}
        << QStringList{"0 start save 61", "20 end save 61", "20 start save 62", "40 end save 62"};
    QTest::newRow("a quiet save writes no status line and replaces none")
        << QStringList{"0 status a", "0 save-as 61", "0 status b"}
        << QStringList{"0 status a", "0 pointer busy", "20 after save 61", "20 status b", "20 pointer usual"}
        << QStringList{"0 start save 61", "20 end save 61"};
    QTest::newRow("a new picture drops all but the saves, whose status line is still written")
        << QStringList{"0 refresh 61", "0 save 61", "0 background 61", "10 new-picture"}
        << QStringList{"0 pointer busy", "20 saved 61", "20 after save 61", "20 pointer usual"}
        << QStringList{"0 start 61", "0 start save 61", "10 stop 61", "20 end save 61"};
    QTest::newRow("a kept encoding is shown within the handler")
        << QStringList{"0 kept 61", "0 refresh 61", "0 status a"}
        << QStringList{"0 refresh 61", "0 status a"}
        << QStringList{};
    QTest::newRow("closing writes the saves asked for and stops the encodings")
        << QStringList{"0 refresh 61", "0 save 61", "0 refresh 62", "0 save 62", "5 close"}
        << QStringList{"0 pointer busy", "5 pointer usual"}
        << QStringList{"0 start 61", "0 start save 61", "0 start 62", "0 stop 61", "5 start save 62", "5 end save 61",
                       "5 stop 62", "5 end save 62"};
}

void QueueRulesTest::replacement()
{
    run_row();
}

// A replaced refresh whose encoding has run a tenth of an encoding (20 ms at most), or for which
// the display has waited a quarter of one, is finished and shown; half of one when the encoder
// memory or a save leaves no worker for the newest. The newest then rests a tenth of an
// encoding (30 ms at most) before it starts beside the kept one.
void QueueRulesTest::progress_data()
{
    columns();
    QTest::newRow("three moves 10 ms apart: the first kept, then the last")
        << QStringList{"0 refresh 1", "10 refresh 2", "20 refresh 3"}
        << QStringList{"0 pointer busy", "100 refresh 1", "130 refresh 3", "130 pointer usual"}
        << QStringList{"0 start 1", "30 start 3", "100 end 1", "130 end 3"};
    QTest::newRow("replaced before a tenth of an encoding, the display fresh: stopped")
        << QStringList{"0 refresh 50", "9 refresh 40"}
        << QStringList{"0 pointer busy", "109 refresh 40", "109 pointer usual"}
        << QStringList{"0 start 50", "9 start 40", "9 stop 50", "109 end 40"};
    QTest::newRow("a long encoding: 19 ms run is too little")
        << QStringList{"0 encodings-take 1000", "0 refresh 50", "19 refresh 40"}
        << QStringList{"0 pointer busy", "1019 refresh 40", "1019 pointer usual"}
        << QStringList{"0 start 50", "19 start 40", "19 stop 50", "1019 end 40"};
    QTest::newRow("a long encoding: 20 ms run is kept; the newest rests 30 ms")
        << QStringList{"0 encodings-take 1000", "0 refresh 50", "20 refresh 40"}
        << QStringList{"0 pointer busy", "1000 refresh 50", "1050 refresh 40", "1050 pointer usual"}
        << QStringList{"0 start 50", "50 start 40", "1000 end 50", "1050 end 40"};
    QTest::newRow("inputs every 5 ms: kept once the display has waited a quarter of an encoding")
        << QStringList{"0 refresh 1", "5 refresh 2", "10 refresh 3", "15 refresh 4", "20 refresh 5", "25 refresh 6"}
        << QStringList{"0 pointer busy", "120 refresh 5", "135 refresh 6", "135 pointer usual"}
        << QStringList{"0 start 1", "5 start 2", "5 stop 1", "10 start 3", "10 stop 2", "15 start 4", "15 stop 3",
                       "20 start 5", "20 stop 4", "35 start 6", "120 end 5", "135 end 6"};
    QTest::newRow("one kept at a time: a second replaced refresh is stopped")
        << QStringList{"0 refresh 1", "20 refresh 2", "40 refresh 3"}
        << QStringList{"0 pointer busy", "100 refresh 1", "150 refresh 3", "150 pointer usual"}
        << QStringList{"0 start 1", "30 start 2", "40 stop 2", "50 start 3", "100 end 1", "150 end 3"};
    QTest::newRow("one kept at a time, also once it is done and waits behind a load's background")
        << QStringList{"0 background 90", "0 refresh 1/2", "10 refresh 2/2", "30 refresh 3/2"}
        << QStringList{"0 pointer busy", "100 background 90", "100 refresh 1/2", "100 refresh 3/2", "100 pointer usual"}
        << QStringList{"0 start 90", "0 start 1/2", "25 end 1/2", "25 start 2/2", "30 start 3/2", "30 stop 2/2",
                       "55 end 3/2", "100 end 90"};
    QTest::newRow("learnt from the encodings made: 10 ms is a tenth of the 100 one took, not of 1000")
        << QStringList{"0 first-guess 1000", "0 refresh 1", "200 refresh 2", "210 refresh 3"}
        << QStringList{"0 pointer busy", "100 refresh 1", "100 pointer usual", "200 pointer busy", "300 refresh 2",
                       "320 refresh 3", "320 pointer usual"}
        << QStringList{"0 start 1", "100 end 1", "200 start 2", "220 start 3", "300 end 2", "320 end 3"};
    QTest::newRow("a refresh asking for the encoding under way takes it over")
        << QStringList{"0 refresh 50", "20 refresh 50"}
        << QStringList{"0 pointer busy", "100 refresh 50", "100 pointer usual"}
        << QStringList{"0 start 50", "100 end 50"};
    QTest::newRow("one encoding at a time: not kept before half an encoding's wait")
        << QStringList{"0 one-at-a-time", "0 refresh 50", "49 refresh 40"}
        << QStringList{"0 pointer busy", "149 refresh 40", "149 pointer usual"}
        << QStringList{"0 start 50", "49 start 40", "49 stop 50", "149 end 40"};
    QTest::newRow("one encoding at a time: kept after half an encoding's wait, the newest after it")
        << QStringList{"0 one-at-a-time", "0 refresh 50", "50 refresh 40"}
        << QStringList{"0 pointer busy", "100 refresh 50", "200 refresh 40", "200 pointer usual"}
        << QStringList{"0 start 50", "100 end 50", "100 start 40", "200 end 40"};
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
    QTest::newRow("after a move down: the quality held and the next one down")
        << QStringList{"0 move 61 60"}
        << QStringList{"0 pointer busy", "100 refresh 61", "100 pointer usual"}
        << QStringList{"0 start 61", "100 end 61", "100 start 60", "100 start 59", "200 end 60", "200 end 59"};
    QTest::newRow("after a move up: the next one up")
        << QStringList{"0 move 60 61", "300 move 61 62"}
        << QStringList{"0 pointer busy", "100 refresh 60", "100 pointer usual", "300 refresh 61"}
        << QStringList{"0 start 60", "100 end 60", "100 start 61", "100 start 62", "200 end 61", "200 end 62",
                       "300 start 63", "400 end 63"};
    QTest::newRow("a step asking for what is prepared takes it over")
        << QStringList{"0 move 61 60", "150 move 60 59"}
        << QStringList{"0 pointer busy", "100 refresh 61", "100 pointer usual", "150 pointer busy", "200 refresh 60",
                       "200 pointer usual"}
        << QStringList{"0 start 61", "100 end 61", "100 start 60", "100 start 59", "200 end 60", "200 start 58",
                       "200 end 59", "300 end 58"};
    QTest::newRow("preparing stops when a step asks for something else")
        << QStringList{"0 move 61 60", "150 move 70 69"}
        << QStringList{"0 pointer busy", "100 refresh 61", "100 pointer usual", "150 pointer busy", "250 refresh 70",
                       "250 pointer usual"}
        << QStringList{"0 start 61", "100 end 61", "100 start 60", "100 start 59", "150 start 70", "150 stop 60",
                       "150 stop 59", "250 end 70", "250 start 69", "250 start 68", "350 end 69", "350 end 68"};
    QTest::newRow("a save takes a worker from what is prepared, which starts again after it")
        << QStringList{"0 move 61 60", "150 save 60"}
        << QStringList{"0 pointer busy", "100 refresh 61", "100 pointer usual", "150 pointer busy", "170 saved 60",
                       "170 after save 60", "170 pointer usual"}
        << QStringList{"0 start 61", "100 end 61", "100 start 60", "100 start 59", "150 start save 60", "150 stop 60",
                       "150 stop 59", "170 end save 60", "170 start 60", "170 start 59", "270 end 60", "270 end 59"};
    QTest::newRow("a new ratio: its encoding, without a busy pointer")
        << QStringList{"0 ratio 60/2"}
        << QStringList{}
        << QStringList{"0 start 60/2", "25 end 60/2"};
    QTest::newRow("the file for the title's size: after the encodings, alone")
        << QStringList{"0 size-as-png", "0 move 61 60"}
        << QStringList{"0 pointer busy", "100 refresh 61", "100 pointer usual"}
        << QStringList{"0 start 61", "100 end 61", "100 start 60", "100 start 59", "200 end 60", "200 end 59",
                       "200 start size 60", "250 end size 60"};
    QTest::newRow("a new picture stops what is prepared")
        << QStringList{"0 size-as-png", "0 ratio 60/2", "10 new-picture"}
        << QStringList{}
        << QStringList{"0 start 60/2", "10 stop 60/2"};
}

void QueueRulesTest::preparing()
{
    run_row();
}

QTEST_MAIN(QueueRulesTest)
#include "queue_rules_test.moc"
