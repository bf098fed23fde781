#include "image/gif/gif_reader.h"

#include "image/gif/gif_lzw.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>

namespace {

constexpr qint64 bytes_per_pixel = 4;
// What a frame costs beyond its pixels (its record here and its own palette), so that a file of
// many tiny frames is bounded too.
constexpr qint64 bytes_per_frame = 256;
constexpr qint64 bytes_per_colour = 4;  // a frame's own palette

struct Source {
    const QByteArray& bytes;
    qsizetype at{0};
};

int read_from_memory(GifFileType* gif, GifByteType* buffer, int length)
{
    auto* source = static_cast<Source*>(gif->UserData);
    const auto count = static_cast<int>(std::min<qsizetype>(length, source->bytes.size() - source->at));
    std::memcpy(buffer, source->bytes.constData() + source->at, static_cast<std::size_t>(count));
    source->at += count;
    return count;  // giflib treats a short read as the end of the file
}

struct GifCloser {
    void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
};
using GifReader = std::unique_ptr<GifFileType, GifCloser>;

// Hands over a frame's rows one at a time, into row (the frame's width); false when the data ran out.
using NextRow = std::function<bool(std::uint8_t* row)>;

class FrameReader {
public:
    FrameReader(GifFileType* gif, const Source& source, qint64 budget) : gif_(gif), source_(source), budget_(budget) {}

    // Reads records until the end of the file or the first fault; returns the frames read.
    GifAnimation run();
    bool saw_frame() const { return saw_frame_; }
    bool stopped_at_fault() const { return stopped_at_fault_; }

private:
    bool read_extension();
    bool read_frame();
    int refused_code_size() const;
    NextRow wide_code_rows(int min_code_size, int width, std::size_t pixels);
    bool read_rows(GifFrame& frame, const GifImageDesc& desc, const NextRow& next_row);
    std::vector<QRgb>& palette_for(GifFrame& frame, const GifImageDesc& desc);

    GifFileType* gif_;
    const Source& source_;
    qint64 budget_;
    GraphicsControlBlock control_{0, false, 0, NO_TRANSPARENT_COLOR};
    GifAnimation animation_;
    bool saw_frame_{false};
    bool stopped_at_fault_{false};
};

// Whether the data ended where a record would begin: every frame before was read whole, and only
// the trailer, which holds nothing, is missing. Some writers leave it out.
bool ended_between_records(const GifFileType* gif)
{
    return gif->Error == D_GIF_ERR_READ_FAILED;
}

GifAnimation FrameReader::run()
{
    animation_.screen = QSize(gif_->SWidth, gif_->SHeight);
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    while (record != TERMINATE_RECORD_TYPE) {
        if (DGifGetRecordType(gif_, &record) != GIF_OK) {
            stopped_at_fault_ = !ended_between_records(gif_);
            break;
        }
        const bool ok = record == IMAGE_DESC_RECORD_TYPE ? read_frame()
                      : record == EXTENSION_RECORD_TYPE  ? read_extension()
                                                         : record == TERMINATE_RECORD_TYPE;
        if (!ok) {
            stopped_at_fault_ = true;
            break;
        }
    }
    return std::move(animation_);
}

bool FrameReader::read_extension()
{
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif_, &code, &block) != GIF_OK)
        return false;
    if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr)
        DGifExtensionToGCB(block[0], block + 1, &control_);
    const bool looping = code == APPLICATION_EXT_FUNC_CODE && block != nullptr && block[0] == 11
                      && (std::memcmp(block + 1, "NETSCAPE2.0", 11) == 0 || std::memcmp(block + 1, "ANIMEXTS1.0", 11) == 0);
    while (block != nullptr) {
        if (DGifGetExtensionNext(gif_, &block) != GIF_OK)
            return false;
        if (looping && block != nullptr && block[0] >= 3 && block[1] == 1)
            animation_.loop_count = block[2] | (block[3] << 8);
    }
    return true;
}

