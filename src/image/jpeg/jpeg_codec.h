#pragma once
// Baseline JPEG encoding. Takes a Format_RGB32 or Format_ARGB32 picture (pixels with alpha are
// composited over white), or its kept DCT planes (dct_planes.h), and the options below; returns
// the complete file, or an empty array when the picture is null or libjpeg fails. The quantised
// coefficients are chosen here and written by libjpeg with its markers and optimised Huffman
// tables. The output depends only on the picture and the options, so equal inputs give equal
// bytes on every machine. stop, when given, may be set from another thread: the encoding then
// ends early with an empty array.

#include "image/jpeg/jpeg_options.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <atomic>

struct DctPlanes;

// size_hint, the size expected (say, of the last encoding), only sets how much room is taken first.
// Makes the picture's DCT planes and encodes them.
QByteArray encode_jpeg(const QImage& picture, const JpegOptions& options, qsizetype size_hint = 0,
                       const std::atomic<bool>* stop = nullptr);

// The same from kept planes, which must be of plane_layout_for(options) (else: empty).
QByteArray encode_jpeg(const DctPlanes& planes, const JpegOptions& options, qsizetype size_hint = 0,
                       const std::atomic<bool>* stop = nullptr);

// libjpeg's own encoder fed the picture row by row, the quantiser option aside: the yardstick
// that the tests and the benchmark measure the encoder above against. float_dct picks libjpeg's
// floating-point DCT instead of its default integer one.
QByteArray encode_jpeg_by_rows(const QImage& picture, const JpegOptions& options, bool float_dct = false);

// What an encoding of a picture of this size takes beside the picture (and beside kept planes),
// in bytes: libjpeg keeps the whole picture's quantised coefficients (two bytes each) to optimise
// its Huffman tables. An encoding from the picture makes its DCT planes, as large, but frees them
// as it fills libjpeg's arrays, so the two never add up; the DC search's few bytes a block (under
// 7 % of this) and the file come on top.
qint64 encoder_memory(QSize size, const JpegOptions& options);
