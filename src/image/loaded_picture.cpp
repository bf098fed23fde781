#include "image/loaded_picture.h"

#include "image/core/stop_flag.h"
#include "image/pixels/downscale.h"

#include <algorithm>
#include <chrono>

namespace {

template <typename T>
bool contains(const std::vector<T>& values, const T& value)
{
    return std::find(values.begin(), values.end(), value) != values.end();
}

}  // namespace

// Work that other threads may wait for, done without kept_mutex: on any way out, finish runs
// under kept_mutex (storing the result and taking the work's mark away) and the waiting threads
// are woken.
class Underway {
public:
    Underway(LoadedPicture& loaded, std::function<void()> finish) : loaded_(loaded), finish_(std::move(finish)) {}
    ~Underway()
    {
        {
            const std::lock_guard lock(loaded_.kept_mutex);
            finish_();
        }
        loaded_.kept_changed.notify_all();
    }
    Underway(const Underway&) = delete;
    Underway& operator=(const Underway&) = delete;

private:
    LoadedPicture& loaded_;
    std::function<void()> finish_;
};

// Waits, with kept_mutex held by lock, until can_go says so; false when stop was set meanwhile.
// The stop flag is polled, since whoever sets it does not know this wait.
bool LoadedPicture::wait_for_turn(std::unique_lock<std::mutex>& lock, const std::function<bool()>& can_go,
                                  const std::atomic<bool>* stop)
{
    while (!can_go()) {
        if (stop_requested(stop))
            return false;
        kept_changed.wait_for(lock, std::chrono::milliseconds(5));
    }
    return !stop_requested(stop);
}

QImage LoadedPicture::at_ratio(int ratio, const std::atomic<bool>* stop)
{
    if (ratio == 1)
        return picture;
    std::unique_lock lock(kept_mutex);
    const auto is_there = [&] { return reductions.count(ratio) != 0; };
    if (!wait_for_turn(lock, [&] { return is_there() || !contains(being_reduced, ratio); }, stop))
        return {};
    if (is_there())
        return reductions[ratio];
    being_reduced.push_back(ratio);
    QImage made;
    {
        const Underway underway(*this, [&] {
            if (!made.isNull())
                reductions[ratio] = made;
            std::erase(being_reduced, ratio);
        });
        lock.unlock();
        made = downscale(picture, ratio);
    }
    return made;
}

std::optional<QByteArray> LoadedPicture::kept(EncodingSettings settings)
{
    const std::lock_guard lock(kept_mutex);
    const auto found = std::find_if(recent_encodings.begin(), recent_encodings.end(),
                                    [&](const Encoding& e) { return e.settings == settings; });
    if (found == recent_encodings.end())
        return std::nullopt;
    std::rotate(found, found + 1, recent_encodings.end());
    return recent_encodings.back().jpeg;
}

// With kept_mutex held.
void LoadedPicture::keep(EncodingSettings settings, const QByteArray& jpeg)
{
    if (recent_encodings.size() == kept_encodings)
        recent_encodings.erase(recent_encodings.begin());
    recent_encodings.push_back({settings, jpeg});
}

QByteArray LoadedPicture::jpeg(EncodingSettings settings, const std::atomic<bool>* stop)
{
    const qint64 memory = encoder_bytes(settings);
    std::unique_lock lock(kept_mutex);
    const auto find_kept = [&] {
        return std::find_if(recent_encodings.begin(), recent_encodings.end(),
                            [&](const Encoding& e) { return e.settings == settings; });
    };
    // The same encoding under way is waited for; another waits until its buffers fit beside the
    // encodings under way (one always may run).
    const bool turn = wait_for_turn(
        lock,
        [&] {
            return find_kept() != recent_encodings.end() ||
                   (!contains(being_encoded, settings) &&
                    (encoder_bytes_in_use == 0 || encoder_bytes_in_use + memory <= encoder_budget()));
        },
        stop);
    if (!turn)
        return {};
    if (const auto found = find_kept(); found != recent_encodings.end())
        return found->jpeg;
    // Make room first, so that the new encoding is never made beside more than the kept ones.
    const qsizetype size_hint = recent_encodings.empty() ? 0 : recent_encodings.back().jpeg.size();
    if (recent_encodings.size() == kept_encodings)
        recent_encodings.erase(recent_encodings.begin());
    being_encoded.push_back(settings);
    encoder_bytes_in_use += memory;
    QByteArray bytes;
    {
        const Underway underway(*this, [&] {
            encoder_bytes_in_use -= memory;
            std::erase(being_encoded, settings);
            if (!bytes.isEmpty())
                keep(settings, bytes);
        });
        lock.unlock();
        const QImage reduced = at_ratio(settings.ratio, stop);
        if (!reduced.isNull())
            bytes = encode(settings.ratio, reduced, jpeg_options(reduced.size(), settings.quality), size_hint, stop);
    }
    return bytes;
}

