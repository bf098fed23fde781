#include "image/webp/webp_reader.h"

#include "image/core/reader_common.h"
#include "image/metadata/exif.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstring>
#include <memory>

// Which orientation rule WebP follows: none. The format gives the pixels as they are to be shown;
// an EXIF orientation inside is not applied by libwebp's own tools nor by the browsers, so the
// picture is taken as stored, and the EXIF and XMP written from it say upright, as for any source.

namespace {

constexpr int bytes_per_pixel = 4;
// The byte order of Format_ARGB32's 0xAARRGGBB words in this machine's memory, so that libwebp
// decodes straight into the loader's format and no converted copy of the picture is made.
constexpr WEBP_CSP_MODE argb_words = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? MODE_BGRA : MODE_ARGB;

struct DemuxDeleter {
    void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};
using Demuxer = std::unique_ptr<WebPDemuxer, DemuxDeleter>;

// A frame iterator released when it goes out of scope.
struct FrameIterator {
    WebPIterator frame{};
    bool valid{false};
    FrameIterator(const WebPDemuxer* demux, int number) : valid(WebPDemuxGetFrame(demux, number, &frame) != 0) {}
    ~FrameIterator() { WebPDemuxReleaseIterator(&frame); }
    FrameIterator(const FrameIterator&) = delete;
    FrameIterator& operator=(const FrameIterator&) = delete;
};

QByteArray chunk_of(const WebPDemuxer* demux, const char* fourcc)
{
    WebPChunkIterator chunk{};
    QByteArray data;
    if (WebPDemuxGetChunk(demux, fourcc, 1, &chunk) != 0)
        data = QByteArray(reinterpret_cast<const char*>(chunk.chunk.bytes), qsizetype(chunk.chunk.size));
    WebPDemuxReleaseChunkIterator(&chunk);
    return data;
}

bool inside(const WebPIterator& frame, QSize canvas)
{
    return frame.x_offset >= 0 && frame.y_offset >= 0 && frame.width > 0 && frame.height > 0
        && frame.x_offset + frame.width <= canvas.width() && frame.y_offset + frame.height <= canvas.height();
}

// Decodes the frame straight into its place on the canvas, with unassociated alpha.
bool decode_into(const WebPIterator& frame, QImage& canvas)
{
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        return false;
    config.output.colorspace = argb_words;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = canvas.scanLine(frame.y_offset) + std::ptrdiff_t(frame.x_offset) * bytes_per_pixel;
    config.output.u.RGBA.stride = int(canvas.bytesPerLine());
    config.output.u.RGBA.size = std::size_t(canvas.bytesPerLine()) * std::size_t(frame.height - 1)
                              + std::size_t(frame.width) * bytes_per_pixel;
    const VP8StatusCode status = WebPDecode(frame.fragment.bytes, frame.fragment.size, &config);
    WebPFreeDecBuffer(&config.output);
    return status == VP8_STATUS_OK;
}

// The first frame on a transparent canvas: nothing was shown before it, so blending it over the
// canvas leaves its own pixels.
QImage first_frame(const WebPDemuxer* demux, QSize canvas_size)
{
    const FrameIterator first(demux, 1);
    if (!first.valid || !first.frame.complete || !inside(first.frame, canvas_size))
        return {};
    QImage canvas(canvas_size, QImage::Format_ARGB32);
    if (canvas.isNull())
        return {};
    if (QSize(first.frame.width, first.frame.height) != canvas_size)
        canvas.fill(Qt::transparent);
    return decode_into(first.frame, canvas) ? canvas : QImage();
}

struct AnimationDecoderDeleter {
    void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

// The frames' pictures and the animation decoder's two canvases, with the picture shown beside
// them, within the decode limit.
bool frames_fit(QSize canvas, int frame_count)
{
    const qint64 canvas_bytes = qint64(canvas.width()) * canvas.height() * bytes_per_pixel;
    return (qint64(frame_count) + 3) * canvas_bytes <= decoded_picture_limit;
}

}  // namespace

std::optional<ComposedAnimation> decode_webp_animation(const QByteArray& bytes)
{
    const WebPData data{reinterpret_cast<const uint8_t*>(bytes.constData()), std::size_t(bytes.size())};
    // The canvas and frame count are checked before the animation decoder allocates its canvases.
    const Demuxer demux(WebPDemux(&data));
    const QSize canvas = demux ? QSize(int(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH)),
                                       int(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT)))
                               : QSize();
    const int frame_count = demux ? int(WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT)) : 0;
    WebPAnimDecoderOptions options;
    if (frame_count < 2 || canvas.isEmpty() || !frames_fit(canvas, frame_count) || !WebPAnimDecoderOptionsInit(&options))
        return std::nullopt;
    options.color_mode = argb_words;
    const std::unique_ptr<WebPAnimDecoder, AnimationDecoderDeleter> decoder(WebPAnimDecoderNew(&data, &options));
    WebPAnimInfo info{};
    if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &info))
        return std::nullopt;
    ComposedAnimation animation{{}, int(info.loop_count)};
    int shown_until = 0;
    while (WebPAnimDecoderHasMoreFrames(decoder.get())) {
        uint8_t* pixels = nullptr;
        int timestamp = 0;
        QImage frame(canvas, QImage::Format_ARGB32);
        if (frame.isNull() || !WebPAnimDecoderGetNext(decoder.get(), &pixels, &timestamp))
            return std::nullopt;
        for (int y = 0; y < canvas.height(); ++y)
            std::memcpy(frame.scanLine(y), pixels + std::ptrdiff_t(y) * canvas.width() * bytes_per_pixel,
                        std::size_t(canvas.width()) * bytes_per_pixel);
        animation.frames.push_back({std::move(frame), std::max(timestamp - shown_until, 0)});
        shown_until = timestamp;
    }
    return animation;
}

