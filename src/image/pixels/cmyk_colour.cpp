/*
 * Turns rows of 4-byte CMYK pixels into opaque QRgb words. The constructor builds a LittleCMS
 * transform from the file's profile to sRGB when it can. Both profile handles close once the
 * transform exists. convert uses the transform if there is one, and otherwise multiplies each
 * cleared channel by cleared K.
 */
#include "image/pixels/cmyk_colour.h"

#include <QSysInfo>

#include <lcms2.h>

#include <algorithm>

namespace {

// The byte order of a QRgb word in memory, as LittleCMS names it.
constexpr cmsUInt32Number rgb32_type = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? TYPE_BGRA_8 : TYPE_ARGB_8;

struct ProfileCloser {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

}  // namespace

void CmykToSrgb::TransformDeleter::operator()(void* transform) const
{
    cmsDeleteTransform(transform);
}

CmykToSrgb::CmykToSrgb(const QByteArray& profile, bool inverted) : inverted_(inverted)
{
    if (profile.isEmpty())
        return;
    const Profile cmyk(cmsOpenProfileFromMem(profile.constData(), static_cast<cmsUInt32Number>(profile.size())));
    // A profile that fails to open, or is not CMYK, leaves no transform, so convert uses the plain
    // rule.
    if (!cmyk || cmsGetColorSpace(cmyk.get()) != cmsSigCmykData)
        return;
    const Profile srgb(cmsCreate_sRGBProfile());
    const cmsUInt32Number input = inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8;
    // If LittleCMS cannot build the transform, transform_ stays null and the plain rule applies
    // too.
    transform_.reset(cmsCreateTransform(cmyk.get(), input, srgb.get(), rgb32_type, INTENT_RELATIVE_COLORIMETRIC, 0));
}

CmykToSrgb::~CmykToSrgb() = default;

void CmykToSrgb::convert(const unsigned char* cmyk, QRgb* rgb, int width) const
{
    if (transform_) {
        // LittleCMS leaves the fourth byte of each word alone; it must say opaque.
        std::fill_n(rgb, width, qRgb(0, 0, 0));
        cmsDoTransform(transform_.get(), cmyk, rgb, static_cast<cmsUInt32Number>(width));
        return;
    }
    for (int x = 0; x < width; ++x, cmyk += 4) {
        const auto clear = [this](unsigned char ink) { return inverted_ ? int(ink) : 255 - ink; };
        const int k = clear(cmyk[3]);
        // Rounded product over 255, e.g. c 255 and k 128 give (32640 + 127) / 255 = 128.
        const auto channel = [k](int c) { return (c * k + 127) / 255; };
        rgb[x] = qRgb(channel(clear(cmyk[0])), channel(clear(cmyk[1])), channel(clear(cmyk[2])));
    }
}
