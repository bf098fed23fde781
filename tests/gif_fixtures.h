#pragma once
// GIF fixtures written with giflib's own encoder, never with this program's writer: the frames
// of a GifAnimation as they are given, and a three-frame animation that uses what GIF can hold.
// Files coded here in ways giflib's encoder never writes are in lzw_fixtures.h.

#include "image/core/animation.h"

#include <gif_lib.h>

#include <QByteArray>
#include <QImage>

#include <algorithm>
#include <utility>
#include <vector>

// Writes frames with giflib directly: the animation's palette as the global table, a frame's
// own as its local table. Returns the file's bytes.
inline QByteArray giflib_file(const GifAnimation& animation, bool interlace_first)
{
    QByteArray bytes;
    const auto append = [](GifFileType* gif, const GifByteType* data, int length) {
        static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(data), length);
        return length;
    };
    int error = 0;
    GifFileType* gif = EGifOpen(&bytes, append, &error);
    EGifSetGifVersion(gif, true);
    const auto map_of = [](const std::vector<QRgb>& palette) {
        ColorMapObject* map = GifMakeMapObject(GifBitSize(int(palette.size())) > 0 ? 1 << GifBitSize(int(palette.size())) : 2, nullptr);
        for (std::size_t i = 0; i < palette.size(); ++i)
            map->Colors[i] = {GifByteType(qRed(palette[i])), GifByteType(qGreen(palette[i])), GifByteType(qBlue(palette[i]))};
        return map;
    };
    ColorMapObject* global = map_of(animation.palette);
    EGifPutScreenDesc(gif, animation.screen.width(), animation.screen.height(), 8, 0, global);
    GifFreeMapObject(global);
    if (animation.loop_count >= 0) {
        const GifByteType count[3] = {1, GifByteType(animation.loop_count), GifByteType(animation.loop_count >> 8)};
        EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
        EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0");
        EGifPutExtensionBlock(gif, 3, count);
        EGifPutExtensionTrailer(gif);
    }
    for (std::size_t i = 0; i < animation.frames.size(); ++i) {
        const GifFrame& frame = animation.frames[i];
        GraphicsControlBlock control{frame.disposal, false, frame.delay, frame.transparent_index};
        GifByteType extension[4];
        EGifGCBToExtension(&control, extension);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension);
        ColorMapObject* local = frame.palette.empty() ? nullptr : map_of(frame.palette);
        const bool interlace = i == 0 && interlace_first;
        const QRect& r = frame.rect;
        EGifPutImageDesc(gif, r.left(), r.top(), r.width(), r.height(), interlace, local);
        GifFreeMapObject(local);
        std::vector<GifByteType> row(std::size_t(r.width()));
        const auto put_row = [&](int y) {
            std::copy_n(frame.indices.begin() + y * r.width(), r.width(), row.begin());
            EGifPutLine(gif, row.data(), r.width());
        };
        if (interlace) {
            for (const auto& [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
                for (int y = start; y < r.height(); y += step)
                    put_row(y);
        } else {
            for (int y = 0; y < r.height(); ++y)
                put_row(y);
        }
    }
    EGifCloseFile(gif, &error);
    return bytes;
}

// Indices into 8 colours, in a pattern that differs with seed; palette empty for the global one.
inline GifFrame pattern_frame(QRect rect, int delay, int disposal, int transparent, std::vector<QRgb> palette, int seed)
{
    GifFrame frame{rect, delay, disposal, transparent, std::move(palette), {}};
    for (int y = 0; y < rect.height(); ++y)
        for (int x = 0; x < rect.width(); ++x)
            frame.indices.push_back(std::uint8_t((x + 2 * y + seed * x * y) % 8));
    return frame;
}

// 20 x 16, three frames: different delays, all three disposal modes, a transparent colour in the
// second, a palette of its own in the third, and a loop count of 3. The first is interlaced.
inline GifAnimation three_frames()
{
    std::vector<QRgb> warm, cool;
    for (int i = 0; i < 8; ++i) {
        warm.push_back(qRgb(255 - 20 * i, 30 * i, 10));
        cool.push_back(qRgb(5, 25 * i, 255 - 15 * i));
    }
    return {QSize(20, 16), 3, warm,
            {pattern_frame(QRect(0, 0, 20, 16), 10, DISPOSE_DO_NOT, -1, {}, 0),
             pattern_frame(QRect(4, 2, 10, 8), 25, DISPOSE_BACKGROUND, 3, {}, 1),
             pattern_frame(QRect(7, 5, 13, 11), 50, DISPOSE_PREVIOUS, -1, cool, 2)}};
}

// The picture as a one-frame GIF with a local palette of exactly its colours (the global table is
// a placeholder); transparent pixels take an entry of their own.
inline GifAnimation single_frame(const QImage& picture)
{
    GifFrame frame{picture.rect(), 0, DISPOSAL_UNSPECIFIED, -1, {}, {}};
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb pixel = qAlpha(picture.pixel(x, y)) == 0 ? 0 : picture.pixel(x, y);
            auto at = std::find(frame.palette.begin(), frame.palette.end(), pixel);
            if (at == frame.palette.end())
                at = frame.palette.insert(at, pixel);
            if (pixel == 0)
                frame.transparent_index = int(at - frame.palette.begin());
            frame.indices.push_back(std::uint8_t(at - frame.palette.begin()));
        }
    return {picture.size(), -1, {qRgb(0, 0, 0), qRgb(255, 255, 255)}, {frame}};
}
