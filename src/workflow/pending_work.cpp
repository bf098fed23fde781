#include "workflow/pending_work.h"

#include <QCursor>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>

namespace {

bool same_encoding(const PictureSnapshot& a, const PictureSnapshot& b)
{
    return a.picture == b.picture && a.encoding() == b.encoding();
}

bool same_file(const PictureSnapshot& a, const PictureSnapshot& b)
{
    return a.picture == b.picture && a.encoding().ratio == b.encoding().ratio;
}

// Whether the job makes the encoding of the snapshot (and is not stopped, when asked).
template <typename Job>
bool encodes(const Job& job, const PictureSnapshot& snapshot, bool running_only = true)
{
    return job.encoding && job.sized == ImageFormat::Unknown && !(running_only && job.stop->load()) &&
           same_encoding(*job.encoding, snapshot);
}

}  // namespace

PendingWork::PendingWork()
    : encoder_([](const PictureSnapshot& snapshot, const std::atomic<bool>& stop) {
          return ImageLibrary::encode(snapshot, &stop);
      }),
      results_([this](Result r) { finished(r.id, r.outcome, r.stopped, r.took_ms); }),
      worker_(std::make_unique<PictureWorker>(workers))
{
    clock_.start();
    rest_timer_.setSingleShot(true);
    QObject::connect(&rest_timer_, &QTimer::timeout, [this] { schedule(); });
}

PendingWork::~PendingWork()
{
    for (Step& step : steps_) {
        if (step.kind == Kind::Save && step.job == 0)
            submit(std::nullopt, step.work);
    }
    steps_.clear();
    next_.clear();
    sized_next_.reset();
    stop_unneeded_jobs();
    worker_.reset();  // runs the saves, ends the stopped encodings at once, and joins
    show_busy(false);
}

void PendingWork::encode(Shows what, PictureSnapshot snapshot, Show show)
{
    push({what == Shows::Refresh ? Kind::Refresh : Kind::Background, std::move(snapshot), {}, std::move(show)});
}

void PendingWork::save(PictureSnapshot snapshot, std::string path, ImageFormat format, Show show, Show after)
{
    auto work = [snapshot = std::move(snapshot), path = std::move(path), format](const std::atomic<bool>&) {
        return Outcome{{}, ImageLibrary::save_file(snapshot, path, format)};
    };
    Step step{Kind::Save, std::nullopt, std::move(work), std::move(show)};
    step.after = std::move(after);
    push(std::move(step));
}

void PendingWork::write_status(std::function<void()> write)
{
    Step step{Kind::StatusLine, std::nullopt, {}, [write = std::move(write)](const Outcome&) { write(); }};
    step.outcome = Outcome{};
    push(std::move(step));
}

void PendingWork::drop_display()
{
    std::erase_if(steps_, [](const Step& s) { return s.kind != Kind::Save; });
    next_.clear();
    sized_next_.reset();
    behind_since_ = -1;
    schedule();
}

void PendingWork::prepare_next(const PictureSnapshot& shown, const PictureSnapshot& held)
{
    if (held.quality != shown.quality)
        quality_direction_ = held.quality < shown.quality ? -1 : 1;
    next_ = {held};
    const int neighbour = std::clamp(held.quality + quality_direction_, 1, 100);
    if (neighbour != held.quality)
        next_.push_back({held.picture, held.ratio, neighbour});
    sized_next_ = held;
}

void PendingWork::prepare(const PictureSnapshot& held)
{
    next_ = {held};
    sized_next_ = held;
    schedule();
}

void PendingWork::push(Step step)
{
    step.asked_at = now();
    if (step.kind == Kind::Refresh) {
        if (behind_since_ < 0)
            behind_since_ = now();
        keep_for_progress(*step.encoding);
    }
    drop_replaced_by(step);
    steps_.push_back(std::move(step));
    schedule();
}

