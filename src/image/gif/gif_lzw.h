#pragma once
// Decoding the LZW data of a GIF frame whose minimum code size is 9, 10 or 11, which GIF allows
// (codes up to 12 bits) and other readers show, but giflib refuses: it takes at most 8. giflib
// still reads the file's records and hands over the frame's data blocks; this turns them into
// palette indices.

#include <QByteArrayView>

#include <cstddef>
#include <cstdint>

// Whether a frame with this minimum code size is decoded here rather than by giflib.
bool is_wide_lzw_code_size(int min_code_size);

// Decodes data (the frame's sub-blocks joined, without their length bytes) into at most count
// indices in the order the stream gives them; returns how many were decoded before the end code,
// the end of the data or a fault (a code not yet in the table, a colour index above 255).
std::size_t decode_wide_lzw(QByteArrayView data, int min_code_size, std::uint8_t* indices, std::size_t count);
