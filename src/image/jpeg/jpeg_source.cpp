#include "image/jpeg/jpeg_source.h"

JpegOptions JpegSource::options_for(QSize size, int quality, const QByteArray& icc) const
{
    JpegOptions options;
    options.quality = quality;
    options.icc = icc;
    options.chroma = chroma;
    options.grayscale = grayscale;
    options.jfif = jfif;
    options.density = density;
    options.markers.reserve(markers.size() + 1);
    // EXIF first, as cameras write it; then the rest in the file's order.
    if (!exif.is_empty())
        options.markers.push_back({app1_marker, exif.for_size(size)});
    options.markers.insert(options.markers.end(), markers.begin(), markers.end());
    return options;
}
