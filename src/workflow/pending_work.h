#pragma once
// The window's picture work, kept in the order of the inputs. Handlers hand in steps: an encoding
// to show (a refresh's drawing, size label and status line, or a load's background), a save, or a
// status line that reads the size label. Encodings and saves are made on one worker thread from a
// snapshot of the picture (shared read-only, settings by value); each step's writes then run on
// the GUI thread strictly in the order the steps came, so the window settles exactly as if every
// step had run at once. A step whose writes a later step replaces before anything reads them is
// dropped and its encoding stopped: the newest input wins. Once nothing is pending, what the next
// steps will likely ask for (see prepare_next) is encoded ahead on the worker and kept by the picture.

#include "image/image_library.h"
#include "image/picture_worker.h"

#include <QObject>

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

    PendingWork();
    // Stops the encodings; saves already asked for are still written before it returns.
    ~PendingWork();
    PendingWork(const PendingWork&) = delete;
    PendingWork& operator=(const PendingWork&) = delete;

    // show runs on the GUI thread with the snapshot's encoding, at its turn; at once when the
    // encoding is kept and nothing is ahead of it.
    void encode(Shows what, PictureSnapshot snapshot, Show show);
    // Writes the file on the worker; show (may be empty) runs at its turn with whether it was written.
    void save(PictureSnapshot snapshot, std::string path, ImageFormat format, Show show);
    // A write of the status line that must see the size label as the steps before it leave it.
    void write_status(std::function<void()> write);
    // Drops every step that is not a save: what they would write is about to be written anew.
    void drop_display();
    // After a refresh that encodes `shown` and leaves the library holding `held`: the next refresh
    // encodes `held`, and the next quality move likely goes one further the way the last one went.
    void prepare_next(const PictureSnapshot& shown, const PictureSnapshot& held);

    // Whether some step has not run yet.
    bool busy() const { return !steps_.empty(); }
    // Whether the worker has nothing to do either, preparing included.
    bool idle() const { return steps_.empty() && jobs_.empty(); }

private:
    enum class Kind { Refresh, Background, StatusLine, Save };
    struct Step {
        Kind kind;
        std::optional<PictureSnapshot> encoding;  // what to encode, for Refresh and Background
        std::function<Outcome(const std::atomic<bool>&)> work;  // what a save does on the worker
        Show show;  // empty once a later step replaces what it writes
        std::uint64_t job{0};
        std::optional<Outcome> outcome{};
    };
    struct Job {
        std::uint64_t id;
        std::optional<PictureSnapshot> encoding;
        std::shared_ptr<std::atomic<bool>> stop;
    };

    void push(Step step);
    void drop_replaced_by(const Step& step);
    void process();
    bool ready(Step& step);
    std::uint64_t submit(std::optional<PictureSnapshot> encoding, std::function<Outcome(const std::atomic<bool>&)> work);
    std::uint64_t submit_encoding(const PictureSnapshot& snapshot);
    void finished(std::uint64_t id, const Outcome& outcome, bool stopped);
    void stop_unneeded_jobs();
    void start_preparing();
    void show_busy(bool busy);

    std::deque<Step> steps_;
    std::vector<Job> jobs_;  // handed to the worker and not yet finished
    std::vector<PictureSnapshot> next_;
    int quality_direction_{-1};
    std::uint64_t last_id_{0};
    bool busy_cursor_{false};
    QObject results_;  // results are posted to it; posts still queued die with it
    std::unique_ptr<PictureWorker> worker_;
};
