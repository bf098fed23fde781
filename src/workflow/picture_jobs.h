#pragma once
// The picture work the queue hands out, as data, and what it hands it to. Workers run each job
// and hand its result back on the GUI thread, and answer what the picture's work costs and what
// the picture already keeps. LibraryWorkers is the program's; the tests drive a fake.

#include "image/image_library.h"

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// One piece of work: an encoding, a save, or the file "保存" would write, made for its size.
struct JobOrder {
    enum class What { Encode, Save, SizeFile };
    What what{What::Encode};
    PictureSnapshot snapshot;
    std::string path{};                     // where a save writes
    ImageFormat format{ImageFormat::Jpeg};  // a save's or a sized file's format
};

// What makes an encoding on a worker: ImageLibrary::encode, unless a test slows it down.
using JobEncoder = std::function<QByteArray(const PictureSnapshot&, const std::atomic<bool>& stop)>;

struct JobResult {
    std::uint64_t id{0};
    QByteArray bytes{};    // an encoding's; empty when it ended early
    bool written{false};   // whether a save wrote its file
    bool stopped{false};   // whether the job's stop flag was set when it ended
    double took_ms{0};     // on the worker, from its start to its end
};

class Workers {
public:
    using Deliver = std::function<void(JobResult)>;

    // Runs the saves handed in to their end, ends the rest early, and returns when all are done;
    // results not yet delivered are dropped.
    virtual ~Workers() = default;

    // Runs the job once a worker is free, in the order given; its result goes to the deliverer on
    // the GUI thread, never within run(). The stop flag may be set at any time; an encoding or a
    // sized file that sees it ends early, a save runs to its end.
    virtual void run(std::uint64_t id, JobOrder order, std::shared_ptr<std::atomic<bool>> stop) = 0;
    void deliver_to(Deliver deliver) { deliver_ = std::move(deliver); }

    // An encoding or a file size the picture keeps (one made before), at once; or nothing.
    virtual std::optional<QByteArray> kept_encoding(const PictureSnapshot& snapshot) const = 0;
    virtual bool has_file_size(const PictureSnapshot& snapshot, ImageFormat format) const = 0;
    // What an encoding costs: the megapixels it encodes (after the ratio), and whether two fit the
    // picture's memory for encoders at once.
    virtual double megapixels(const PictureSnapshot& snapshot) const = 0;
    virtual bool fit_together(const PictureSnapshot& a, const PictureSnapshot& b) const = 0;

protected:
    void deliver(JobResult result) const
    {
        if (deliver_)
            deliver_(std::move(result));
    }

private:
    Deliver deliver_;
};
