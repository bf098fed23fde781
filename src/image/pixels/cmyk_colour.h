#pragma once
// Turning decoded CMYK rows into sRGB pixels. With the file's own CMYK profile the conversion goes
// through LittleCMS (relative colorimetric, the usual default); without one, or with one that is
// not a CMYK profile, through the plain rule R = (1 - C)(1 - K), as viewers do for untagged CMYK.

#include <QByteArray>
#include <QRgb>

#include <memory>

class CmykToSrgb {
public:
    // inverted: the file stores 255 - ink (Adobe's CMYK and YCCK files do).
    CmykToSrgb(const QByteArray& profile, bool inverted);
    ~CmykToSrgb();
    CmykToSrgb(const CmykToSrgb&) = delete;
    CmykToSrgb& operator=(const CmykToSrgb&) = delete;

    bool uses_profile() const { return transform_ != nullptr; }
    // width pixels of 4 bytes (C, M, Y, K) into opaque 0xffRRGGBB words.
    void convert(const unsigned char* cmyk, QRgb* rgb, int width) const;

private:
    struct TransformDeleter {
        void operator()(void* transform) const;
    };
    std::unique_ptr<void, TransformDeleter> transform_;
    bool inverted_;
};
