#include "image/gif/gif_writer.h"

#include "image/gif/indexed_picture.h"
#include "image/pixels/downscale.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <memory>

namespace {

constexpr int largest_side = std::numeric_limits<std::uint16_t>::max();

struct MapFreer {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};
using ColorMap = std::unique_ptr<ColorMapObject, MapFreer>;

// Closing also writes the trailer; the success path closes explicitly to see the result.
struct GifCloser {
    void operator()(GifFileType* gif) const { EGifCloseFile(gif, nullptr); }
};
using GifWriter = std::unique_ptr<GifFileType, GifCloser>;

int append_to_array(GifFileType* gif, const GifByteType* data, int length)
{
    try {
        static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(data), length);
    } catch (...) {
        return 0;  // giflib treats a short write as a failure
    }
    return length;
}

// giflib takes colour tables of 2, 4, ... 256 entries; the unused tail is black.
ColorMap colour_map(const std::vector<QRgb>& palette)
{
    int size = 2;
    while (size < static_cast<int>(palette.size()))
        size *= 2;
    ColorMap map(GifMakeMapObject(size, nullptr));
    if (map == nullptr)
        return map;
    for (std::size_t i = 0; i < palette.size() && i < 256; ++i)
        map->Colors[i] = {static_cast<GifByteType>(qRed(palette[i])), static_cast<GifByteType>(qGreen(palette[i])),
                          static_cast<GifByteType>(qBlue(palette[i]))};
    return map;
}

bool put_control(GifFileType* gif, const GifFrame& frame)
{
    GraphicsControlBlock control{};
    control.DisposalMode = frame.disposal;
    control.DelayTime = frame.delay;
    control.TransparentColor = frame.transparent_index;
    std::array<GifByteType, 4> extension{};
    EGifGCBToExtension(&control, extension.data());
    return EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(extension.size()), extension.data())
        == GIF_OK;
}

bool put_loop_count(GifFileType* gif, int loop_count)
{
    const std::array<GifByteType, 3> count{1, static_cast<GifByteType>(loop_count & 0xff),
                                           static_cast<GifByteType>((loop_count >> 8) & 0xff)};
    return EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK
        && EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_OK
        && EGifPutExtensionBlock(gif, static_cast<int>(count.size()), count.data()) == GIF_OK
        && EGifPutExtensionTrailer(gif) == GIF_OK;
}

// A frame carries a table of its own where its colours differ from the file's global table.
bool put_frame(GifFileType* gif, const GifFrame& frame, const std::vector<QRgb>& global, bool with_control)
{
    const bool own = frame.palette != global;
    const ColorMap local = own ? colour_map(frame.palette) : ColorMap();
    if ((own && local == nullptr) || (with_control && !put_control(gif, frame)))
        return false;
    const QRect& r = frame.rect;
    if (EGifPutImageDesc(gif, r.left(), r.top(), r.width(), r.height(), false, local.get()) != GIF_OK)
        return false;
    std::vector<GifByteType> line(static_cast<std::size_t>(r.width()));
    for (int y = 0; y < r.height(); ++y) {
        const auto row = frame.indices.begin() + y * static_cast<std::ptrdiff_t>(r.width());
        std::copy(row, row + r.width(), line.begin());
        if (EGifPutLine(gif, line.data(), r.width()) != GIF_OK)
            return false;
    }
    return true;
}

struct Stream {
    QSize screen;
    int loop_count{-1};
    std::size_t frame_count{};
    bool with_control{};       // GIF89a, with a control block per frame
    std::vector<QRgb> global;  // the global table; empty for the first frame's palette
    // Each frame with its palette filled in, made one at a time so that only one is alive.
    std::function<GifFrame(std::size_t)> frame_at;
};

QByteArray write_stream(const Stream& stream)
{
    if (stream.frame_count == 0 || stream.screen.width() > largest_side || stream.screen.height() > largest_side)
        return {};
    QByteArray output;
    int error = 0;
    GifWriter gif(EGifOpen(&output, append_to_array, &error));
    if (gif == nullptr)
        return {};
    EGifSetGifVersion(gif.get(), stream.with_control || stream.loop_count >= 0);
    GifFrame frame = stream.frame_at(0);
    // A copy: frame is overwritten by each later frame.
    const std::vector<QRgb> colours = stream.global.empty() ? frame.palette : stream.global;
    const ColorMap global = colour_map(colours);
    if (global == nullptr
        || EGifPutScreenDesc(gif.get(), stream.screen.width(), stream.screen.height(), 8, 0, global.get()) != GIF_OK
        || (stream.loop_count >= 0 && !put_loop_count(gif.get(), stream.loop_count)))
        return {};
    for (std::size_t i = 0; i < stream.frame_count; ++i) {
        if (i > 0)
            frame = stream.frame_at(i);
        if (!put_frame(gif.get(), frame, colours, stream.with_control))
            return {};
    }
    if (EGifCloseFile(gif.release(), &error) != GIF_OK)
        return {};
    return output;
}