namespace {

void collect_metadata(DecodedPicture& decoded, const WebPDemuxer* demux)
{
    attach_rgb_profile(decoded, chunk_of(demux, "ICCP"));
    decoded.extras.metadata.exif = exif_block_from(chunk_of(demux, "EXIF"));
    decoded.extras.metadata.xmp = chunk_of(demux, "XMP ");
}

}  // namespace

bool is_webp_file(QByteArrayView bytes)
{
    return bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.sliced(8, 4) == "WEBP";
}

std::optional<DecodedPicture> decode_webp(const QByteArray& bytes)
{
    const WebPData data{reinterpret_cast<const uint8_t*>(bytes.constData()), std::size_t(bytes.size())};
    // A file cut short still shows its first frame when that arrived whole, as a cut GIF does.
    WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
    const Demuxer demux(WebPDemuxPartial(&data, &state));
    if (!demux || state < WEBP_DEMUX_PARSED_HEADER)
        return std::nullopt;
    const QSize canvas(int(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH)),
                       int(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT)));
    if (canvas.isEmpty() || !fits_decode_limit(canvas))
        return std::nullopt;
    DecodedPicture decoded;
    if (!set_picture(decoded, first_frame(demux.get(), canvas)))
        return std::nullopt;
    collect_metadata(decoded, demux.get());
    decoded.extras.frame_count = std::max(int(WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT)), 1);
    if (state == WEBP_DEMUX_DONE && decoded.extras.frame_count > 1 && frames_fit(canvas, decoded.extras.frame_count)) {
        const QByteArray copy(bytes.constData(), bytes.size());  // bytes may lie in a mapped file
        decoded.extras.animated_file = AnimatedFile{copy, decode_webp_animation};
    }
    // The file ended before the size its header gives: later frames or chunks (the EXIF and XMP
    // often come last) are lost, whole or in part.
    decoded.incomplete = state != WEBP_DEMUX_DONE;
    return decoded;
}
