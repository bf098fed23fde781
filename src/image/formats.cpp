#include "image/formats.h"

#include "image/bmp/bmp_format.h"
#include "image/gif/gif_format.h"
#include "image/heif/heif_format.h"
#include "image/ico/ico_format.h"
#include "image/jpeg/jpeg_format.h"
#include "image/png/png_format.h"
#include "image/tiff/tiff_format.h"
#include "image/webp/webp_format.h"

#include <QByteArrayView>

#include <array>

namespace {

// The open dialog's order, and the order in which the loader looks for a format. That order
// matters only for HEIF, whose magic lies at offset 4: every other format's file starts with a
// byte no other's does (0xFF, 0x89, 'G', 'B', 0, 'R', and 'I' or 'M'), so HEIF comes last.
constexpr std::array<KnownFormat, 8> formats{{
    {ImageFormat::Jpeg, &jpeg_format},
    {ImageFormat::Png, &png_format},
    {ImageFormat::Gif, &gif_format},
    {ImageFormat::Bmp, &bmp_format},
    {ImageFormat::Ico, &ico_format},
    {ImageFormat::Unknown, &webp_format},
    {ImageFormat::Unknown, &tiff_format},
    {ImageFormat::Unknown, &heif_format},
}};

bool recognises(const FormatDescriptor& format, const QByteArray& bytes)
{
    const QByteArrayView magic(format.magic.data(), qsizetype(format.magic.size()));
    if (bytes.size() < format.magic_offset + magic.size()
        || QByteArrayView(bytes).sliced(format.magic_offset, magic.size()) != magic)
        return false;
    return format.closer_look == nullptr || format.closer_look(bytes);
}

}  // namespace

std::span<const KnownFormat> known_formats()
{
    return formats;
}

const FormatDescriptor* format_named(ImageFormat code)
{
    if (code == ImageFormat::Unknown)
        return nullptr;
    for (const KnownFormat& known : formats) {
        if (known.code == code)
            return known.format;
    }
    return nullptr;
}

const FormatDescriptor* format_of_contents(const QByteArray& bytes)
{
    for (const KnownFormat& known : formats) {
        if (recognises(*known.format, bytes))
            return known.format;
    }
    return nullptr;
}
