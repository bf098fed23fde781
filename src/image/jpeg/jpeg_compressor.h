#pragma once
// A libjpeg compressor that writes into a QByteArray, with the parameters and markers that
// JpegOptions ask for and a stop flag checked between rows and between passes. The functions
// that drive it set the trap's jump before each call into libjpeg; the object destroys libjpeg's
// state with itself, also when creating it failed.

#include "image/jpeg/jpeg_error.h"
#include "image/jpeg/jpeg_options.h"

#include <QByteArray>
#include <QSize>

#include <atomic>

// A destination that grows the caller's QByteArray, so the file is compressed straight into it.
struct ByteArrayDestination {
    jpeg_destination_mgr manager{};  // first, so cinfo->dest also points at this struct
    QByteArray* output{};
    qsizetype first_chunk{};
};

// libjpeg reports progress between rows and between the passes that follow them; a set stop flag
// ends the encoding there through the error trap.
struct StopMonitor {
    jpeg_progress_mgr manager{};  // first, so cinfo->progress also points at this struct
    const std::atomic<bool>* stop{};
};

struct JpegCompressor {
    jpeg_compress_struct info{};  // zeroed, so destroying it is safe even if create never ran
    JpegErrorTrap trap;
    ByteArrayDestination destination;
    StopMonitor monitor;

    // size_hint, the size expected, sets how much room the output takes first.
    JpegCompressor(QByteArray& output, qsizetype size_hint, const std::atomic<bool>* stop);
    JpegCompressor(const JpegCompressor&) = delete;
    JpegCompressor& operator=(const JpegCompressor&) = delete;
    ~JpegCompressor() { jpeg_destroy_compress(&info); }
};

// Creates the compressor and sets the options' parameters for a picture of this size. Call with
// the trap's jump set.
void set_up_compressor(JpegCompressor& compressor, QSize size, const JpegOptions& options);

// The options' markers and ICC profile, after the JFIF header. Call with the trap's jump set.
void write_markers(jpeg_compress_struct& cinfo, const JpegOptions& options);
