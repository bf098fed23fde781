/*
 * Brings a codec's decoded pixels to the loader's form. set_picture converts to Format_RGB32 or
 * Format_ARGB32 through normalise_picture. set_deep_picture keeps a 16-bit source beside an 8-bit
 * copy made from it, and decoded_from wraps set_picture with the source's extras. The upright turn
 * and the profile are applied to both copies, so the two stay alike.
 */
#include "image/core/reader_common.h"

#include "image/metadata/output_metadata.h"
#include "image/pixels/orientation.h"

#include <QColorSpace>

#include <algorithm>

namespace {

// Reads each row as QRgb, so the picture must already be 32-bit. An empty picture counts as
// opaque.
bool fully_opaque(const QImage& picture)
{
    for (int y = 0; y < picture.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            if (qAlpha(row[x]) != 255)
                return false;
        }
    }
    return true;
}

// False only when a conversion left the picture null, as on failed allocation.
bool normalise_picture(QImage& picture)
{
    const bool has_alpha = picture.hasAlphaChannel();
    picture.convertTo(has_alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // An alpha channel nobody uses would only cost compositing and 32-bit BMPs later.
    if (has_alpha && fully_opaque(picture))
        picture.convertTo(QImage::Format_RGB32);
    return !picture.isNull();
}

}  // namespace

std::optional<DecodedPicture> decoded_from(QImage picture, SourceExtras extras, bool incomplete)
{
    DecodedPicture decoded;
    if (!set_picture(decoded, std::move(picture)))
        return std::nullopt;
    decoded.extras = std::move(extras);
    decoded.incomplete = incomplete;
    return decoded;
}

bool set_picture(DecodedPicture& decoded, QImage picture)
{
    if (!normalise_picture(picture))
        return false;
    decoded.picture = std::move(picture);
    return true;
}

// Premultiplied data is made straight first, so the 8-bit copy and extras.deep both hold
// unpremultiplied values.
bool set_deep_picture(DecodedPicture& decoded, QImage deep)
{
    if (deep.format() == QImage::Format_RGBA64_Premultiplied)
        deep.convertTo(QImage::Format_RGBA64);
    QImage picture = deep.convertToFormat(deep.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (!set_picture(decoded, std::move(picture)))
        return false;
    // When the 8-bit copy lost its alpha because every pixel was opaque, the deep copy drops it
    // too, keeping both in step.
    if (deep.format() == QImage::Format_RGBA64 && !decoded.picture.hasAlphaChannel())
        deep.convertTo(QImage::Format_RGBX64);  // an alpha channel nobody uses
    decoded.extras.deep = std::move(deep);
    return !decoded.extras.deep.isNull();
}

bool turn_decoded_upright(DecodedPicture& decoded, int orientation)
{
    QImage& deep = decoded.extras.deep;
    const bool has_deep = !deep.isNull();
    turn_upright(decoded.picture, orientation);
    if (has_deep)
        turn_upright(deep, orientation);
    // True only if the picture survived and deep is non-null exactly when it was before the turn.
    return !decoded.picture.isNull() && deep.isNull() != has_deep;
}

void attach_rgb_profile(DecodedPicture& decoded, const QByteArray& icc)
{
    // The profile's header names its colour space at byte 16. A profile that Qt cannot parse is
    // still kept for output, where other programs may read it.
    if (icc_colour_space(icc) != "RGB ")
        return;
    decoded.icc = icc;
    const QColorSpace space = QColorSpace::fromIccProfile(icc);
    if (!space.isValid())
        return;
    decoded.picture.setColorSpace(space);
    if (!decoded.extras.deep.isNull())
        decoded.extras.deep.setColorSpace(space);
}

// True for an empty picture; rows are read as 32-bit QRgb.
bool every_alpha_zero(const QImage& picture)
{
    for (int y = 0; y < picture.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        if (std::any_of(row, row + picture.width(), [](QRgb pixel) { return qAlpha(pixel) != 0; }))
            return false;
    }
    return true;
}
