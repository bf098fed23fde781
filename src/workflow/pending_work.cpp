#include "workflow/pending_work.h"

#include "workflow/library_workers.h"

#include <algorithm>

PendingWork::PendingWork() : PendingWork(std::make_unique<LibraryWorkers>(), std::make_unique<WallClock>())
{
    library_ = static_cast<LibraryWorkers*>(workers_.get());
}

PendingWork::PendingWork(std::unique_ptr<Workers> workers, std::unique_ptr<QueueClock> clock)
    : clock_(std::move(clock)), workers_(std::move(workers)), jobs_(*workers_, *clock_)
{
    workers_->deliver_to([this](JobResult result) { finished(result); });
    clock_->on_alarm([this] { schedule(); });
}

PendingWork::~PendingWork()
{
    for (Step& step : steps_) {
        if (step.save && step.job == 0)
            jobs_.submit(*step.save);
    }
    steps_.clear();
    preparing_.clear();
    stop_unneeded_jobs();
    workers_.reset();  // runs the saves, ends the stopped encodings at once, and joins
    busy_pointer_.reset();
}

void PendingWork::encode(Shows what, PictureSnapshot snapshot, Show show)
{
    Step step{what == Shows::Refresh ? StepKind::Refresh : StepKind::Background, std::move(show)};
    step.encoding = std::move(snapshot);
    push(std::move(step));
}

void PendingWork::save(PictureSnapshot snapshot, std::string path, ImageFormat format, Show show, Show after)
{
    Step step{show ? StepKind::Save : StepKind::QuietSave, std::move(show), std::move(after)};
    step.save = JobOrder{JobOrder::What::Save, std::move(snapshot), std::move(path), format};
    push(std::move(step));
}

void PendingWork::write_status(std::function<void()> write)
{
    Step step{StepKind::StatusLine, [write = std::move(write)](const Outcome&) { write(); }};
    step.outcome = Outcome{};
    push(std::move(step));
}

void PendingWork::drop_display()
{
    replace_waiting(Newer::NewPicture);
    preparing_.clear();
    pace_.caught_up();
    schedule();
}

void PendingWork::prepare_next(const PictureSnapshot& shown, const PictureSnapshot& held)
{
    preparing_.after_refresh(shown, held);
}

void PendingWork::prepare(const PictureSnapshot& held)
{
    preparing_.after_settings(held);
    schedule();
}

void PendingWork::set_encoder(Encoder encoder)
{
    if (library_)
        library_->set_encoder(std::move(encoder));
}

void PendingWork::push(Step step)
{
    step.asked_at = clock_->now();
    if (step.kind == StepKind::Refresh) {
        pace_.refresh_asked(step.asked_at);
        keep_for_progress(*step.encoding);
    }
    replace_waiting(as_newer(step.kind));
    steps_.push_back(std::move(step));
    schedule();
}

// A new refresh replaces the ones before it. The oldest of them whose encoding is under way is
// kept, finished and shown in its turn when it gives the display its next picture soon enough to
// matter; at most one is kept at a time, so the newest refresh is never starved of a worker by
// older ones.
void PendingWork::keep_for_progress(const PictureSnapshot& newest)
{
    if (std::any_of(steps_.begin(), steps_.end(), [](const Step& s) { return s.kept_for_progress; }))
        return;
    const auto running = std::find_if(steps_.begin(), steps_.end(), [](const Step& s) {
        return s.kind == StepKind::Refresh && !s.outcome && s.job != 0;
    });
    if (running == steps_.end())
        return;
    const JobBoard::Job* job = jobs_.find(running->job);
    // An encoding that the new refresh asks for too goes on for it anyway.
    if (job == nullptr || job->stopped() || job->encodes(newest))
        return;
    const bool worker_left = jobs_.saves_besides(job->id) + 1 < JobBoard::workers &&
                             workers_->fit_together(job->order.snapshot, newest);
    const double t = clock_->now();
    running->kept_for_progress =
        DisplayPace::keeps(t - job->started, pace_.waited(t), encoding_ms(job->order.snapshot), worker_left);
}

// Applies the table of step_replacement.h to the waiting steps.
void PendingWork::replace_waiting(Newer newer)
{
    for (Step& earlier : steps_) {
        if (fate(earlier.kind, newer) == Fate::FileOnly) {
            earlier.kind = StepKind::QuietSave;
            earlier.show = nullptr;
        }
    }
    std::erase_if(steps_, [newer](const Step& earlier) {
        const Fate f = fate(earlier.kind, newer);
        return f == Fate::Dropped || (f == Fate::DroppedUnlessKept && !earlier.kept_for_progress);
    });
}

void PendingWork::schedule()
{
    take_kept_outcomes();
    process();
    stop_unneeded_jobs();
    start_jobs();
    if (steps_.empty())
        preparing_.start(jobs_, *workers_);
    show_busy(!steps_.empty());
}

