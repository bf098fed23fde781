#pragma once
// The frames of an animated source, kept for a GIF written from it: every frame of a GIF as the
// file stores it (palette indices placed on the logical screen, with their timing and disposal;
// read by gif_reader, written back by gif_writer), and the frames of another format's animation
// composed on its whole canvas.

#include <QImage>
#include <QRect>
#include <QRgb>
#include <QSize>

#include <cstdint>
#include <vector>

struct GifFrame {
    QRect rect;                         // inside the logical screen
    int delay{0};                       // hundredths of a second
    int disposal{0};                    // giflib's DISPOSAL_* code
    int transparent_index{-1};          // -1 when the frame has none
    std::vector<QRgb> palette;          // the frame's own; empty when it uses the animation's
    std::vector<std::uint8_t> indices;  // rect.width() x rect.height(), in reading order
};

struct GifAnimation {
    QSize screen;
    int loop_count{-1};          // from the loop extension: 0 plays forever; -1 (no extension) plays once
    std::vector<QRgb> palette;  // the global one, shared by the frames without their own
    std::vector<GifFrame> frames;
};

// The colours of a frame's indices; they cover every index the frame uses.
inline const std::vector<QRgb>& palette_of(const GifAnimation& animation, const GifFrame& frame)
{
    return frame.palette.empty() ? animation.palette : frame.palette;
}

// The frames of an animated source of another format (WebP), each composed on the whole canvas as
// it is shown, with how long it stays; a GIF written from it plays them.
struct ComposedFrame {
    QImage picture;  // Format_ARGB32, the canvas's size
    int duration_ms{0};
};
struct ComposedAnimation {
    std::vector<ComposedFrame> frames;
    int loop_count{0};  // 0: forever
};
