#pragma once
// What a format folder tells the pipeline about its format, in one descriptor: how its files are
// recognised, how they decode, how a picture is written in it, and how the program names it. Each
// format folder exports one (bmp/bmp_format.h ...); image/formats.h lists them all, with the codes
// that name them across the library's interface.

#include "image/core/decoded_picture.h"
#include "image/core/jpeg_source.h"
#include "image/core/source_extras.h"
#include "image/metadata/output_metadata.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>

#include <array>
#include <optional>
#include <string_view>

// What a writer takes beside the picture, which arrives reduced by its ratio already
// (Format_RGB32 or Format_ARGB32, colour space set from the source).
struct FileSettings {
    int quality{100};  // JPEG only
    // The source's metadata, carried where the format holds it: EXIF, XMP and the ICC profile in
    // JPEG and PNG, the ICC profile in BMP, nothing in GIF and ICO. Null: none.
    const OutputMetadata* metadata{nullptr};
    // What the source held beyond the picture: a GIF source's frames are written as GIF, an ICO
    // source's entries as ICO, a 16-bit source as PNG, each reduced by ratio here (the picture
    // arrives reduced already).
    const SourceExtras* source{nullptr};
    const JpegSource* jpeg{nullptr};  // a JPEG source's layout and markers, for JPEG output
    int ratio{1};

    // The metadata, or an empty set where there is none.
    const OutputMetadata& metadata_or_none() const
    {
        static const OutputMetadata none;
        return metadata != nullptr ? *metadata : none;
    }
};

struct FormatDescriptor {
    std::string_view name{};  // "JPEG", "HEIF/AVIF": how the code and its tests speak of it
    // Its files hold magic at magic_offset; where that is not enough (WebP is one of several RIFF
    // forms, an ftyp box names brands of many kinds), closer_look tells them apart.
    qsizetype magic_offset{0};
    std::string_view magic{};
    bool (*closer_look)(QByteArrayView bytes){nullptr};
    // The whole file decoded (decoded_picture.h); nothing when it does not decode.
    std::optional<DecodedPicture> (*decode)(const QByteArray& bytes){nullptr};
    // The complete file of the picture; empty when the encoder fails. Null for a format read only.
    QByteArray (*encode)(const QImage& picture, const FileSettings& settings){nullptr};
    // The extensions the open dialog lists for the format; a name ending in the first (exact,
    // case-sensitive) is saved in it. None for a format read only.
    std::array<std::string_view, 2> extensions{};
    // How the title names the file "保存" writes in the format ("PNG"); empty for JPEG, whose
    // size is the size label's own.
    std::string_view title_name{};
    // What a file in the format keeps of a source of several pictures besides the one shown:
    // every frame of an animation whose frames were kept, every icon entry.
    bool keeps_frames{false};
    bool keeps_icons{false};
};
