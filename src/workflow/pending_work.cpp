#include "workflow/pending_work.h"

#include "image/downscale.h"

#include <QCursor>
#include <QGuiApplication>

#include <algorithm>

namespace {

bool same_encoding(const PictureSnapshot& a, const PictureSnapshot& b)
{
    return a.picture == b.picture && effective_ratio(a.ratio) == effective_ratio(b.ratio) &&
           std::clamp(a.quality, 1, 100) == std::clamp(b.quality, 1, 100);
}

}  // namespace

PendingWork::PendingWork() : worker_(std::make_unique<PictureWorker>()) {}

PendingWork::~PendingWork()
{
    for (Step& step : steps_) {
        if (step.kind == Kind::Save && step.job == 0)
            submit(std::nullopt, step.work);
    }
    steps_.clear();
    stop_unneeded_jobs();
    worker_.reset();  // runs the saves, ends the stopped encodings at once, and joins
    show_busy(false);
}

void PendingWork::encode(Shows what, PictureSnapshot snapshot, Show show)
{
    push({what == Shows::Refresh ? Kind::Refresh : Kind::Background, std::move(snapshot), {}, std::move(show), 0, {}});
}

void PendingWork::save(PictureSnapshot snapshot, std::string path, ImageFormat format, Show show)
{
    auto work = [snapshot = std::move(snapshot), path = std::move(path), format](const std::atomic<bool>&) {
        return Outcome{{}, ImageLibrary::save_file(snapshot, path, format)};
    };
    push({Kind::Save, std::nullopt, std::move(work), std::move(show), 0, {}});
}

void PendingWork::write_status(std::function<void()> write)
{
    push({Kind::StatusLine, std::nullopt, {}, [write = std::move(write)](const Outcome&) { write(); }, 0, {}});
}

void PendingWork::drop_display()
{
    std::erase_if(steps_, [](const Step& s) { return s.kind != Kind::Save; });
    next_.clear();
    stop_unneeded_jobs();
    process();
}

void PendingWork::prepare_next(const PictureSnapshot& shown, const PictureSnapshot& held)
{
    if (held.quality != shown.quality)
        quality_direction_ = held.quality < shown.quality ? -1 : 1;
    next_ = {held};
    const int neighbour = std::clamp(held.quality + quality_direction_, 1, 100);
    if (neighbour != held.quality)
        next_.push_back({held.picture, held.ratio, neighbour});
}

void PendingWork::push(Step step)
{
    drop_replaced_by(step);
    steps_.push_back(std::move(step));
    // Before the steps run: what they run may start the preparing of what comes next.
    stop_unneeded_jobs();
    process();
}

// A refresh rewrites the drawing, the size label and the status line; a status line replaces the
// one before it; a background the one before it. What a later step rewrites before anything reads
// it need not be made: a refresh's size label is read only by the status lines after it.
void PendingWork::drop_replaced_by(const Step& step)
{
    const bool writes_status = step.kind == Kind::Refresh || step.kind == Kind::StatusLine ||
                               (step.kind == Kind::Save && step.show);
    for (Step& earlier : steps_) {
        if (earlier.kind == Kind::Save && writes_status)
            earlier.show = nullptr;
    }
    std::erase_if(steps_, [&](const Step& earlier) {
        switch (earlier.kind) {
        case Kind::Refresh:
            return step.kind == Kind::Refresh;
        case Kind::StatusLine:
            return writes_status;
        case Kind::Background:
            return step.kind == Kind::Background;
        case Kind::Save:
            return false;
        }
        return false;
    });
}

void PendingWork::process()
{
    while (!steps_.empty() && ready(steps_.front())) {
        Step done = std::move(steps_.front());
        steps_.pop_front();
        if (done.show)
            done.show(*done.outcome);
    }
    show_busy(!steps_.empty());
    if (steps_.empty())
        start_preparing();
}

// Whether the step's outcome is there; if not, makes sure the worker is making it.
bool PendingWork::ready(Step& step)
{
    if (step.outcome)
        return true;
    if (step.kind == Kind::StatusLine) {
        step.outcome = Outcome{};
        return true;
    }
    if (step.encoding) {
        if (auto kept = ImageLibrary::kept_encoding(*step.encoding)) {
            step.outcome = Outcome{std::move(*kept), false};
            return true;
        }
    }
    if (step.job != 0)
        return false;
    if (step.encoding) {
        const auto same = std::find_if(jobs_.begin(), jobs_.end(), [&](const Job& job) {
            return job.encoding && !job.stop->load() && same_encoding(*job.encoding, *step.encoding);
        });
        if (same != jobs_.end()) {
            step.job = same->id;
            return false;
        }
        step.job = submit_encoding(*step.encoding);
        return false;
    }
    step.job = submit(std::nullopt, step.work);
    return false;
}

std::uint64_t PendingWork::submit(std::optional<PictureSnapshot> encoding,
                                  std::function<Outcome(const std::atomic<bool>&)> work)
{
    const std::uint64_t id = ++last_id_;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    jobs_.push_back({id, std::move(encoding), stop});
    worker_->run(
        [this, id, work = std::move(work)](const std::atomic<bool>& stopped) {
            Outcome outcome = work(stopped);
            const bool ended_early = stopped.load();
            QMetaObject::invokeMethod(
                &results_, [this, id, outcome = std::move(outcome), ended_early] { finished(id, outcome, ended_early); },
                Qt::QueuedConnection);
        },
        std::move(stop));
    return id;
}

std::uint64_t PendingWork::submit_encoding(const PictureSnapshot& snapshot)
{
    return submit(snapshot, [snapshot](const std::atomic<bool>& stop) {
        return Outcome{ImageLibrary::encode(snapshot, &stop), false};
    });
}

void PendingWork::finished(std::uint64_t id, const Outcome& outcome, bool stopped)
{
    std::erase_if(jobs_, [id](const Job& job) { return job.id == id; });
    for (Step& step : steps_) {
        if (step.job != id)
            continue;
        if (stopped && step.kind != Kind::Save)
            step.job = 0;  // asked for again at its turn
        else
            step.outcome = outcome;
    }
    process();
}

// Encodings that no step waits for or will ask for are stopped; saves always run to their end.
void PendingWork::stop_unneeded_jobs()
{
    for (Job& job : jobs_) {
        const bool needed = !job.encoding || std::any_of(steps_.begin(), steps_.end(), [&](const Step& step) {
                                return step.job == job.id ||
                                       (step.encoding && same_encoding(*step.encoding, *job.encoding));
                            });
        if (!needed)
            job.stop->store(true);
    }
}

void PendingWork::start_preparing()
{
    if (std::any_of(jobs_.begin(), jobs_.end(), [](const Job& job) { return !job.stop->load(); }))
        return;
    for (const PictureSnapshot& snapshot : next_) {
        if (!snapshot.picture || ImageLibrary::kept_encoding(snapshot))
            continue;
        submit_encoding(snapshot);
    }
    next_.clear();
}

void PendingWork::show_busy(bool busy)
{
    if (busy == busy_cursor_)
        return;
    busy_cursor_ = busy;
    if (busy)
        QGuiApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
    else
        QGuiApplication::restoreOverrideCursor();
}
