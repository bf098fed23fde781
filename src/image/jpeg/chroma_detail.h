#pragma once
// Whether a picture has colour detail finer than two pixels, which halving the chroma planes
// (4:2:0) would blur: small saturated points, coloured text, sharp colour edges. Measured on the
// encoder's own YCbCr (alpha composited over white), in integers, so the answer is the same on
// every machine. A stopped measure answers true (the layout that loses nothing).

#include <QImage>

#include <atomic>

bool has_fine_chroma(const QImage& picture, const std::atomic<bool>* stop = nullptr);