GifFrame indexed_frame(const QImage& picture, QRect rect, const GifFrame& timing)
{
    IndexedPicture indexed = index_picture(picture);
    return {rect, timing.delay, timing.disposal, indexed.transparent_index, std::move(indexed.palette),
            std::move(indexed.indices)};
}

// The frame's pixels, shifted right and down by margin with transparent pixels before them.
QImage frame_picture(const GifFrame& frame, const std::vector<QRgb>& palette, QPoint margin)
{
    const bool with_alpha = frame.transparent_index >= 0 || !margin.isNull();
    QImage picture(frame.rect.size() + QSize(margin.x(), margin.y()),
                   with_alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    picture.fill(Qt::transparent);
    auto index = frame.indices.begin();
    for (int y = margin.y(); y < picture.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = margin.x(); x < picture.width(); ++x, ++index)
            row[x] = *index == frame.transparent_index ? 0 : palette[*index] | 0xff000000u;
    }
    return picture;
}

// The frame is reduced on the screen's grid of ratio x ratio blocks, as the whole screen would be:
// a frame that starts inside a block gets transparent pixels before it, which lend no colour.
GifFrame reduced_frame(const GifFrame& frame, const std::vector<QRgb>& palette, int ratio, QSize screen)
{
    const QPoint margin(frame.rect.left() % ratio, frame.rect.top() % ratio);
    QImage picture = downscale(frame_picture(frame, palette, margin), ratio);
    const QPoint at(frame.rect.left() / ratio, frame.rect.top() / ratio);
    const QRect rect = QRect(at, picture.size()).intersected(QRect(QPoint(0, 0), screen));
    if (rect.size() != picture.size())
        picture = picture.copy(rect.translated(-at));
    return indexed_frame(picture, rect, frame);
}

}  // namespace

QByteArray encode_gif(const QImage& picture)
{
    if (picture.isNull() || picture.width() > largest_side || picture.height() > largest_side)
        return {};
    Stream stream{picture.size(), -1, 1, false, {}, {}};
    GifFrame frame = indexed_frame(picture, picture.rect(), GifFrame{});
    // A transparent colour needs the control block, which exists from GIF89a on.
    stream.with_control = frame.transparent_index >= 0;
    stream.frame_at = [&frame](std::size_t) { return std::move(frame); };
    return write_stream(stream);
}

QByteArray encode_gif_animation(const GifAnimation& animation, int ratio)
{
    ratio = effective_ratio(ratio);
    const QSize screen = reduced_size(animation.screen, ratio);
    Stream stream{screen, animation.loop_count, animation.frames.size(), true, {}, {}};
    // As read, the frames keep the global table; reduced, each gets colours of its own.
    if (ratio == 1)
        stream.global = animation.palette;
    stream.frame_at = [&](std::size_t i) {
        const GifFrame& frame = animation.frames[i];
        if (ratio != 1)
            return reduced_frame(frame, palette_of(animation, frame), ratio, screen);
        GifFrame copy = frame;
        copy.palette = palette_of(animation, frame);
        return copy;
    };
    return write_stream(stream);
}

QByteArray encode_gif_composed(const ComposedAnimation& animation, int ratio)
{
    if (animation.frames.empty())
        return {};
    ratio = effective_ratio(ratio);
    const QSize screen = reduced_size(animation.frames.front().picture.size(), ratio);
    Stream stream{screen, animation.loop_count, animation.frames.size(), true, {}, {}};
    stream.frame_at = [&](std::size_t i) {
        const ComposedFrame& frame = animation.frames[i];
        const GifFrame timing{{}, (frame.duration_ms + 5) / 10, DISPOSE_BACKGROUND, -1, {}, {}};
        const QImage picture = downscale(frame.picture, ratio);
        return indexed_frame(picture, picture.rect(), timing);
    };
    return write_stream(stream);
}