// From the kept planes where they are kept, else from the picture at the ratio (which makes its
// planes and frees them as it goes).
QByteArray LoadedPicture::encode(int ratio, const QImage& reduced, const JpegOptions& options, qsizetype size_hint,
                                 const std::atomic<bool>* stop)
{
    if (!keeps_planes(reduced, options))
        return encode_jpeg(reduced, options, size_hint, stop);
    const std::shared_ptr<const DctPlanes> planes = planes_for(ratio, reduced, plane_layout_for(options), stop);
    return planes ? encode_jpeg(*planes, options, size_hint, stop) : QByteArray();
}

// Planes are kept while they and an encoding's buffers fit the encoder budget: in 4:2:0 and grey,
// and in every layout at a reduced ratio or for a small picture; a whole big picture in 4:2:2,
// 4:4:0 or 4:4:4 is encoded from the picture each time (its planes alone are one to one and a
// half times it).
bool LoadedPicture::keeps_planes(const QImage& reduced, const JpegOptions& options) const
{
    const auto planes_bytes = static_cast<qint64>(dct_plane_bytes_per_pixel(plane_layout_for(options)) *
                                                  double(reduced.width()) * double(reduced.height()));
    const qint64 taken = planes_bytes + encoder_memory(reduced.size(), options);
    return taken <= encoder_budget();
}

// The planes at the ratio in the layout, made once: a set in another layout at that ratio gives
// way to them. Null when stopped while waiting or making.
std::shared_ptr<const DctPlanes> LoadedPicture::planes_for(int ratio, const QImage& reduced, PlaneLayout layout,
                                                           const std::atomic<bool>* stop)
{
    std::unique_lock lock(kept_mutex);
    const auto find = [&] {
        return std::find_if(kept_planes.begin(), kept_planes.end(),
                            [&](const Planes& p) { return p.ratio == ratio && p.layout == layout; });
    };
    if (!wait_for_turn(lock, [&] { return find() != kept_planes.end() || !contains(planes_being_made, ratio); }, stop))
        return {};
    if (const auto found = find(); found != kept_planes.end())
        return found->planes;
    std::erase_if(kept_planes, [&](const Planes& p) { return p.ratio == ratio; });
    planes_being_made.push_back(ratio);
    std::shared_ptr<DctPlanes> made;
    {
        const Underway underway(*this, [&] {
            if (made)
                kept_planes.push_back({ratio, layout, made});
            std::erase(planes_being_made, ratio);
        });
        lock.unlock();
        DctPlanes planes = make_dct_planes(reduced, layout, stop);
        if (!planes.empty())
            made = std::make_shared<DctPlanes>(std::move(planes));
    }
    return made;
}

qint64 LoadedPicture::encoder_bytes(EncodingSettings settings) const
{
    const QSize size = reduced_size(picture.size(), settings.ratio);
    return encoder_memory(size, jpeg_options(size, settings.quality));
}

// 1.6 times the picture (the blocks at the edges add a little to the 1.5 times of 4:2:0), and
// never less than 64 MB, so that small pictures are not held back. It bounds both the kept planes
// with one encoding's buffers (keeps_planes) and the encodings under way at once: two encodings
// of a 4:2:0 or grey picture fit, or any two at a reduced ratio; a 4:4:4 or 4:2:2 encoding of the
// whole picture runs alone. With the picture and its kept planes this keeps the peak within four
// times the picture.
qint64 LoadedPicture::encoder_budget() const
{
    constexpr qint64 small = qint64{64} << 20;
    const qint64 picture_bytes = qint64{picture.width()} * picture.height() * 4;
    return std::max(small, picture_bytes * 8 / 5);
}

// The source's metadata goes into every JPEG made from it, and a JPEG source's layout and markers.
JpegOptions LoadedPicture::jpeg_options(QSize size, int quality) const
{
    return jpeg_options_for(size, quality, metadata, jpeg_source ? &*jpeg_source : nullptr);
}

void LoadedPicture::keep_file_size(ImageFormat format, int ratio, qint64 size)
{
    if (format == ImageFormat::Jpeg)
        return;  // kept with the encoding
    const std::lock_guard lock(kept_mutex);
    file_sizes[{int(format), ratio}] = size;
}

std::optional<qint64> LoadedPicture::kept_file_size(ImageFormat format, int ratio)
{
    const std::lock_guard lock(kept_mutex);
    const auto found = file_sizes.find({int(format), ratio});
    return found == file_sizes.end() ? std::nullopt : std::optional<qint64>(found->second);
}
