/*
 * Works out the chroma layout from the quality or an explicit choice, and builds encoder options
 * from metadata and an optional JPEG source, whose settings override the defaults.
 */
#include "image/jpeg/jpeg_options.h"

#include "image/metadata/exif.h"
#include "image/metadata/xmp.h"

#include <algorithm>

namespace {

// A marker's length field counts itself, so its payload is at most 65533 bytes.
constexpr qsizetype largest_marker_payload = 0xffff - 2;

void add_marker(std::vector<JpegMarker>& markers, QByteArrayView prefix, const QByteArray& block)
{
    // Empty blocks are skipped. A block whose prefix plus data comes to more than 65533 bytes
    // (65534, for example) is dropped without any notice.
    if (!block.isEmpty() && prefix.size() + block.size() <= largest_marker_payload)
        markers.push_back({app1_marker, prefix.toByteArray() + block});
}

}  // namespace

PlaneLayout plane_layout_for(const JpegOptions& options)
{
    if (options.grayscale)
        return PlaneLayout{ChromaLayout{}, true};
    // The quality is clamped first: 95 halves the chroma (2 x 2), 96 keeps it whole, and 0 is
    // treated as 1.
    const int halved = std::clamp(options.quality, 1, 100) < full_chroma_quality ? 2 : 1;
    return PlaneLayout{options.chroma.value_or(ChromaLayout{halved, halved}), false};
}

JpegOptions jpeg_options_for(QSize size, int quality, const OutputMetadata& metadata, const JpegSource* source)
{
    JpegOptions options;
    options.quality = quality;
    options.icc = metadata.icc;
    if (!metadata.exif.is_empty())
        add_marker(options.markers, exif_payload_prefix, metadata.exif.for_size(size));
    add_marker(options.markers, xmp_payload_prefix, metadata.xmp);
    if (source == nullptr)
        return options;
    options.chroma = source->chroma;
    options.grayscale = source->grayscale;
    options.jfif = source->jfif;
    options.density = source->density;
    // The source's own markers go after the EXIF and XMP markers added above.
    options.markers.insert(options.markers.end(), source->markers.begin(), source->markers.end());
    return options;
}