// A new refresh replaces the ones before it. The oldest of them whose encoding is under way is
// kept, finished and shown in its turn when it gives the display its next picture soon enough to
// matter; at most one is kept at a time, so the newest refresh is never starved of a worker by
// older ones. The others are dropped, and their encodings stopped.
void PendingWork::keep_for_progress(const PictureSnapshot& newest)
{
    const auto kept = [](const Step& s) { return s.kept_for_progress; };
    if (std::any_of(steps_.begin(), steps_.end(), kept))
        return;
    const auto running = std::find_if(steps_.begin(), steps_.end(), [&](const Step& s) {
        return s.kind == Kind::Refresh && !s.outcome && s.job != 0;
    });
    if (running == steps_.end())
        return;
    const auto job = std::find_if(jobs_.begin(), jobs_.end(), [&](const Job& j) { return j.id == running->job; });
    // An encoding that the new refresh asks for too goes on for it anyway.
    if (job == jobs_.end() || job->stop->load() || encodes(*job, newest))
        return;
    const int others = int(std::count_if(jobs_.begin(), jobs_.end(), [&](const Job& j) {
        return j.id != job->id && !j.encoding && !j.stop->load();  // saves run to their end
    }));
    const bool worker_left =
        others + 1 < workers && ImageLibrary::encodings_fit_together(*job->encoding, newest);
    const double t = now();
    const double one = encoding_ms(*job->encoding);
    const double waited = t - std::max(behind_since_, last_picture_at_);
    running->kept_for_progress = DisplayPace::keeps(t - job->started, waited, one, worker_left);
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
            return step.kind == Kind::Refresh && !earlier.kept_for_progress;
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

void PendingWork::schedule()
{
    take_kept_outcomes();
    process();
    stop_unneeded_jobs();
    start_jobs();
    if (steps_.empty())
        start_preparing();
    show_busy(!steps_.empty());
}

void PendingWork::take_kept_outcomes()
{
    for (Step& step : steps_) {
        if (step.encoding && !step.outcome) {
            if (auto kept = ImageLibrary::kept_encoding(*step.encoding))
                step.outcome = Outcome{std::move(*kept), false};
        }
    }
}

// Runs the writes of the steps at the front whose outcome is there, in order.
void PendingWork::process()
{
    while (!steps_.empty() && steps_.front().outcome) {
        Step done = std::move(steps_.front());
        steps_.pop_front();
        if (done.kind == Kind::Refresh) {
            last_picture_at_ = now();
            if (std::none_of(steps_.begin(), steps_.end(), [](const Step& s) { return s.kind == Kind::Refresh; }))
                behind_since_ = -1;
        }
        if (done.show)
            done.show(*done.outcome);
        if (done.after)
            done.after(*done.outcome);
    }
}

bool PendingWork::needed_by_steps(const Job& job) const
{
    return !job.encoding || std::any_of(steps_.begin(), steps_.end(), [&](const Step& step) {
               return step.job == job.id || (step.encoding && !step.outcome && encodes(job, *step.encoding, false));
           });
}

// Encodings that no step waits for and that are not being prepared are stopped; saves always run
// to their end.
void PendingWork::stop_unneeded_jobs()
{
    for (Job& job : jobs_) {
        const bool prepared =
            std::any_of(next_.begin(), next_.end(), [&](const PictureSnapshot& next) { return encodes(job, next, false); }) ||
            (job.sized != ImageFormat::Unknown && sized_next_ && job.sized == sized_format_ &&
             same_file(*job.encoding, *sized_next_));
        if (!needed_by_steps(job) && !prepared)
            job.stop->store(true);
    }
}

// The newest step's encoding first, since the display settles on it; then the older ones still
// shown (a refresh kept for progress, a load's background); then the saves, one at a time and in
// order, so that two saves of one file are written in the order they were asked for. Encodings
// made ahead give way to them.
void PendingWork::start_jobs()
{
    for (auto step = steps_.rbegin(); step != steps_.rend(); ++step) {
        if (!step->encoding || step->outcome || step->job != 0)
            continue;
        const auto same = std::find_if(jobs_.begin(), jobs_.end(), [&](const Job& job) { return encodes(job, *step->encoding); });
        if (same != jobs_.end()) {
            step->job = same->id;
            continue;
        }
        if (held_back(*step))
            continue;
        if (!can_start(step->encoding))
            stop_preparing();
        if (can_start(step->encoding))
            step->job = submit_encoding(*step->encoding);
    }
    if (std::any_of(jobs_.begin(), jobs_.end(), [](const Job& job) { return !job.encoding; }))
        return;
    const auto save = std::find_if(steps_.begin(), steps_.end(),
                                   [](const Step& s) { return s.kind == Kind::Save && !s.outcome; });
    if (save == steps_.end() || save->job != 0)
        return;
    if (!can_start(std::nullopt))
        stop_preparing();
    if (can_start(std::nullopt))
        save->job = submit(std::nullopt, save->work);
}

// While a refresh kept for progress is being finished, a newer one is not started until the hand
// has rested a moment (see DisplayPace::rest).
bool PendingWork::held_back(const Step& step)
{
    const bool progress_under_way = std::any_of(steps_.begin(), steps_.end(), [&](const Step& s) {
        return s.kept_for_progress && !s.outcome && s.job != 0 && &s != &step;
    });
    if (!progress_under_way || step.kind != Kind::Refresh)
        return false;
    const double wait = step.asked_at + DisplayPace::rest(encoding_ms(*step.encoding)) - now();
    if (wait <= 0)
        return false;
    rest_timer_.start(std::max(1, int(std::ceil(wait))));
    return true;
}

void PendingWork::stop_preparing()
{
    for (Job& job : jobs_) {
        if (!needed_by_steps(job))
            job.stop->store(true);
    }
}

// Whether a worker is free for the work, and an encoding's buffers fit beside those under way. A
// file made for its size runs alone, since what a writer takes beside the picture is not known.
bool PendingWork::can_start(const std::optional<PictureSnapshot>& encoding, bool alone) const
{
    int running = 0;
    for (const Job& job : jobs_) {
        if (job.stop->load())
            continue;
        ++running;
        if (alone || job.sized != ImageFormat::Unknown)
            return false;
        if (encoding && job.encoding && !ImageLibrary::encodings_fit_together(*job.encoding, *encoding))
            return false;
    }
    return running < workers;
}

std::uint64_t PendingWork::submit(std::optional<PictureSnapshot> encoding,
                                  std::function<Outcome(const std::atomic<bool>&)> work, ImageFormat sized)
{
    const std::uint64_t id = ++last_id_;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    jobs_.push_back({id, std::move(encoding), stop, now(), sized});
    worker_->run(
        [this, id, work = std::move(work)](const std::atomic<bool>& stopped) {
            QElapsedTimer took;
            took.start();
            Outcome outcome = work(stopped);
            const bool ended_early = stopped.load();
            results_.post({id, std::move(outcome), ended_early, double(took.nsecsElapsed()) / 1e6});
        },
        std::move(stop));
    return id;
}

std::uint64_t PendingWork::submit_encoding(const PictureSnapshot& snapshot)
{
    return submit(snapshot, [snapshot, encoder = encoder_](const std::atomic<bool>& stop) {
        return Outcome{encoder(snapshot, stop), false};
    });
}

void PendingWork::finished(std::uint64_t id, const Outcome& outcome, bool stopped, double took_ms)
{
    const auto job = std::find_if(jobs_.begin(), jobs_.end(), [id](const Job& j) { return j.id == id; });
    // A kept encoding comes back at once; only one made here tells what an encoding costs.
    if (job != jobs_.end() && job->encoding && job->sized == ImageFormat::Unknown && !stopped && !outcome.bytes.isEmpty())
        pace_.encoded(double(ImageLibrary::encoded_pixels(*job->encoding)) / 1e6, took_ms);
    if (job != jobs_.end())
        jobs_.erase(job);
    for (Step& step : steps_) {
        if (step.job != id)
            continue;
        if (stopped && step.kind != Kind::Save)
            step.job = 0;  // asked for again
        else
            step.outcome = outcome;
    }
    schedule();
    if (on_finished_)
        on_finished_();
}

// While nothing is pending, what the next steps will likely ask for, as far as workers are free:
// the encodings first, then the file "保存" would write, for its size. The list stays until the
// next refresh replaces it: what is on it is not stopped.
void PendingWork::start_preparing()
{
    for (const PictureSnapshot& snapshot : next_) {
        const bool under_way = std::any_of(jobs_.begin(), jobs_.end(), [&](const Job& job) { return encodes(job, snapshot); });
        if (snapshot.picture && !under_way && !ImageLibrary::kept_encoding(snapshot) && can_start(snapshot))
            submit_encoding(snapshot);
    }
    if (!sized_next_ || !sized_next_->picture || sized_format_ == ImageFormat::Unknown ||
        sized_format_ == ImageFormat::Jpeg || ImageLibrary::kept_file_size(*sized_next_, sized_format_) ||
        !can_start(std::nullopt, true))
        return;
    submit_file_size(*sized_next_);
}

void PendingWork::submit_file_size(const PictureSnapshot& snapshot)
{
    const ImageFormat format = sized_format_;
    submit(
        snapshot,
        [snapshot, format](const std::atomic<bool>& stop) {
            ImageLibrary::file_size(snapshot, format, &stop);
            return Outcome{};
        },
        format);
}

double PendingWork::encoding_ms(const PictureSnapshot& snapshot) const
{
    return pace_.encoding_ms(double(ImageLibrary::encoded_pixels(snapshot)) / 1e6);
}

double PendingWork::now() const
{
    return double(clock_.nsecsElapsed()) / 1e6;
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