void PendingWork::take_kept_outcomes()
{
    for (Step& step : steps_) {
        if (step.encoding && !step.outcome) {
            if (auto kept = workers_->kept_encoding(*step.encoding))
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
        if (done.kind == StepKind::Refresh) {
            const bool more = std::any_of(steps_.begin(), steps_.end(),
                                          [](const Step& s) { return s.kind == StepKind::Refresh; });
            pace_.refresh_shown(clock_->now(), more);
        }
        if (done.show)
            done.show(*done.outcome);
        if (done.after)
            done.after(*done.outcome);
    }
}

bool PendingWork::needed_by_steps(const JobBoard::Job& job) const
{
    return job.order.what == JobOrder::What::Save || std::any_of(steps_.begin(), steps_.end(), [&](const Step& step) {
               return step.job == job.id || (step.encoding && !step.outcome && job.encodes(*step.encoding, false));
           });
}

// Encodings that no step waits for and that are not being prepared are stopped; saves always run
// to their end.
void PendingWork::stop_unneeded_jobs()
{
    jobs_.stop_where([this](const JobBoard::Job& job) { return !needed_by_steps(job) && !preparing_.wants(job); });
}

void PendingWork::stop_preparing()
{
    jobs_.stop_where([this](const JobBoard::Job& job) { return !needed_by_steps(job); });
}

// The newest step's encoding first, since the display settles on it; then the older ones still
// shown (a refresh kept for progress, a load's background); then the saves. Encodings made ahead
// give way to them.
void PendingWork::start_jobs()
{
    for (auto step = steps_.rbegin(); step != steps_.rend(); ++step) {
        if (!step->encoding || step->outcome || step->job != 0)
            continue;
        if (const JobBoard::Job* same = jobs_.encoding_of(*step->encoding)) {
            step->job = same->id;
            workers_->hurry(same->id);
            continue;
        }
        if (held_back(*step))
            continue;
        if (!jobs_.can_start(step->encoding))
            stop_preparing();
        if (jobs_.can_start(step->encoding))
            step->job = jobs_.submit({JobOrder::What::Encode, *step->encoding});
    }
    start_save();
}

// One save at a time and in order, so that two saves of one file are written in the order they
// were asked for.
void PendingWork::start_save()
{
    if (jobs_.save_running())
        return;
    const auto save = std::find_if(steps_.begin(), steps_.end(),
                                   [](const Step& s) { return is_save(s.kind) && !s.outcome; });
    if (save == steps_.end() || save->job != 0)
        return;
    if (!jobs_.can_start(std::nullopt))
        stop_preparing();
    if (jobs_.can_start(std::nullopt))
        save->job = jobs_.submit(*save->save);
}

// While a refresh kept for progress is being finished, a newer one is not started until the hand
// has rested a moment (see DisplayPace::rest), or, while it holds a slider, until the kept one ends.
bool PendingWork::held_back(const Step& step)
{
    const bool progress_under_way = std::any_of(steps_.begin(), steps_.end(), [&](const Step& s) {
        return s.kept_for_progress && !s.outcome && s.job != 0 && &s != &step;
    });
    if (!progress_under_way || step.kind != StepKind::Refresh)
        return false;
    if (held_)
        return true;
    const double wait = DisplayPace::rest_left(step.asked_at, clock_->now(), encoding_ms(*step.encoding));
    if (wait <= 0)
        return false;
    clock_->alarm_in(wait);
    return true;
}

void PendingWork::hold(bool held)
{
    held_ = held;
    if (held)
        return;
    // A refresh is kept for progress only while a later one replaces it: not kept, it is dropped.
    const double t = clock_->now();
    std::erase_if(steps_, [&](const Step& s) {
        if (!s.kept_for_progress || s.outcome)
            return false;
        const JobBoard::Job* job = jobs_.find(s.job);
        return job == nullptr ||
               !DisplayPace::finished_at_release(t - job->started, encoding_ms(job->order.snapshot));
    });
    schedule();
}

void PendingWork::finished(const JobResult& result)
{
    const std::optional<JobBoard::Job> job = jobs_.finish(result.id);
    // A kept encoding comes back at once; only one made here tells what an encoding costs.
    if (job && job->order.what == JobOrder::What::Encode && !result.stopped && !result.bytes.isEmpty())
        pace_.encoded(workers_->megapixels(job->order.snapshot), result.took_ms);
    for (Step& step : steps_) {
        if (step.job != result.id)
            continue;
        if (result.stopped && !is_save(step.kind))
            step.job = 0;  // asked for again
        else
            step.outcome = Outcome{result.bytes, result.written};
    }
    schedule();
    if (on_finished_)
        on_finished_();
}

double PendingWork::encoding_ms(const PictureSnapshot& snapshot) const
{
    return pace_.encoding_ms(workers_->megapixels(snapshot));
}

void PendingWork::show_busy(bool busy)
{
    if (!busy)
        busy_pointer_.reset();
    else if (!busy_pointer_)
        busy_pointer_.emplace();
}
