#include "image/image_library.h"

#include "image/downscale.h"
#include "image/jpeg/jpeg_codec.h"
#include "image/picture_loader.h"
#include "image/picture_writer.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

// The one decoded copy of the picture, with what was last made from it. A slider step asks for
// the encoding at the quality shown before and then at the new one, and a load asks three times
// at the same settings, so the last few encodings and the reductions by each ratio are kept,
// together with those prepared ahead while the program is idle. Both depend only on the picture
// and the settings, so a kept one is byte for byte what a new one would be; they go with the
// picture when another is loaded.
//
// The picture itself is never written after the load, so any thread may read it. What is kept is
// guarded by kept_mutex, held only to look up or store. Encodings may run on several threads at
// once, as far as their buffers fit the picture's encoder budget; an encoding asked for while the
// same one is being made waits for it rather than making it twice.
struct LoadedPicture {
    QImage picture;  // Format_RGB32, or Format_ARGB32 when some pixel is not opaque
    OutputMetadata metadata;  // the source's EXIF, XMP and ICC profile, as every written file carries them
    SourceExtras extras;
    std::optional<JpegSource> jpeg_source;  // what a JPEG source held beyond its pixels
    bool incomplete{false};  // the decoder could read only part of the file

    struct Encoding {
        int ratio;
        int quality;
        QByteArray jpeg;
    };
    static constexpr std::size_t kept_encodings = 4;
    std::mutex kept_mutex;
    std::condition_variable kept_changed;  // an encoding or a reduction was finished or given up
    std::vector<Encoding> recent_encodings;  // the newest last
    std::vector<std::pair<int, int>> being_encoded;  // ratio and quality of the encodings under way
    std::map<int, QImage> reductions;  // by ratio (2, 4, 8); at most a third of the picture in all
    std::vector<int> being_reduced;
    qint64 encoder_bytes_in_use{0};

    QImage at_ratio(int ratio, const std::atomic<bool>* stop);
    std::optional<QByteArray> kept(int ratio, int quality);
    QByteArray jpeg(int ratio, int quality, const std::atomic<bool>* stop = nullptr);
    JpegOptions jpeg_options(QSize size, int quality) const;
    qint64 encoder_bytes(int ratio, int quality) const;
    qint64 encoder_budget() const;

private:
    bool wait_for_turn(std::unique_lock<std::mutex>& lock, const std::function<bool()>& can_go,
                       const std::atomic<bool>* stop);
    void keep(int ratio, int quality, const QByteArray& jpeg);
};

namespace {

bool stopped(const std::atomic<bool>* stop)
{
    return stop != nullptr && stop->load(std::memory_order_relaxed);
}

template <typename T>
bool contains(const std::vector<T>& values, const T& value)
{
    return std::find(values.begin(), values.end(), value) != values.end();
}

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

}  // namespace

