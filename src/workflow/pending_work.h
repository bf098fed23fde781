#pragma once
// The window's picture work, kept in the order of the inputs. Handlers hand in steps: an encoding
// to show (a refresh's drawing, size label and status line, or a load's background), a save, or a
// status line that reads the size label. Encodings and saves are made by the workers from a
// snapshot of the picture (shared read-only, settings by value); each step's writes then run on
// the GUI thread strictly in the order the steps came, so the window settles exactly as if every
// step had run at once.
//
// Which waiting step a newer one replaces is step_replacement.h's table. The newest input wins, but
// the display keeps moving while input goes on: a refresh that a later one replaces is dropped and
// its encoding stopped, unless its encoding is the one that gives the display its next picture
// (DisplayPace::keeps); that one is finished and shown in its turn while the newest refresh is
// encoded beside it, or after it while the hand holds the slider (hold). Once nothing is pending,
// the workers prepare ahead (preparing.h). While a step is pending the pointer is busy.

#include "ui/controls.h"
#include "workflow/display_pace.h"
#include "workflow/job_board.h"
#include "workflow/picture_jobs.h"
#include "workflow/preparing.h"
#include "workflow/queue_clock.h"
#include "workflow/step_replacement.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class LibraryWorkers;

class PendingWork {
public:
    struct Outcome {
        QByteArray bytes;    // the encoding, for an encoding step
        bool written{false};  // whether the file was written, for a save
    };
    using Show = std::function<void(const Outcome&)>;
    enum class Shows { Refresh, Background };
    using Encoder = JobEncoder;

    // On the library's workers and the wall clock.
    PendingWork();
    // On other workers and another clock (the tests' fakes); the queue owns both.
    PendingWork(std::unique_ptr<Workers> workers, std::unique_ptr<QueueClock> clock);
    // Stops the encodings; saves already asked for are still written before it returns.
    ~PendingWork();
    PendingWork(const PendingWork&) = delete;
    PendingWork& operator=(const PendingWork&) = delete;

    // show runs on the GUI thread with the snapshot's encoding, at its turn; at once when the
    // encoding is kept and nothing is ahead of it.
    void encode(Shows what, PictureSnapshot snapshot, Show show);
    // Writes the file on a worker; show (may be empty) runs at its turn with whether it was written.
    // `after` (may be empty) runs at its turn too, whatever later steps replace of what show writes.
    void save(PictureSnapshot snapshot, std::string path, ImageFormat format, Show show, Show after = {});
    // A write of the status line that must see the size label as the steps before it leave it.
    void write_status(std::function<void()> write);
    // Drops every step that is not a save: what they would write is about to be written anew.
    void drop_display();
    // After a refresh that encodes `shown` and leaves the library holding `held`: see Preparing.
    void prepare_next(const PictureSnapshot& shown, const PictureSnapshot& held);
    // After a change of the settings held without a refresh (a new ratio): see Preparing.
    void prepare(const PictureSnapshot& held);
    // The format "保存" writes for the picture now, whose file is made for its size once the
    // encodings are prepared (see ImageLibrary::file_size); Unknown asks for nothing.
    void size_files_as(ImageFormat format) { preparing_.size_files_as(format); }
    // The hand holds a quality control's handle (true) or has let go. While it holds it, a newer
    // refresh waits for the one kept for progress to end instead of sharing the cores with it;
    // when it lets go, a kept encoding that is not nearly done is stopped, so that the newest,
    // which the window settles on, has the cores at once (DisplayPace::finished_at_release).
    void hold(bool held);
    // Runs on the GUI thread after each piece of work the workers finish, preparing included.
    void on_finished(std::function<void()> callback) { on_finished_ = std::move(callback); }

    // Whether some step has not run yet.
    bool busy() const { return !steps_.empty(); }
    // Whether the workers have nothing to do either, preparing included.
    bool idle() const { return steps_.empty() && jobs_.empty(); }

    // For tests: replaces what makes the encodings (not the saves) on the library's workers.
    void set_encoder(Encoder encoder);

private:
    struct Step {
        StepKind kind;
        Show show;  // empty once a later step replaces what it writes
        Show after{};  // runs at its turn in any case
        std::optional<PictureSnapshot> encoding{};  // what to encode, for Refresh and Background
        std::optional<JobOrder> save{};             // what a save writes
        std::uint64_t job{0};
        std::optional<Outcome> outcome{};
        bool kept_for_progress{false};  // replaced by a later refresh, but shown all the same
        double asked_at{0};
    };

    void push(Step step);
    void keep_for_progress(const PictureSnapshot& newest);
    void replace_waiting(Newer newer);
    void schedule();
    void take_kept_outcomes();
    void process();
    bool needed_by_steps(const JobBoard::Job& job) const;
    void stop_unneeded_jobs();
    void stop_preparing();
    bool held_back(const Step& step);
    void start_jobs();
    void start_save();
    void finished(const JobResult& result);
    double encoding_ms(const PictureSnapshot& snapshot) const;
    void show_busy(bool busy);

    std::unique_ptr<QueueClock> clock_;
    std::unique_ptr<Workers> workers_;
    LibraryWorkers* library_{nullptr};  // the workers, when they are the library's
    JobBoard jobs_;
    Preparing preparing_;
    DisplayPace pace_;
    std::deque<Step> steps_;
    std::function<void()> on_finished_;
    std::optional<BusyPointer> busy_pointer_;
    bool held_{false};
};
