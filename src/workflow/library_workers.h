#pragma once
// The program's workers: two threads (PictureWorker) that make the jobs with the image library
// from their snapshot, shared read-only; results come back to the GUI thread through a Mailbox.
// Each encoding spreads its stripes over the pool (one helper less than the machine's threads,
// besides the two), the display's before those made ahead, so that work made ahead takes only
// the gaps. Destroying it runs the saves still queued, ends the stopped encodings at once and joins.

#include "threads/mailbox.h"
#include "threads/picture_worker.h"
#include "threads/stripe_pool.h"
#include "workflow/picture_jobs.h"

#include <map>

class LibraryWorkers final : public Workers {
public:
    using Encoder = JobEncoder;
    static constexpr int threads = 2;

    LibraryWorkers();

    void run(std::uint64_t id, JobOrder order, std::shared_ptr<std::atomic<bool>> stop) override;
    void hurry(std::uint64_t id) override;
    std::optional<QByteArray> kept_encoding(const PictureSnapshot& snapshot) const override;
    bool has_file_size(const PictureSnapshot& snapshot, ImageFormat format) const override;
    double megapixels(const PictureSnapshot& snapshot) const override;
    bool fit_together(const PictureSnapshot& a, const PictureSnapshot& b) const override;

    // For tests: replaces what makes the encodings handed in from now on (not the saves).
    void set_encoder(Encoder encoder) { encoder_ = std::move(encoder); }

private:
    static JobResult make(const JobOrder& order, const Encoder& encoder, const std::atomic<bool>& stop,
                          const RunStripes& run);

    Encoder encoder_;
    // The pool's priority of each job that may still run, by id (GUI thread only).
    std::map<std::uint64_t, std::shared_ptr<std::atomic<int>>> priorities_;
    StripePool pool_{StripePool::helpers_for_machine()};  // after what its tasks use, before the threads
    Mailbox<JobResult> results_;  // what the threads finished; results still inside die with it
    PictureWorker threads_{threads};  // last, so that it joins before the mailbox goes
};
