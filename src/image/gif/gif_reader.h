#pragma once
// Decoding a GIF file held in memory with giflib, frame by frame. Each frame's size is checked
// against what is left of limit (4 bytes a pixel, the screen's first picture included) before
// anything is allocated for it. A broken file gives the frames decoded up to the fault, marked
// incomplete; nothing only when the screen itself cannot be read or is too large.

#include "image/core/animation.h"

#include <QByteArray>
#include <QImage>

#include <optional>

struct DecodedGif {
    GifAnimation animation;
    QImage first;  // the first frame on the logical screen: Format_ARGB32 where some pixel is transparent, else Format_RGB32
    bool incomplete{false};  // a fault cut a frame short or left frames unread
};

std::optional<DecodedGif> decode_gif(const QByteArray& bytes, qint64 limit);
