#pragma once
// The JPEG encoding of a file at a quality and a compression ratio, made directly by the library
// from a fresh load: what the window must show (and measure) for that file at those settings.

#include "image/image_library.h"

#include <QByteArray>

#include <cstdint>
#include <string>

inline QByteArray encoding_at(const std::string& path, int quality, int ratio = 1)
{
    ImageObject image;
    ImageLibrary::load_file(image, path, ImageFormat::Unknown);
    ImageLibrary::set_quality(image, static_cast<std::uint8_t>(quality));
    ImageLibrary::set_compression_ratio(image, static_cast<std::uint8_t>(ratio));
    QByteArray bytes;
    ImageLibrary::encode(image, bytes, ImageFormat::Jpeg);
    return bytes;
}
