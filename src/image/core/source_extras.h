#pragma once
// What a source file holds beyond the one 8-bit picture the program shows and encodes as JPEG,
// kept from the load so that a save in the source's own format loses none of it.

#include "image/core/animation.h"
#include "image/metadata/source_metadata.h"

#include <QByteArray>
#include <QImage>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// Whether the picture is in one of the 16-bit formats a source is kept in at full depth.
inline bool is_deep_picture(const QImage& picture)
{
    return picture.format() == QImage::Format_RGBA64 || picture.format() == QImage::Format_RGBX64
        || picture.format() == QImage::Format_Grayscale16;
}

// How a PNG source without an ICC profile described its colours: its gAMA, cHRM and sRGB chunks
// as stored (gamma and chromaticities in units of 1/100000). A PNG written from it carries them
// again rather than a profile made from them.
struct PngColourChunks {
    std::optional<std::uint32_t> gamma;
    std::optional<std::array<std::uint32_t, 8>> chromaticities;  // white, red, green, blue: x then y
    std::optional<int> srgb_intent;
};

// An animated source of another format (WebP) whose frames all fit the decode limit: its file as
// it came, and its reader's function that composes every frame on the canvas, called only when a
// GIF is written from it. So the GIF writer plays it without knowing its format.
struct AnimatedFile {
    QByteArray bytes;
    std::optional<ComposedAnimation> (*compose)(const QByteArray& bytes){nullptr};
};

struct SourceExtras {
    std::vector<QImage> icon_entries;  // every entry of an ICO source, Format_ARGB32, in file order
    QImage deep;  // a 16-bit source at full depth: Format_RGBA64, Format_RGBX64 or Format_Grayscale16
    std::optional<GifAnimation> animation;  // every frame of a GIF source
    std::optional<AnimatedFile> animated_file;  // an animated source of another format
    int frame_count{1};  // the frames of an animated source, held above or not
    int page_count{1};   // the pages of a TIFF source; only the first is read
    SourceMetadata metadata;  // filled by the readers of the formats that carry it
    std::optional<PngColourChunks> png_colour;  // a PNG source's, where it has no profile
};
