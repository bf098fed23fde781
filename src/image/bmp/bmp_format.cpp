#include "image/bmp/bmp_format.h"

#include "image/bmp/bmp16_reader.h"
#include "image/bmp/bmp_extent.h"
#include "image/bmp/bmp_writer.h"
#include "image/core/qt_codec.h"
#include "image/core/reader_common.h"

namespace {

// Qt widens 16-bit channels by a shift only, so those are decoded here; Qt reads the others.
// Both keep the rows of a file cut short.
std::optional<DecodedPicture> decode_bmp(const QByteArray& bytes)
{
    if (!is_16_bit_bmp(bytes))
        return decode_with_qt(bytes, PartialRule{.cut_short = bmp_pixels_cut_short});
    std::optional<QImage> picture = decode_16_bit_bmp(bytes);
    return picture ? decoded_from(std::move(*picture), {}, bmp_pixels_cut_short(bytes)) : std::nullopt;
}

QByteArray encode_bmp(const QImage& picture, const FileSettings& settings)
{
    // Qt writes 24 bits without a profile, which is right for an opaque picture whose source had
    // none; a picture with alpha or with the source's profile needs a V5 header.
    const QByteArray& icc = settings.metadata_or_none().icc;
    const bool rgb_profile = icc_colour_space(icc) == "RGB ";
    if (picture.hasAlphaChannel() || rgb_profile)
        return encode_bmp_v5(picture, rgb_profile ? icc : QByteArray());
    return encode_with_qt(picture, "bmp");
}

}  // namespace

constinit const FormatDescriptor bmp_format{
    .name = "BMP",
    .magic = "BM",
    .decode = decode_bmp,
    .encode = encode_bmp,
    .extensions = {"bmp"},
    .title_name = "BMP",
};