// Waits, with kept_mutex held by lock, until can_go says so; false when stop was set meanwhile.
// The stop flag is polled, since whoever sets it does not know this wait.
bool LoadedPicture::wait_for_turn(std::unique_lock<std::mutex>& lock, const std::function<bool()>& can_go,
                                  const std::atomic<bool>* stop)
{
    while (!can_go()) {
        if (stopped(stop))
            return false;
        kept_changed.wait_for(lock, std::chrono::milliseconds(5));
    }
    return !stopped(stop);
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

std::optional<QByteArray> LoadedPicture::kept(int ratio, int quality)
{
    const std::lock_guard lock(kept_mutex);
    const auto found = std::find_if(recent_encodings.begin(), recent_encodings.end(),
                                    [&](const Encoding& e) { return e.ratio == ratio && e.quality == quality; });
    if (found == recent_encodings.end())
        return std::nullopt;
    std::rotate(found, found + 1, recent_encodings.end());
    return recent_encodings.back().jpeg;
}

// With kept_mutex held.
void LoadedPicture::keep(int ratio, int quality, const QByteArray& jpeg)
{
    if (recent_encodings.size() == kept_encodings)
        recent_encodings.erase(recent_encodings.begin());
    recent_encodings.push_back({ratio, quality, jpeg});
}

QByteArray LoadedPicture::jpeg(int ratio, int quality, const std::atomic<bool>* stop)
{
    ratio = effective_ratio(ratio);
    quality = std::clamp(quality, 1, 100);
    const std::pair settings{ratio, quality};
    const qint64 memory = encoder_bytes(ratio, quality);
    std::unique_lock lock(kept_mutex);
    const auto find_kept = [&] {
        return std::find_if(recent_encodings.begin(), recent_encodings.end(),
                            [&](const Encoding& e) { return std::pair{e.ratio, e.quality} == settings; });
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
                keep(ratio, quality, bytes);
        });
        lock.unlock();
        const QImage reduced_picture = at_ratio(ratio, stop);
        if (!reduced_picture.isNull())
            bytes = encode_jpeg(reduced_picture, jpeg_options(reduced_picture.size(), quality), size_hint, stop);
    }
    return bytes;
}

qint64 LoadedPicture::encoder_bytes(int ratio, int quality) const
{
    const QSize size((picture.width() + ratio - 1) / ratio, (picture.height() + ratio - 1) / ratio);
    return encoder_memory(size, jpeg_options(size, quality));
}

// Two encodings of a 4:2:0 or grey picture fit, or any two at a reduced ratio; a 4:4:4 or 4:2:2
// encoding of the whole picture runs alone. Small pictures are not held back.
qint64 LoadedPicture::encoder_budget() const
{
    constexpr qint64 small = qint64{64} << 20;
    const qint64 picture_bytes = qint64{picture.width()} * picture.height() * 4;
    return std::max(small, picture_bytes * 3 / 2);
}

// The source's metadata goes into every JPEG made from it, and a JPEG source's layout and markers.
JpegOptions LoadedPicture::jpeg_options(QSize size, int quality) const
{
    return jpeg_options_for(size, quality, metadata, jpeg_source ? &*jpeg_source : nullptr);
}

namespace {

constexpr std::uint8_t default_quality = 100;
constexpr std::uint8_t default_ratio = 1;

// Qt and the codecs report failure by return value, but an allocation can still throw; the
// library promises callers that nothing does.
template <typename Operation, typename Result>
Result without_throwing(Operation operation, Result on_failure) noexcept
{
    try {
        return operation();
    } catch (...) {
        return on_failure;
    }
}

}  // namespace

ImageObject::ImageObject() = default;
ImageObject::~ImageObject() = default;

std::uintptr_t ImageObject::handle() const
{
    return reinterpret_cast<std::uintptr_t>(picture_.get());
}

void ImageLibrary::load_file(ImageObject& image, const std::string& path, ImageFormat)
{
    // Free the old picture first: a failed load must not leave it, and the memory is needed now.
    release(image);
    std::optional<DecodedPicture> decoded = without_throwing(
        [&] { return decode_picture_file(QString::fromStdString(path)); },
        std::optional<DecodedPicture>{});
    if (!decoded)
        return;
    image.picture_ = std::make_shared<LoadedPicture>();
    image.picture_->picture = std::move(decoded->picture);
    image.picture_->metadata = prepare_for_output(decoded->extras.metadata, decoded->icc);
    image.picture_->extras = std::move(decoded->extras);
    image.picture_->jpeg_source = std::move(decoded->jpeg);
    image.picture_->incomplete = decoded->incomplete;
    image.quality_ = static_cast<std::uint8_t>(decoded->quality);
}

bool ImageLibrary::incomplete(const ImageObject& image)
{
    return image.picture_ && image.picture_->incomplete;
}

int ImageLibrary::width(const ImageObject& image)
{
    return image.picture_ ? image.picture_->picture.width() : 0;
}

