/*
 * Runs each job order on the worker threads with the image library and posts its result, timed and
 * marked stopped or not, to a mailbox that hands it to the Workers deliverer. The encoder is
 * copied into each job when it is queued, so set_encoder changes only jobs queued after it.
 */
#include "workflow/library_workers.h"

#include <QElapsedTimer>

LibraryWorkers::LibraryWorkers()
    : encoder_([](const PictureSnapshot& snapshot, const std::atomic<bool>& stop) {
          // The default encoder hands the library the stop flag's address, so it can end early.
          return ImageLibrary::encode(snapshot, &stop);
      }),
      results_([this](JobResult result) { deliver(std::move(result)); })
{
}

void LibraryWorkers::run(std::uint64_t id, JobOrder order, std::shared_ptr<std::atomic<bool>> stop)
{
    threads_.run(
        [this, id, order = std::move(order), encoder = encoder_](const std::atomic<bool>& stopped) {
            QElapsedTimer took;
            took.start();
            JobResult result = make(order, encoder, stopped);
            result.id = id;
            // Read after make, so a flag set during the job marks it stopped even when it ran to
            // its end.
            result.stopped = stopped.load();
            // Only make is timed, not the wait for a free thread; nanoseconds / 1e6 gives ms.
            result.took_ms = double(took.nsecsElapsed()) / 1e6;
            results_.post(std::move(result));
        },
        std::move(stop));
}

JobResult LibraryWorkers::make(const JobOrder& order, const Encoder& encoder, const std::atomic<bool>& stop)
{
    switch (order.what) {
    case JobOrder::What::Encode:
        return {.bytes = encoder(order.snapshot, stop)};
    case JobOrder::What::Save:
        return {.written = ImageLibrary::save_file(order.snapshot, order.path, order.format)};
    case JobOrder::What::SizeFile:
        // The returned size is dropped; has_file_size asks the library later.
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
    // For example, 12,000,000 pixels gives 12.0.
    return double(ImageLibrary::encoded_pixels(snapshot)) / 1e6;
}

bool LibraryWorkers::fit_together(const PictureSnapshot& a, const PictureSnapshot& b) const
{
    return ImageLibrary::encodings_fit_together(a, b);
}