std::vector<QRgb> colours_of(const ColorMapObject* map)
{
    std::vector<QRgb> palette;
    for (int i = 0; map != nullptr && i < map->ColorCount; ++i)
        palette.push_back(qRgb(map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue));
    return palette;
}

// A frame without a palette of its own shares the global one, so that a file of many frames does
// not hold a copy per frame. The palette is returned for widening to the indices found.
std::vector<QRgb>& FrameReader::palette_for(GifFrame& frame, const GifImageDesc& desc)
{
    if (desc.ColorMap != nullptr) {
        frame.palette = colours_of(desc.ColorMap);
        return frame.palette;
    }
    if (animation_.palette.empty())
        animation_.palette = colours_of(gif_->SColorMap);
    return animation_.palette;
}

// giflib refuses a frame whose LZW minimum code size is above 8 once it has read the frame's
// header, and the size is the last byte it took: returns that size where this reader decodes
// the frame instead, else 0.
int FrameReader::refused_code_size() const
{
    const int code_size = source_.at > 0 ? std::uint8_t(source_.bytes[source_.at - 1]) : 0;
    return gif_->Image.Width > 0 && gif_->Image.Height > 0 && is_wide_lzw_code_size(code_size) ? code_size : 0;
}

// The frame's data blocks, read through giflib up to the empty block that ends them (or the
// end of the file), decoded at once and handed over row by row.
NextRow FrameReader::wide_code_rows(int min_code_size, int width, std::size_t pixels)
{
    QByteArray data;
    GifByteType* block = nullptr;
    while (DGifGetCodeNext(gif_, &block) == GIF_OK && block != nullptr)
        data.append(reinterpret_cast<const char*>(block + 1), block[0]);
    auto indices = std::make_shared<std::vector<std::uint8_t>>(pixels);
    const std::size_t decoded = decode_wide_lzw(data, min_code_size, indices->data(), pixels);
    indices->resize(decoded);
    return [indices, width, at = std::size_t(0)](std::uint8_t* row) mutable {
        const std::size_t count = std::min(std::size_t(width), indices->size() - at);
        std::copy_n(indices->begin() + std::ptrdiff_t(at), count, row);
        at += count;
        return count == std::size_t(width);
    };
}

// Interlaced frames store every 8th row from 0, then from 4, every 4th from 2, every 2nd from 1.
bool FrameReader::read_rows(GifFrame& frame, const GifImageDesc& desc, const NextRow& next_row)
{
    constexpr std::array<int, 4> starts{0, 4, 2, 1};
    constexpr std::array<int, 4> steps{8, 8, 4, 2};
    const int passes = desc.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const int step = desc.Interlace ? steps[pass] : 1;
        for (int y = desc.Interlace ? starts[pass] : 0; y < desc.Height; y += step) {
            auto* row = frame.indices.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(desc.Width);
            if (!next_row(row))
                return false;
        }
    }
    return true;
}

// Keeps the part of the frame that lies on the screen; a frame wholly off it is dropped.
void clip_to_screen(GifFrame& frame, QSize screen, std::vector<GifFrame>& frames)
{
    const QRect kept = frame.rect.intersected(QRect(QPoint(0, 0), screen));
    if (kept.isEmpty())
        return;
    if (kept != frame.rect) {
        std::vector<std::uint8_t> cut;
        cut.reserve(static_cast<std::size_t>(kept.width()) * static_cast<std::size_t>(kept.height()));
        for (int y = kept.top(); y <= kept.bottom(); ++y) {
            const auto row = frame.indices.begin()
                           + (y - frame.rect.top()) * static_cast<std::ptrdiff_t>(frame.rect.width());
            cut.insert(cut.end(), row + (kept.left() - frame.rect.left()), row + (kept.right() + 1 - frame.rect.left()));
        }
        frame.indices = std::move(cut);
        frame.rect = kept;
    }
    frames.push_back(std::move(frame));
}

// giflib keeps a record of every frame it has met, growing its array one frame at a time; the
// frames are kept here instead, so its records go as soon as a frame's header is read.
void drop_saved_images(GifFileType* gif)
{
    GifFreeSavedImages(gif);
    gif->ImageCount = 0;
}

