#include "image/webp/webp_format.h"

#include "image/webp/webp_reader.h"

// Read only: the program writes no WebP file.
constinit const FormatDescriptor webp_format{
    .name = "WebP",
    .magic = "RIFF",
    .closer_look = is_webp_file,
    .decode = decode_webp,
};
