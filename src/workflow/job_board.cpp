/*
 * Tracks the jobs handed to the workers until their results come back, and answers the queue's
 * questions about them: whether a worker is free for one more, whether a job already makes a given
 * encoding or sized file, and how many saves run. A job goes on the board in submit and leaves
 * only in finish, so a stopped job keeps its place until its result arrives. Stopping only sets
 * the shared flag; can_start then no longer counts the job.
 */
#include "workflow/job_board.h"

#include <algorithm>

namespace {

// Whether two snapshots give the same file in any one format, and the same encoding.
bool same_file(const PictureSnapshot& a, const PictureSnapshot& b)
{
    return a.picture == b.picture && a.encoding().ratio == b.encoding().ratio;
}

// Unlike same_file, every encoding setting must match, not just the ratio.
bool same_encoding(const PictureSnapshot& a, const PictureSnapshot& b)
{
    return a.picture == b.picture && a.encoding() == b.encoding();
}

}  // namespace

bool JobBoard::Job::encodes(const PictureSnapshot& snapshot, bool running_only) const
{
    // With running_only false, a stopped job still counts, so a step can claim an encoding that is
    // ending early.
    return order.what == JobOrder::What::Encode && !(running_only && stopped()) &&
           same_encoding(order.snapshot, snapshot);
}

bool JobBoard::Job::sizes(const PictureSnapshot& snapshot, ImageFormat format) const
{
    return order.what == JobOrder::What::SizeFile && order.format == format && same_file(order.snapshot, snapshot);
}

std::uint64_t JobBoard::submit(JobOrder order)
{
    // Pre-increment makes the first id 1, so 0 is never a job's id.
    const std::uint64_t id = ++last_id_;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    // The job is on the board before run is called, so the worker count already includes it.
    jobs_.push_back({id, order, stop, clock_.now()});
    workers_.run(id, std::move(order), std::move(stop));
    return id;
}

std::optional<JobBoard::Job> JobBoard::finish(std::uint64_t id)
{
    const auto job = std::find_if(jobs_.begin(), jobs_.end(), [id](const Job& j) { return j.id == id; });
    if (job == jobs_.end())
        return std::nullopt;
    // Moved out before erase, because erase invalidates the iterator.
    Job done = std::move(*job);
    jobs_.erase(job);
    return done;
}

void JobBoard::stop_where(const std::function<bool(const Job&)>& unneeded)
{
    // Only sets flags; the jobs stay listed until their results are finished.
    for (Job& job : jobs_) {
        if (unneeded(job))
            job.stop->store(true);
    }
}

const JobBoard::Job* JobBoard::find(std::uint64_t id) const
{
    const auto job = std::find_if(jobs_.begin(), jobs_.end(), [id](const Job& j) { return j.id == id; });
    return job == jobs_.end() ? nullptr : &*job;
}

const JobBoard::Job* JobBoard::encoding_of(const PictureSnapshot& snapshot) const
{
    const auto job = std::find_if(jobs_.begin(), jobs_.end(), [&](const Job& j) { return j.encodes(snapshot); });
    return job == jobs_.end() ? nullptr : &*job;
}

bool JobBoard::can_start(const std::optional<PictureSnapshot>& encoding, bool alone) const
{
    int running = 0;
    for (const Job& job : jobs_) {
        if (job.stopped())
            continue;
        ++running;
        // A running sized file, or any running job when `alone`, leaves no room.
        if (alone || job.order.what == JobOrder::What::SizeFile)
            return false;
        if (encoding && job.order.what == JobOrder::What::Encode &&
            !workers_.fit_together(job.order.snapshot, *encoding))
            return false;
    }
    // For example, one running encoding that fits gives 1 < 2 and room for one more; two give
    // none.
    return running < workers;
}

int JobBoard::saves_besides(std::uint64_t id) const
{
    return int(std::count_if(jobs_.begin(), jobs_.end(), [id](const Job& j) {
        // Stopped saves are not counted, and neither is the job `id`.
        return j.id != id && j.order.what == JobOrder::What::Save && !j.stopped();
    }));
}

bool JobBoard::save_running() const
{
    // Unlike saves_besides, this ignores the stop flag.
    return std::any_of(jobs_.begin(), jobs_.end(), [](const Job& j) { return j.order.what == JobOrder::What::Save; });
}