bool FrameReader::read_frame()
{
    const bool giflib_decodes = DGifGetImageDesc(gif_) == GIF_OK;
    const int wide_code_size = giflib_decodes ? 0 : refused_code_size();
    if (!giflib_decodes && wide_code_size == 0)
        return false;
    drop_saved_images(gif_);
    const GifImageDesc& desc = gif_->Image;
    const int own_colours = desc.ColorMap != nullptr ? desc.ColorMap->ColorCount : 0;
    const qint64 cost = qint64{desc.Width} * desc.Height * bytes_per_pixel + bytes_per_frame
                      + own_colours * bytes_per_colour;
    if (desc.Width <= 0 || desc.Height <= 0 || cost > budget_)
        return false;
    budget_ -= cost;
    saw_frame_ = true;
    GifFrame frame;
    frame.rect = QRect(desc.Left, desc.Top, desc.Width, desc.Height);
    frame.delay = control_.DelayTime;
    frame.disposal = control_.DisposalMode;
    if (control_.TransparentColor >= 0 && control_.TransparentColor < 256)
        frame.transparent_index = control_.TransparentColor;
    control_ = GraphicsControlBlock{0, false, 0, NO_TRANSPARENT_COLOR};
    // Rows a broken file never delivers stay transparent where the frame has a transparent colour.
    frame.indices.assign(static_cast<std::size_t>(desc.Width) * static_cast<std::size_t>(desc.Height),
                         static_cast<std::uint8_t>(std::max(frame.transparent_index, 0)));
    const bool complete =
        read_rows(frame, desc,
                  giflib_decodes ? NextRow([this, &desc](std::uint8_t* row) { return DGifGetLine(gif_, row, desc.Width) == GIF_OK; })
                                 : wide_code_rows(wide_code_size, desc.Width, frame.indices.size()));
    std::vector<QRgb>& palette = palette_for(frame, desc);
    const int highest = *std::max_element(frame.indices.begin(), frame.indices.end());
    palette.resize(std::max<std::size_t>(palette.size(), static_cast<std::size_t>(highest) + 1), qRgb(0, 0, 0));
    clip_to_screen(frame, animation_.screen, animation_.frames);
    return complete;
}

QImage compose_first(const GifAnimation& animation)
{
    QImage screen(animation.screen, QImage::Format_ARGB32);
    if (screen.isNull())
        return {};
    screen.fill(Qt::transparent);
    if (animation.frames.empty())
        return screen;
    const GifFrame& frame = animation.frames.front();
    bool covered = frame.rect == QRect(QPoint(0, 0), animation.screen);
    auto index = frame.indices.begin();
    for (int y = frame.rect.top(); y <= frame.rect.bottom(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(screen.scanLine(y));
        for (int x = frame.rect.left(); x <= frame.rect.right(); ++x, ++index) {
            if (*index == frame.transparent_index)
                covered = false;
            else
                row[x] = palette_of(animation, frame)[*index];
        }
    }
    if (covered)
        screen.convertTo(QImage::Format_RGB32);
    return screen;
}

}  // namespace

std::optional<DecodedGif> decode_gif(const QByteArray& bytes, qint64 limit)
{
    Source source{bytes};
    int error = 0;
    GifReader gif(DGifOpen(&source, read_from_memory, &error));
    if (gif == nullptr)
        return std::nullopt;
    const qint64 screen_cost = qint64{gif->SWidth} * gif->SHeight * bytes_per_pixel;
    if (gif->SWidth <= 0 || gif->SHeight <= 0 || screen_cost > limit)
        return std::nullopt;
    DecodedGif decoded;
    // A file whose frames all lie off the screen still shows its (empty) screen.
    FrameReader reader(gif.get(), source, limit - screen_cost);
    decoded.animation = reader.run();
    if (!reader.saw_frame())
        return std::nullopt;
    decoded.incomplete = reader.stopped_at_fault();
    decoded.first = compose_first(decoded.animation);
    if (decoded.first.isNull())
        return std::nullopt;
    return decoded;
}
