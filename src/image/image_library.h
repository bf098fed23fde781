#pragma once
// The image object and the library that decodes, encodes and writes its picture. An ImageObject
// holds at most one decoded picture with its JPEG quality and compression ratio; its handle is 0
// while it holds none. Every operation takes the object by reference; the caller owns the object.

#include "image/encoding_settings.h"
#include "image/image_format.h"

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct LoadedPicture;  // the decoded picture and its settings, private to the library

// The picture an object holds at one moment, shared read-only, with the settings held then, by
// value. It stays valid after the object loads another picture or is released, and may be encoded
// or saved on any thread; equal snapshots give equal bytes.
struct PictureSnapshot {
    std::shared_ptr<LoadedPicture> picture;  // null for an empty object
    int ratio{1};
    int quality{100};

    // The encoding the settings stand for: two snapshots of one picture whose encodings are equal
    // give the same bytes.
    EncodingSettings encoding() const { return encoding_settings(ratio, quality); }
};

class ImageObject {
public:
    ImageObject();
    ~ImageObject();
    ImageObject(const ImageObject&) = delete;
    ImageObject& operator=(const ImageObject&) = delete;

    // 0 while the object holds no picture; otherwise a non-zero word that names the picture.
    std::uintptr_t handle() const;

    // How many times encode was called on this object; one per preview refresh, and one more per
    // load. Lets tests and the benchmark count refreshes.
    std::uint64_t encode_calls() const { return encode_calls_; }

private:
    friend class ImageLibrary;
    std::shared_ptr<LoadedPicture> picture_;
    std::uint8_t quality_{100};
    std::uint8_t ratio_{1};
    std::uint64_t encode_calls_{0};
};

// Paths are UTF-8. No operation throws; failures leave the object as documented per operation.
class ImageLibrary {
public:
    // Replaces the object's picture with the file's. Every format is told from the file's contents,
    // whatever its name says, so format is not used to decode: it is the code the caller took from
    // the file's name (the program passes format_for_extension's), and Unknown, or a code the
    // contents belie, loads the same picture. A failed load (missing, unreadable, corrupt or too
    // large) leaves the object empty.
    static void load_file(ImageObject& image, const std::string& path, ImageFormat format);

    // Whether the loaded file could be read only in part (cut short, corrupt data, a broken
    // directory); the picture then holds what could be read.
    static bool incomplete(const ImageObject& image);

    // What a file written in the format would leave out of the picture's source; nothing where it
    // keeps every frame, page and icon entry, or the source holds one picture.
    static std::optional<LeftOut> left_out_of(const ImageObject& image, ImageFormat format);

    // The picture's size in pixels; 0 for an empty object.
    static int width(const ImageObject& image);
    static int height(const ImageObject& image);

    // After a load: the source's estimated JPEG quality (100 for other formats) and ratio 1.
    static std::uint8_t quality(const ImageObject& image);
    static std::uint8_t compression_ratio(const ImageObject& image);
    static void set_quality(ImageObject& image, std::uint8_t quality);
    static void set_compression_ratio(ImageObject& image, std::uint8_t ratio);

    // Replaces output with a complete JPEG file of the picture at the held settings (the format
    // argument is always Jpeg); an empty object gives an empty buffer.
    static void encode(ImageObject& image, QByteArray& output, ImageFormat format);

    // Writes the picture at the held settings, atomically: on any failure an existing file at
    // path is left byte for byte as it was. Returns whether the file was written.
    static bool save_file(ImageObject& image, const std::string& path, ImageFormat format);

    // Frees the picture; the object is empty afterwards and may be loaded again.
    static void release(ImageObject& image);

    // The work above, split so that it can leave the GUI thread. snapshot() takes the picture and
    // the held settings; snapshot_for_encoding() does the same and counts as one encode call.
    static PictureSnapshot snapshot(const ImageObject& image);
    static PictureSnapshot snapshot_for_encoding(ImageObject& image);
    // These run on any thread, any number at once (encodings are made one at a time). encode()
    // gives what encode() above gives for the snapshot's settings; when stop is set it may end early
    // with an empty array. Encodings are kept with the picture, a few of the newest; so one made
    // ahead (prepared) serves a later encode(). kept_encoding() gives a kept one at once, or nothing.
    static QByteArray encode(const PictureSnapshot& snapshot, const std::atomic<bool>* stop = nullptr);
    static std::optional<QByteArray> kept_encoding(const PictureSnapshot& snapshot);
    static bool save_file(const PictureSnapshot& snapshot, const std::string& path, ImageFormat format);
    // The size of the file save_file() would write in the format: made in memory and kept with the
    // picture (for JPEG, the encoding itself; for the others, the size, by ratio), or -1 when
    // stopped or failed. kept_file_size() gives a kept one at once, or nothing.
    static qint64 file_size(const PictureSnapshot& snapshot, ImageFormat format, const std::atomic<bool>* stop);
    static std::optional<qint64> kept_file_size(const PictureSnapshot& snapshot, ImageFormat format);

    // What an encoding of the snapshot costs, for scheduling: the pixels it encodes (after the
    // ratio), and whether two encodings fit the picture's memory for encoders at once (else the
    // second waits for the first; one always runs).
    static qint64 encoded_pixels(const PictureSnapshot& snapshot);
    static bool encodings_fit_together(const PictureSnapshot& a, const PictureSnapshot& b);
};
