#pragma once
// The program's workers: two threads (PictureWorker) that make the jobs with the image library
// from their snapshot, shared read-only; results come back to the GUI thread through a Mailbox.
// Destroying it runs the saves still queued, ends the stopped encodings at once and joins.

#include "threads/mailbox.h"
#include "threads/picture_worker.h"
#include "workflow/picture_jobs.h"

class LibraryWorkers final : public Workers {
public:
    using Encoder = JobEncoder;
    static constexpr int threads = 2;

    LibraryWorkers();

    void run(std::uint64_t id, JobOrder order, std::shared_ptr<std::atomic<bool>> stop) override;
    std::optional<QByteArray> kept_encoding(const PictureSnapshot& snapshot) const override;
    bool has_file_size(const PictureSnapshot& snapshot, ImageFormat format) const override;
    double megapixels(const PictureSnapshot& snapshot) const override;
    bool fit_together(const PictureSnapshot& a, const PictureSnapshot& b) const override;

    // For tests: replaces what makes the encodings handed in from now on (not the saves).
    void set_encoder(Encoder encoder) { encoder_ = std::move(encoder); }

private:
    static JobResult make(const JobOrder& order, const Encoder& encoder, const std::atomic<bool>& stop);

    Encoder encoder_;
    Mailbox<JobResult> results_;  // what the threads finished; results still inside die with it
    PictureWorker threads_{threads};  // last, so that it joins before the mailbox goes
};
