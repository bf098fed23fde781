#pragma once
// GIF output through giflib; each function returns the complete file, or nothing when the picture
// is null, too large for GIF, or giflib fails. A picture or frame with at most 256 distinct
// colours (255 beside transparency) keeps exactly those; any other is quantized with error
// diffusion (see indexed_picture.h). Alpha below 128 becomes the transparent colour.

#include "image/core/animation.h"

#include <QByteArray>
#include <QImage>

// One picture, Format_RGB32 or Format_ARGB32.
QByteArray encode_gif(const QImage& picture);

// Every frame of a GIF source with its delay, disposal, transparency and the loop count. At ratio
// 2, 4 or 8 each frame is reduced with the box filter of downscale.h on the screen's grid of
// ratio x ratio blocks (the blocks it touches), clipped to the reduced screen; at ratio 1 the
// frames are written as they were read.
QByteArray encode_gif_animation(const GifAnimation& animation, int ratio);

// The frames of another animated source, each composed on the whole screen, reduced by the ratio
// and given colours of its own, with its duration (to the nearest hundredth of a second) and the
// loop count. Each frame is drawn on a cleared screen, so its transparent pixels stay transparent.
QByteArray encode_gif_composed(const ComposedAnimation& animation, int ratio);