int ImageLibrary::height(const ImageObject& image)
{
    return image.picture_ ? image.picture_->picture.height() : 0;
}

std::uint8_t ImageLibrary::quality(const ImageObject& image)
{
    return image.quality_;
}

std::uint8_t ImageLibrary::compression_ratio(const ImageObject& image)
{
    return image.ratio_;
}

void ImageLibrary::set_quality(ImageObject& image, std::uint8_t quality)
{
    image.quality_ = quality;
}

void ImageLibrary::set_compression_ratio(ImageObject& image, std::uint8_t ratio)
{
    image.ratio_ = ratio;
}

void ImageLibrary::encode(ImageObject& image, QByteArray& output, ImageFormat)
{
    output = encode(snapshot_for_encoding(image));
}

bool ImageLibrary::save_file(ImageObject& image, const std::string& path, ImageFormat format)
{
    return save_file(snapshot(image), path, format);
}

PictureSnapshot ImageLibrary::snapshot(const ImageObject& image)
{
    return {image.picture_, image.ratio_, image.quality_};
}

PictureSnapshot ImageLibrary::snapshot_for_encoding(ImageObject& image)
{
    ++image.encode_calls_;
    return snapshot(image);
}

QByteArray ImageLibrary::encode(const PictureSnapshot& snapshot, const std::atomic<bool>* stop)
{
    if (!snapshot.picture)
        return {};
    return without_throwing([&] { return snapshot.picture->jpeg(snapshot.ratio, snapshot.quality, stop); },
                            QByteArray{});
}

std::optional<QByteArray> ImageLibrary::kept_encoding(const PictureSnapshot& snapshot)
{
    if (!snapshot.picture)
        return QByteArray{};
    return without_throwing(
        [&] {
            return snapshot.picture->kept(effective_ratio(snapshot.ratio), std::clamp(snapshot.quality, 1, 100));
        },
        std::optional<QByteArray>{});
}

bool ImageLibrary::save_file(const PictureSnapshot& snapshot, const std::string& path, ImageFormat format)
{
    if (!snapshot.picture || format == ImageFormat::Unknown)
        return false;
    LoadedPicture& loaded = *snapshot.picture;
    return without_throwing(
        [&] {
            // Encode everything before touching the file, so a failed encode writes nothing. A
            // JPEG is the very encoding the preview measured.
            const QByteArray bytes =
                format == ImageFormat::Jpeg
                    ? loaded.jpeg(snapshot.ratio, snapshot.quality)
                    : encode_file(loaded.at_ratio(effective_ratio(snapshot.ratio), nullptr), format,
                                  FileSettings{.quality = snapshot.quality,
                                               .metadata = &loaded.metadata,
                                               .source = &loaded.extras,
                                               .ratio = effective_ratio(snapshot.ratio)});
            return !bytes.isEmpty() && write_atomically(QString::fromStdString(path), bytes);
        },
        false);
}

qint64 ImageLibrary::encoded_pixels(const PictureSnapshot& snapshot)
{
    if (!snapshot.picture)
        return 0;
    const int ratio = effective_ratio(snapshot.ratio);
    const QImage& picture = snapshot.picture->picture;
    return qint64{(picture.width() + ratio - 1) / ratio} * ((picture.height() + ratio - 1) / ratio);
}

bool ImageLibrary::encodings_fit_together(const PictureSnapshot& a, const PictureSnapshot& b)
{
    if (!a.picture || !b.picture)
        return true;
    const auto memory = [](const PictureSnapshot& s) {
        return s.picture->encoder_bytes(effective_ratio(s.ratio), std::clamp(s.quality, 1, 100));
    };
    if (a.picture != b.picture)
        return true;  // the old picture's encoding is being stopped
    return memory(a) + memory(b) <= a.picture->encoder_budget();
}

void ImageLibrary::release(ImageObject& image)
{
    image.picture_.reset();
    image.quality_ = default_quality;
    image.ratio_ = default_ratio;
}
