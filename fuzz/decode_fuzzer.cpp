// libFuzzer target: any bytes through the loader as if they were a file the user opened, and a
// small decoded picture once more through one of the writers, so that hostile pictures reach the
// encoders too. Built by the "fuzz" preset; see the README for running it.

#include "image/metadata/output_metadata.h"
#include "image/picture_loader.h"
#include "image/picture_writer.h"
#include "image/pixels/downscale.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>

namespace {

// Encoding is cheap only for small pictures; larger ones would slow every run for little gain.
constexpr qint64 largest_encoded_pixels = 128 * 128;

// The last byte picks the writer, ratio and quality, so the fuzzer can steer all three.
void encode_once(const DecodedPicture& decoded, std::uint8_t choice)
{
    const QImage& picture = decoded.picture;
    if (qint64{picture.width()} * picture.height() > largest_encoded_pixels)
        return;
    constexpr ImageFormat formats[] = {ImageFormat::Jpeg, ImageFormat::Gif, ImageFormat::Bmp,
                                       ImageFormat::Png, ImageFormat::Ico};
    const ImageFormat format = formats[choice % 5];
    const int ratio = 1 << ((choice / 5) % 4);
    const int quality = 1 + choice % 50;
    // A GIF source written as GIF goes through the writer of all its frames, as a save does; a
    // long animation would slow every run for little gain.
    const bool long_animation = decoded.extras.animation && decoded.extras.animation->frames.size() > 64;
    if (format == ImageFormat::Gif && long_animation)
        return;
    const OutputMetadata metadata = prepare_for_output(decoded.extras.metadata, decoded.icc);
    const FileSettings settings{.quality = quality,
                                .metadata = &metadata,
                                .source = &decoded.extras,
                                .jpeg = decoded.jpeg ? &*decoded.jpeg : nullptr,
                                .ratio = ratio};
    encode_file(downscale(picture, ratio), format, settings);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Qt finds its image format plugins (JPEG, GIF, ICO) through the application object.
    static QCoreApplication application(*argc, *argv);
    // Every broken input draws a decoder warning; printed, they would drown libFuzzer's report
    // and slow each run.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data),
                                                     static_cast<qsizetype>(size));
    const std::optional<DecodedPicture> decoded = decode_picture_bytes(bytes);
    if (decoded && size > 0)
        encode_once(*decoded, data[size - 1]);
    return 0;
}
