#pragma once
// A baseline JPEG file from quantised blocks, byte for byte as libjpeg writes the same blocks with
// optimised tables: the markers of the compressor's parameters (the JFIF header, the options' own
// markers and ICC profile, the quantiser tables, the frame), the optimal Huffman tables of the
// blocks' symbols (huffman_lengths.h), the scan header, the scan (scan_coder.h) and the end.

#include "image/core/stripes.h"
#include "image/jpeg/jpeg_options.h"
#include "image/jpeg/quantised_blocks.h"
#include "image/jpeg/rd_quantiser.h"

#include <QByteArray>

#include <atomic>

// parameters: a compressor set up for the picture (jpeg_compressor.h), whose tables and component
// numbering are used and never changed. counts: the blocks' symbols when known (as the
// quantiser counts them), else they are counted here. The blocks are freed once coded, before the
// file is put together. size_hint, the size expected, only sets how much room is taken first.
// Empty when stop was found set or memory ran out.
QByteArray write_jpeg_file(QuantisedBlocks blocks, const jpeg_compress_struct& parameters, const JpegOptions& options,
                           const HuffmanCounts* counts, const RunStripes& run = in_sequence,
                           const std::atomic<bool>* stop = nullptr, qsizetype size_hint = 0);
