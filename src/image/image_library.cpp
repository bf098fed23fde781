/*
 * Library entry points over an ImageObject, which holds a shared LoadedPicture together with its
 * quality and ratio settings. Loading decodes a file into a fresh LoadedPicture. Saving, encoding
 * and size queries work on a PictureSnapshot, which holds the shared picture and the ratio and
 * quality at that moment, so the work can go on while the object changes. Every decode or encode
 * runs inside without_throwing, so a failure comes back as an empty array, -1, nullopt or false.
 * File sizes that have been measured are kept on the LoadedPicture and answered again without
 * encoding.
 */
#include "image/image_library.h"

#include "image/core/stop_flag.h"
#include "image/formats.h"
#include "image/loaded_picture.h"
#include "image/picture_loader.h"
#include "image/picture_writer.h"
#include "image/pixels/downscale.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// The settings that release restores, and so every object starts with once it has been released.
constexpr std::uint8_t default_quality = 100;
constexpr std::uint8_t default_ratio = 1;

// Qt and the codecs report failure by return value, but an allocation can still throw; the
// library promises callers that nothing does.
template <typename Operation, typename Result>
Result without_throwing(Operation operation, Result on_failure) noexcept
{
    // Whatever is thrown, the caller gets on_failure, and the function itself stays noexcept.
    try {
        return operation();
    } catch (...) {
        return on_failure;
    }
}

}  // namespace

EncodingSettings encoding_settings(int ratio, int quality)
{
    // Quality is clamped into 1 to 100, so 0 becomes 1 and 150 becomes 100.
    return {effective_ratio(ratio), std::clamp(quality, 1, 100)};
}

ImageObject::ImageObject() = default;
ImageObject::~ImageObject() = default;

std::uintptr_t ImageObject::handle() const
{
    // The address of the shared picture, or 0 when nothing is loaded.
    return reinterpret_cast<std::uintptr_t>(picture_.get());
}

void ImageLibrary::load_file(ImageObject& image, const std::string& path, ImageFormat)
{
    // Free the old picture first: a failed load must not leave it, and the memory is needed now.
    release(image);
    // When decoding fails or throws, the object stays released: no picture and the default
    // settings.
    std::optional<DecodedPicture> decoded = without_throwing(
        [&] { return decode_picture_file(QString::fromStdString(path)); },
        std::optional<DecodedPicture>{});
    if (!decoded)
        return;
    image.picture_ = std::make_shared<LoadedPicture>();
    image.picture_->picture = std::move(decoded->picture);
    // The metadata for output is prepared once at load time from the file's metadata and ICC
    // profile, and every later save reuses it.
    image.picture_->metadata = prepare_for_output(decoded->extras.metadata, decoded->icc);
    image.picture_->extras = std::move(decoded->extras);
    image.picture_->jpeg_source = std::move(decoded->jpeg);
    image.picture_->incomplete = decoded->incomplete;
    // The quality starts from the decoded picture's own value; the ratio keeps the default that
    // release set.
    image.quality_ = static_cast<std::uint8_t>(decoded->quality);
}

bool ImageLibrary::incomplete(const ImageObject& image)
{
    return image.picture_ && image.picture_->incomplete;
}

// What a format keeps its descriptor says; no format written holds pages.
std::optional<LeftOut> ImageLibrary::left_out_of(const ImageObject& image, ImageFormat format)
{
    if (!image.picture_ || format == ImageFormat::Unknown)
        return std::nullopt;
    const FormatDescriptor* written = format_named(format);
    const SourceExtras& extras = image.picture_->extras;
    const bool frames_kept = written != nullptr && written->keeps_frames && (extras.animation || extras.animated_file);
    const bool icons_kept = written != nullptr && written->keeps_icons;
    const int icons = int(extras.icon_entries.size());
    // Pages are checked first, so a source with several pages reports its pages even when it also
    // has frames.
    if (extras.page_count > 1)
        return LeftOut{LeftOut::Kind::Pages, extras.page_count};
    // An animation that the target format keeps is not reported as frames left out.
    if (extras.frame_count > 1 && !frames_kept)
        return LeftOut{LeftOut::Kind::Frames, extras.frame_count};
    if (icons > 1 && !icons_kept)
        return LeftOut{LeftOut::Kind::Icons, icons};
    return std::nullopt;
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
    // The output is always the picture's JPEG encoding at the object's ratio and quality, and it
    // is empty when nothing is loaded or the encoding fails.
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
    return without_throwing([&] { return snapshot.picture->jpeg(snapshot.encoding(), stop); },
                            QByteArray{});
}

