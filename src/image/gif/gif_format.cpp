#include "image/gif/gif_format.h"

#include "image/gif/gif_reader.h"
#include "image/gif/gif_writer.h"

#include <algorithm>

namespace {

// All of a GIF's frames count against the decode limit, as one picture would; the first frame
// composed on the screen is the picture, and every frame is kept for saves as GIF.
std::optional<DecodedPicture> decode_gif_file(const QByteArray& bytes)
{
    std::optional<DecodedGif> gif = decode_gif(bytes, decoded_picture_limit);
    if (!gif)
        return std::nullopt;
    DecodedPicture decoded;
    decoded.picture = std::move(gif->first);
    decoded.extras.frame_count = std::max(int(gif->animation.frames.size()), 1);
    decoded.extras.animation = std::move(gif->animation);
    decoded.incomplete = gif->incomplete;
    return decoded;
}

// A GIF source keeps all its frames, and so does another animated source whose frames were all
// read; any other picture is written as one frame.
QByteArray encode_gif_file(const QImage& picture, const FileSettings& settings)
{
    const SourceExtras* source = settings.source;
    if (source != nullptr && source->animation && !source->animation->frames.empty())
        return encode_gif_animation(*source->animation, settings.ratio);
    if (source != nullptr && source->animated_file) {
        const AnimatedFile& animated = *source->animated_file;
        if (const std::optional<ComposedAnimation> frames = animated.compose(animated.bytes))
            return encode_gif_composed(*frames, settings.ratio);
    }
    return encode_gif(picture);
}

}  // namespace

constinit const FormatDescriptor gif_format{
    .name = "GIF",
    .magic = "GIF8",
    .decode = decode_gif_file,
    .encode = encode_gif_file,
    .extensions = {"gif"},
    .title_name = "GIF",
    .keeps_frames = true,
};
