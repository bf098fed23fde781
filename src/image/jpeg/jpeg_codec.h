#pragma once
// Baseline JPEG encoding. Takes a Format_RGB32 or Format_ARGB32 picture (pixels with alpha are
// composited over white), or its kept DCT planes (dct_planes.h), and the options below; returns
// the complete file, or an empty array when the picture is null or memory runs out. The quantised
// values are chosen here and written with libjpeg's markers and optimised Huffman tables, byte
// for byte as libjpeg writes them (jpeg_file.h). The output depends only on the picture and the
// options, so equal inputs give equal bytes on every machine and with any runner of stripes (run
// spreads them over its threads). stop, when given, may be set from another thread: the encoding
// then ends early with an empty array.

#include "image/core/stripes.h"
#include "image/jpeg/jpeg_options.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <atomic>

struct DctPlanes;

// size_hint, the size expected (say, of the last encoding), only sets how much room is taken first.
// Makes the picture's DCT planes and encodes them.
// run: how the stripes of the entropy coding are run (stripes.h).
QByteArray encode_jpeg(const QImage& picture, const JpegOptions& options, qsizetype size_hint = 0,
                       const std::atomic<bool>* stop = nullptr, const RunStripes& run = in_sequence);

// The same from kept planes, which must be of plane_layout_for(options) (else: empty).
QByteArray encode_jpeg(const DctPlanes& planes, const JpegOptions& options, qsizetype size_hint = 0,
                       const std::atomic<bool>* stop = nullptr, const RunStripes& run = in_sequence);

// libjpeg's own encoder fed the picture row by row, the quantiser option aside: the yardstick
// that the tests and the benchmark measure the encoder above against. float_dct picks libjpeg's
// floating-point DCT instead of its default integer one.
QByteArray encode_jpeg_by_rows(const QImage& picture, const JpegOptions& options, bool float_dct = false);

// What an encoding of a picture of this size takes beside the picture (and beside kept planes),
// in bytes: the whole picture's quantised values (two bytes each) are kept until they are coded,
// to make the Huffman tables from their symbols. An encoding from the picture makes its DCT
// planes, as large, but frees them as it fills the values, so the two never add up; the DC
// search's few bytes a block (under 7 % of this) and the file, twice while its stripes are
// joined (but then without the values), come on top.
qint64 encoder_memory(QSize size, const JpegOptions& options);
