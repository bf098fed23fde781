#include "image/image_library.h"

#include "image/downscale.h"
#include "image/jpeg/jpeg_codec.h"
#include "image/picture_loader.h"
#include "image/picture_writer.h"

#include <QString>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

// The one decoded copy of the picture, with what was last made from it. A slider step asks for
// the encoding at the quality shown before and then at the new one, and a load asks three times
// at the same settings, so the last few encodings and the last reduction are kept, together with
// those prepared ahead while the program is idle. Both depend only on the picture and the
// settings, so a kept one is byte for byte what a new one would be; they go with the picture when
// another is loaded.
//
// The picture itself is never written after the load, so any thread may read it. What is kept is
// guarded by kept_mutex, held only to look up or store; encodings are made one at a time under
// encode_mutex, so that no more than one encoder's buffers are alive.
struct LoadedPicture {
    QImage picture;  // Format_RGB32, or Format_ARGB32 when some pixel is not opaque
    OutputMetadata metadata;  // the source's EXIF, XMP and ICC profile, as every written file carries them
    SourceExtras extras;
    std::optional<JpegSource> jpeg_source;  // what a JPEG source held beyond its pixels

    struct Encoding {
        int ratio;
        int quality;
        QByteArray jpeg;
    };
    static constexpr std::size_t kept_encodings = 4;
    std::mutex kept_mutex;
    std::vector<Encoding> recent_encodings;  // the newest last
    int reduced_ratio{1};
    QImage reduced;  // the picture at reduced_ratio, when that is not 1
    std::mutex encode_mutex;

    QImage at_ratio(int ratio);
    std::optional<QByteArray> kept(int ratio, int quality);
    QByteArray jpeg(int ratio, int quality, const std::atomic<bool>* stop = nullptr);
    JpegOptions jpeg_options(QSize size, int quality) const;
};

QImage LoadedPicture::at_ratio(int ratio)
{
    if (ratio == 1)
        return picture;
    QImage old;
    {
        const std::lock_guard lock(kept_mutex);
        if (ratio == reduced_ratio && !reduced.isNull())
            return reduced;
        old = std::exchange(reduced, QImage());
    }
    old = QImage();  // free the old reduction before making the new one, outside the lock
    QImage made = downscale(picture, ratio);
    const std::lock_guard lock(kept_mutex);
    reduced = made;
    reduced_ratio = ratio;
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

QByteArray LoadedPicture::jpeg(int ratio, int quality, const std::atomic<bool>* stop)
{
    ratio = effective_ratio(ratio);
    quality = std::clamp(quality, 1, 100);
    if (auto bytes = kept(ratio, quality))
        return *bytes;
    const std::lock_guard one_at_a_time(encode_mutex);
    if (auto bytes = kept(ratio, quality))  // made while this one waited
        return *bytes;
    qsizetype size_hint = 0;
    {
        // Make room first, so that the new encoding is never made beside more than the kept ones.
        const std::lock_guard lock(kept_mutex);
        size_hint = recent_encodings.empty() ? 0 : recent_encodings.back().jpeg.size();
        if (recent_encodings.size() == kept_encodings)
            recent_encodings.erase(recent_encodings.begin());
    }
    const QImage reduced_picture = at_ratio(ratio);
    QByteArray bytes = encode_jpeg(reduced_picture, jpeg_options(reduced_picture.size(), quality), size_hint, stop);
    if (!bytes.isEmpty()) {
        const std::lock_guard lock(kept_mutex);
        if (recent_encodings.size() == kept_encodings)
            recent_encodings.erase(recent_encodings.begin());
        recent_encodings.push_back({ratio, quality, bytes});
    }
    return bytes;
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
    image.quality_ = static_cast<std::uint8_t>(decoded->quality);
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
                    : encode_file(loaded.at_ratio(effective_ratio(snapshot.ratio)), format,
                                  FileSettings{.quality = snapshot.quality,
                                               .metadata = &loaded.metadata,
                                               .source = &loaded.extras,
                                               .ratio = effective_ratio(snapshot.ratio)});
            return !bytes.isEmpty() && write_atomically(QString::fromStdString(path), bytes);
        },
        false);
}

void ImageLibrary::release(ImageObject& image)
{
    image.picture_.reset();
    image.quality_ = default_quality;
    image.ratio_ = default_ratio;
}
