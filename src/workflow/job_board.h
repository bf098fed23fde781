#pragma once
// The jobs handed to the workers and not yet finished: what each makes, its stop flag and when it
// started, and whether a worker is free for one more. The queue decides what to start and what to
// stop; this board keeps the count and the encoders' memory: two jobs at most, and a second
// encoding only where both fit the picture's memory for encoders.

#include "workflow/picture_jobs.h"
#include "workflow/queue_clock.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class JobBoard {
public:
    static constexpr int workers = 2;

    struct Job {
        std::uint64_t id;
        JobOrder order;
        std::shared_ptr<std::atomic<bool>> stop;
        double started;  // ms on the queue's clock

        bool stopped() const { return stop->load(); }
        // Whether it makes the encoding of the snapshot (and is not stopped, when asked).
        bool encodes(const PictureSnapshot& snapshot, bool running_only = true) const;
        // Whether it makes the snapshot's file in the format, for its size.
        bool sizes(const PictureSnapshot& snapshot, ImageFormat format) const;
    };

    JobBoard(Workers& workers, const QueueClock& clock) : workers_(workers), clock_(clock) {}

    std::uint64_t submit(JobOrder order);
    // The finished job, taken off the board; nothing for one it never had.
    std::optional<Job> finish(std::uint64_t id);
    void stop_where(const std::function<bool(const Job&)>& unneeded);

    const Job* find(std::uint64_t id) const;
    // A job not stopped that makes the snapshot's encoding.
    const Job* encoding_of(const PictureSnapshot& snapshot) const;
    // Whether a worker is free for an encoding (or, with none, a save or a sized file) beside the
    // jobs not stopped. A sized file runs alone (`alone`), since what a writer takes beside the
    // picture is not known.
    bool can_start(const std::optional<PictureSnapshot>& encoding, bool alone = false) const;
    int saves_besides(std::uint64_t id) const;
    bool save_running() const;
    bool empty() const { return jobs_.empty(); }

private:
    Workers& workers_;
    const QueueClock& clock_;
    std::vector<Job> jobs_;
    std::uint64_t last_id_{0};
};
