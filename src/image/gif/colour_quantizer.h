#pragma once
// Choosing a palette for a picture with more colours than an indexed format holds. Takes a
// Format_RGB32 or Format_ARGB32 picture and returns at most max_colours opaque colours: a
// variance-minimising cut of its colour histogram, refined by a k-means pass. Pixels with
// alpha below gif_alpha_threshold are left out, as they will be written transparent.

#include <QImage>

#include <vector>

constexpr int gif_alpha_threshold = 128;

inline bool is_gif_transparent(QRgb pixel, bool has_alpha)
{
    return has_alpha && qAlpha(pixel) < gif_alpha_threshold;
}

std::vector<QRgb> choose_palette(const QImage& picture, int max_colours);
