#include "image/heif/heif_format.h"

#include "image/heif/heif_reader.h"

// Read only: the program writes no HEIF/AVIF file.
constinit const FormatDescriptor heif_format{
    .name = "HEIF/AVIF",
    .magic_offset = 4,
    .magic = "ftyp",
    .closer_look = is_heif_file,
    .decode = decode_heif,
};
