#pragma once
// The least any program must do to show the JPEG encoding of one setting: libjpeg-turbo alone
// compressing the picture and decompressing the result. Used as the benchmark's yardstick.

#include <QImage>

// Compresses picture (Format_RGB32) at quality with the program's settings (baseline, optimized
// Huffman tables, 4:2:0 below full_chroma_quality and 4:4:4 from it on), then decompresses it.
// Returns the size in bytes of the compressed file. A libjpeg error throws std::runtime_error with libjpeg's message.
long long jpeg_encode_then_decode(const QImage& picture, int quality);

// The compression alone: what the byte size of one setting costs at least.
long long jpeg_encode_only(const QImage& picture, int quality);
