#pragma once
// The one decoded copy of a picture, private to the image library, with what was last made from
// it. A slider step asks for the encoding at the quality shown before and then at the new one, and
// a load asks three times at the same settings, so the last few encodings, the reductions by each
// ratio and the JPEG encoder's DCT planes are kept, together with what is prepared ahead while the
// program is idle. All of it depends only on the picture and the settings, so a kept encoding is
// byte for byte what a new one would be; it goes with the picture when another is loaded.
//
// The picture itself is never written after the load, so any thread may read it. What is kept is
// guarded by kept_mutex, held only to look up or store. Encodings may run on several threads at
// once, as far as their buffers fit the picture's encoder budget; an encoding, a reduction or a
// set of planes asked for while the same one is being made is waited for rather than made twice.

#include "image/core/jpeg_source.h"
#include "image/core/source_extras.h"
#include "image/encoding_settings.h"
#include "image/image_format.h"
#include "image/jpeg/dct_planes.h"
#include "image/jpeg/jpeg_codec.h"
#include "image/metadata/output_metadata.h"

#include <QByteArray>
#include <QImage>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

struct LoadedPicture {
    QImage picture;  // Format_RGB32, or Format_ARGB32 when some pixel is not opaque
    OutputMetadata metadata;  // the source's EXIF, XMP and ICC profile, as every written file carries them
    SourceExtras extras;
    std::optional<JpegSource> jpeg_source;  // what a JPEG source held beyond its pixels
    bool incomplete{false};  // the decoder could read only part of the file

    // The reduction by ratio (1, 2, 4 or 8; 1 is the picture itself), made once and kept. A set
    // stop flag ends the wait or the making early with a null picture.
    QImage at_ratio(int ratio, const std::atomic<bool>* stop);
    // The JPEG encoding at the settings, made (and kept) unless a kept one is there.
    QByteArray jpeg(EncodingSettings settings, const std::atomic<bool>* stop = nullptr);
    std::optional<QByteArray> kept(EncodingSettings settings);
    JpegOptions jpeg_options(QSize size, int quality) const;

    // The buffers one encoding takes beside the picture and its kept planes, and how much of
    // that may be under way at once.
    qint64 encoder_bytes(EncodingSettings settings) const;
    qint64 encoder_budget() const;

    // The sizes of the files "保存" writes in formats other than JPEG, by format and ratio: they do
    // not depend on the quality. A JPEG's is the kept encoding's.
    void keep_file_size(ImageFormat format, int ratio, qint64 size);
    std::optional<qint64> kept_file_size(ImageFormat format, int ratio);

private:
    struct Encoding {
        EncodingSettings settings;
        QByteArray jpeg;
    };
    struct Planes {
        int ratio;
        PlaneLayout layout;
        std::shared_ptr<const DctPlanes> planes;
    };
    static constexpr std::size_t kept_encodings = 4;

    bool wait_for_turn(std::unique_lock<std::mutex>& lock, const std::function<bool()>& can_go,
                       const std::atomic<bool>* stop);
    void keep(EncodingSettings settings, const QByteArray& jpeg);
    // `reduced` is the picture at the ratio.
    QByteArray encode(int ratio, const QImage& reduced, const JpegOptions& options, qsizetype size_hint,
                      const std::atomic<bool>* stop);
    bool keeps_planes(const QImage& reduced, const JpegOptions& options) const;
    std::shared_ptr<const DctPlanes> planes_for(int ratio, const QImage& reduced, PlaneLayout layout,
                                                const std::atomic<bool>* stop);

    std::mutex kept_mutex;
    std::condition_variable kept_changed;  // something was made or given up: waiters look again
    std::vector<Encoding> recent_encodings;  // the newest last
    std::vector<EncodingSettings> being_encoded;  // the encodings under way
    std::map<int, QImage> reductions;  // by ratio (2, 4, 8); at most a third of the picture in all
    std::vector<int> being_reduced;
    std::vector<Planes> kept_planes;  // one layout a ratio: the last asked for there
    std::vector<int> planes_being_made;  // by ratio
    qint64 encoder_bytes_in_use{0};
    std::map<std::pair<int, int>, qint64> file_sizes;  // by format and ratio

    friend class Underway;
};
