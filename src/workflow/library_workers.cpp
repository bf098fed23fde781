#include "workflow/library_workers.h"

#include <QElapsedTimer>

namespace {

constexpr int ahead_priority = 0;
constexpr int display_priority = 1;

}  // namespace

LibraryWorkers::LibraryWorkers()
    : encoder_([](const PictureSnapshot& snapshot, const std::atomic<bool>& stop, const RunStripes& run) {
          return ImageLibrary::encode(snapshot, &stop, run);
      }),
      results_([this](JobResult result) {
          priorities_.erase(result.id);
          deliver(std::move(result));
      })
{
}

void LibraryWorkers::run(std::uint64_t id, JobOrder order, std::shared_ptr<std::atomic<bool>> stop)
{
    auto priority = std::make_shared<std::atomic<int>>(order.ahead ? ahead_priority : display_priority);
    priorities_[id] = priority;
    threads_.run(
        [this, id, order = std::move(order), encoder = encoder_, priority](const std::atomic<bool>& stopped) {
            const RunStripes run = [this, &priority](int count, const StripeTask& task) {
                pool_.run(count, task, *priority);
            };
            const StripePool::Job under_way(pool_, *priority);
            QElapsedTimer took;
            took.start();
            JobResult result = make(order, encoder, stopped, run);
            result.id = id;
            result.stopped = stopped.load();
            result.took_ms = double(took.nsecsElapsed()) / 1e6;
            results_.post(std::move(result));
        },
        std::move(stop));
}

void LibraryWorkers::hurry(std::uint64_t id)
{
    if (const auto found = priorities_.find(id); found != priorities_.end())
        found->second->store(display_priority, std::memory_order_relaxed);
}

JobResult LibraryWorkers::make(const JobOrder& order, const Encoder& encoder, const std::atomic<bool>& stop,
                               const RunStripes& run)
{
    switch (order.what) {
    case JobOrder::What::Encode:
        return {.bytes = encoder(order.snapshot, stop, run)};
    case JobOrder::What::Save:
        return {.written = ImageLibrary::save_file(order.snapshot, order.path, order.format)};
    case JobOrder::What::SizeFile:
        ImageLibrary::file_size(order.snapshot, order.format, &stop);
        return {};
    }
    return {};
}

std::optional<QByteArray> LibraryWorkers::kept_encoding(const PictureSnapshot& snapshot) const
{
    return ImageLibrary::kept_encoding(snapshot);
}

bool LibraryWorkers::has_file_size(const PictureSnapshot& snapshot, ImageFormat format) const
{
    return ImageLibrary::kept_file_size(snapshot, format).has_value();
}

double LibraryWorkers::megapixels(const PictureSnapshot& snapshot) const
{
    return double(ImageLibrary::encoded_pixels(snapshot)) / 1e6;
}

bool LibraryWorkers::fit_together(const PictureSnapshot& a, const PictureSnapshot& b) const
{
    return ImageLibrary::encodings_fit_together(a, b);
}
