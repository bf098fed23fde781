#pragma once
// The queue on a clock moved by hand, with workers that finish each job after a chosen time (at
// once when stopped): Run takes a script of inputs at given ms and notes what the queue wrote and
// what the workers did, each with its time. Single-threaded and deterministic.

#include "workflow/pending_work.h"

#include <QCursor>
#include <QGuiApplication>
#include <QStringList>
#include <QtTest>

#include <limits>
#include <map>
#include <set>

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

// "61" for quality 61 at ratio 1, "61/2" at ratio 2.
inline QByteArray label(const PictureSnapshot& s)
{
    return QByteArray::number(s.quality) + (s.ratio == 1 ? QByteArray() : "/" + QByteArray::number(s.ratio));
}

inline QString job_label(const JobOrder& order)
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

// Runs a script of inputs on a fresh queue, each line the ms it comes at and what it is:
// "refresh 61" (a refresh showing quality 61; "61/2" at ratio 2), "move 61 60" (a handler's
// refresh: shows 61, now holds 60), "background 61", "status zoom", "save 61", "save-as 61",
// "new-picture", "ratio 60/2" (a new ratio held), "size-as-png", "close" (the queue destroyed),
// "hold" and "let-go" (the hand takes and lets go of the slider);
// and for the world: "kept 61" (the picture keeps that encoding), "encodings-take 300",
// "first-guess 1000" (the queue's guess of one encoding), "one-at-a-time" (two never fit).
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
            {"hold", [&] { queue_->hold(true); }},
            {"let-go", [&] { queue_->hold(false); }},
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
