#pragma once
// The window's picture work, kept in the order of the inputs. Handlers hand in steps: an encoding
// to show (a refresh's drawing, size label and status line, or a load's background), a save, or a
// status line that reads the size label. Encodings and saves are made on two worker threads from
// a snapshot of the picture (shared read-only, settings by value); each step's writes then run on
// the GUI thread strictly in the order the steps came, so the window settles exactly as if every
// step had run at once.
//
// The newest input wins, but the display keeps moving while input goes on: a refresh that a later
// one replaces is dropped and its encoding stopped, unless its encoding is the one that gives the
// display its next picture (see keep_for_progress); that one is finished and shown in its turn
// while the newest refresh is encoded beside it. Once nothing is pending, what the next steps
// will likely ask for (see prepare_next) is encoded ahead and kept by the picture.

#include "image/image_library.h"
#include "threads/mailbox.h"
#include "threads/picture_worker.h"
#include "workflow/display_pace.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class PendingWork {
public:
    struct Outcome {
        QByteArray bytes;    // the encoding, for an encoding step
        bool written{false};  // whether the file was written, for a save
    };
    using Show = std::function<void(const Outcome&)>;
    enum class Shows { Refresh, Background };
    // What makes an encoding on a worker; ImageLibrary::encode unless a test slows it down.
    using Encoder = std::function<QByteArray(const PictureSnapshot&, const std::atomic<bool>& stop)>;

    PendingWork();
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
    // After a refresh that encodes `shown` and leaves the library holding `held`: the next refresh
    // encodes `held`, and the next quality move likely goes one further the way the last one went.
    void prepare_next(const PictureSnapshot& shown, const PictureSnapshot& held);
    // After a change of the settings held without a refresh (a new ratio): the next refresh
    // encodes `held`, which needs the picture reduced by its ratio first.
    void prepare(const PictureSnapshot& held);
    // The format "保存" writes for the picture now: once the encodings are prepared, the idle
    // workers also make its file at the ratio held, for its size (see ImageLibrary::file_size). A
    // JPEG's is the encoding itself; Unknown asks for nothing.
    void size_files_as(ImageFormat format) { sized_format_ = format; }
    // Runs on the GUI thread after each piece of work the workers finish, preparing included.
    void on_finished(std::function<void()> callback) { on_finished_ = std::move(callback); }

    // Whether some step has not run yet.
    bool busy() const { return !steps_.empty(); }
    // Whether the workers have nothing to do either, preparing included.
    bool idle() const { return steps_.empty() && jobs_.empty(); }

    // For tests: replaces what makes the encodings (not the saves).
    void set_encoder(Encoder encoder) { encoder_ = std::move(encoder); }

    static constexpr int workers = 2;

private:
    enum class Kind { Refresh, Background, StatusLine, Save };
    struct Step {
        Kind kind;
        std::optional<PictureSnapshot> encoding;  // what to encode, for Refresh and Background
        std::function<Outcome(const std::atomic<bool>&)> work;  // what a save does on the worker
        Show show;  // empty once a later step replaces what it writes
        Show after{};  // runs at its turn in any case
        std::uint64_t job{0};
        std::optional<Outcome> outcome{};
        bool kept_for_progress{false};  // replaced by a later refresh, but shown all the same
        double asked_at{0};  // ms on clock_
    };
    struct Job {
        std::uint64_t id;
        std::optional<PictureSnapshot> encoding;  // none for a save
        std::shared_ptr<std::atomic<bool>> stop;
        double started;  // ms on clock_
        ImageFormat sized{ImageFormat::Unknown};  // a file made for its size, not an encoding
    };

    void push(Step step);
    void keep_for_progress(const PictureSnapshot& newest);
    void drop_replaced_by(const Step& step);
    void schedule();
    void take_kept_outcomes();
    bool needed_by_steps(const Job& job) const;
    void stop_unneeded_jobs();
    void stop_preparing();
    bool held_back(const Step& step);
    void start_jobs();
    bool can_start(const std::optional<PictureSnapshot>& encoding, bool alone = false) const;
    void process();
    std::uint64_t submit(std::optional<PictureSnapshot> encoding, std::function<Outcome(const std::atomic<bool>&)> work,
                         ImageFormat sized = ImageFormat::Unknown);
    std::uint64_t submit_encoding(const PictureSnapshot& snapshot);
    void submit_file_size(const PictureSnapshot& snapshot);
    void finished(std::uint64_t id, const Outcome& outcome, bool stopped, double took_ms);
    void start_preparing();
    double encoding_ms(const PictureSnapshot& snapshot) const;
    double now() const;
    void show_busy(bool busy);

    std::deque<Step> steps_;
    std::vector<Job> jobs_;  // handed to the workers and not yet finished
    std::vector<PictureSnapshot> next_;
    std::optional<PictureSnapshot> sized_next_;  // the settings whose file is made for its size
    ImageFormat sized_format_{ImageFormat::Unknown};
    std::function<void()> on_finished_;
    int quality_direction_{-1};
    std::uint64_t last_id_{0};
    bool busy_cursor_{false};
    Encoder encoder_;
    QElapsedTimer clock_;
    QTimer rest_timer_;  // starts a held-back refresh once the hand has rested
    double behind_since_{-1};     // when the display fell behind the inputs; -1 while it is not
    double last_picture_at_{-1};  // when a refresh was last shown
    DisplayPace pace_;
    struct Result {
        std::uint64_t id;
        Outcome outcome;
        bool stopped;
        double took_ms;
    };
    Mailbox<Result> results_;  // what the workers finished; results still inside die with it
    std::unique_ptr<PictureWorker> worker_;
};