std::optional<QByteArray> ImageLibrary::kept_encoding(const PictureSnapshot& snapshot)
{
    // Returns an empty array when nothing is loaded, and nullopt when kept throws.
    if (!snapshot.picture)
        return QByteArray{};
    return without_throwing([&] { return snapshot.picture->kept(snapshot.encoding()); }, std::optional<QByteArray>{});
}

namespace {

// The file "保存" writes, in memory: a JPEG is the very encoding the preview measured; the other
// formats are made from the picture reduced by the ratio. Empty when stopped or failed.
QByteArray file_bytes(LoadedPicture& loaded, const PictureSnapshot& snapshot, ImageFormat format,
                      const std::atomic<bool>* stop)
{
    if (format == ImageFormat::Jpeg)
        return loaded.jpeg(snapshot.encoding(), stop);
    const int ratio = snapshot.encoding().ratio;
    // A stop can come after the reduction has already finished, so the stop flag is checked again
    // as well as the result.
    const QImage reduced = loaded.at_ratio(ratio, stop);
    if (reduced.isNull() || stop_requested(stop))
        return {};
    // The source extras and the ratio go along so that ICO output can shrink and keep each icon
    // entry of an icon source.
    return encode_file(reduced, format,
                       FileSettings{.quality = snapshot.quality, .metadata = &loaded.metadata,
                                    .source = &loaded.extras, .ratio = ratio});
}

}  // namespace

bool ImageLibrary::save_file(const PictureSnapshot& snapshot, const std::string& path, ImageFormat format)
{
    if (!snapshot.picture || format == ImageFormat::Unknown)
        return false;
    LoadedPicture& loaded = *snapshot.picture;
    return without_throwing(
        [&] {
            // Everything is encoded before the file is touched, so a failed encode writes nothing.
            const QByteArray bytes = file_bytes(loaded, snapshot, format, nullptr);
            if (!bytes.isEmpty())
                loaded.keep_file_size(format, snapshot.encoding().ratio, bytes.size());
            return !bytes.isEmpty() && write_atomically(QString::fromStdString(path), bytes);
        },
        false);
}

qint64 ImageLibrary::file_size(const PictureSnapshot& snapshot, ImageFormat format, const std::atomic<bool>* stop)
{
    if (!snapshot.picture || format == ImageFormat::Unknown)
        return -1;
    // A size already measured at this format and ratio is answered without encoding again.
    if (const std::optional<qint64> kept = kept_file_size(snapshot, format))
        return *kept;
    LoadedPicture& loaded = *snapshot.picture;
    return without_throwing(
        [&]() -> qint64 {
            const QByteArray bytes = file_bytes(loaded, snapshot, format, stop);
            // A stopped or failed measure keeps nothing, so the next query encodes again.
            if (bytes.isEmpty())
                return -1;
            loaded.keep_file_size(format, snapshot.encoding().ratio, bytes.size());
            return bytes.size();
        },
        qint64{-1});
}

std::optional<qint64> ImageLibrary::kept_file_size(const PictureSnapshot& snapshot, ImageFormat format)
{
    if (!snapshot.picture || format == ImageFormat::Unknown)
        return std::nullopt;
    // JPEG sizes come from the kept encoding itself, not from the table of file sizes.
    if (format == ImageFormat::Jpeg) {
        const std::optional<QByteArray> kept = kept_encoding(snapshot);
        return kept ? std::optional<qint64>(kept->size()) : std::nullopt;
    }
    return snapshot.picture->kept_file_size(format, snapshot.encoding().ratio);
}

qint64 ImageLibrary::encoded_pixels(const PictureSnapshot& snapshot)
{
    if (!snapshot.picture)
        return 0;
    // Counts the pixels after reduction by the ratio, with the product taken in 64 bits.
    const QSize size = reduced_size(snapshot.picture->picture.size(), snapshot.ratio);
    return qint64{size.width()} * size.height();
}

bool ImageLibrary::encodings_fit_together(const PictureSnapshot& a, const PictureSnapshot& b)
{
    if (!a.picture || !b.picture)
        return true;
    const auto memory = [](const PictureSnapshot& s) { return s.picture->encoder_bytes(s.encoding()); };
    // With two different pictures, the encoding of the old one is being stopped, so its memory is
    // not counted.
    if (a.picture != b.picture)
        return true;  // the old picture's encoding is being stopped
    // Two encodings of the same picture run only if their memory together fits within that
    // picture's budget.
    return memory(a) + memory(b) <= a.picture->encoder_budget();
}

void ImageLibrary::release(ImageObject& image)
{
    // Only this object's reference is dropped; any snapshot that still holds the picture keeps it
    // alive.
    image.picture_.reset();
    image.quality_ = default_quality;
    image.ratio_ = default_ratio;
}
