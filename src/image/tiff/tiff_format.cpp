#include "image/tiff/tiff_format.h"

#include "image/tiff/tiff_reader.h"

// Read only: the program writes no TIFF file.
constinit const FormatDescriptor tiff_format{
    .name = "TIFF",
    .closer_look = is_tiff_file,
    .decode = decode_tiff,
};
