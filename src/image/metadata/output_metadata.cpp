#include "image/metadata/output_metadata.h"

#include "image/metadata/xmp.h"

OutputMetadata prepare_for_output(const SourceMetadata& metadata, const QByteArray& icc)
{
    OutputMetadata output{ExifForOutput(metadata.exif), metadata.xmp, icc};
    // The pixels are upright, so no viewer may turn them by what the packet says.
    mark_upright_in_xmp(output.xmp);
    return output;
}

QByteArray icc_colour_space(const QByteArray& icc)
{
    return icc.mid(16, 4);
}
