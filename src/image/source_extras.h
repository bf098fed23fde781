#pragma once
// What a source file holds beyond the one 8-bit picture the program shows and encodes as JPEG,
// kept from the load so that a save in the source's own format loses none of it.

#include "image/gif/gif_animation.h"

#include <QImage>

#include <optional>

#include <vector>

struct SourceExtras {
    std::vector<QImage> icon_entries;  // every entry of an ICO source, Format_ARGB32, in file order
    QImage deep;  // a 16-bit source at full depth: Format_RGBA64, Format_RGBX64 or Format_Grayscale16
    std::optional<GifAnimation> animation;  // every frame of a GIF source
};
