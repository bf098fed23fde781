/*
 * Measures what libjpeg alone costs to compress a picture and, optionally, to decompress the
 * result. Compressor and Decompressor pair a libjpeg structure with its error trap. The driving
 * functions (compress_into, start_decompress, finish_decompress) each set the jump point and
 * return false when libjpeg fails. The wrappers then throw through fail while the structure still
 * holds the error. Decompression must run in order: start_decompress reads the output sides, the
 * caller sizes the pixels from them, then finish_decompress fills them.
 */
#include "jpeg_floor.h"

#include "image/jpeg/jpeg_codec.h"
#include "image/jpeg/jpeg_error.h"

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

// libjpeg's structures with the error trap; a fatal error jumps back into the function that
// drives libjpeg, which then reports it, instead of ending the process.
struct Compressor {
    jpeg_compress_struct info{};
    JpegErrorTrap trap;
    Compressor()
    {
        // The error manager must be in place before jpeg_create_compress, so that a failure while
        // creating is already caught by the trap.
        info.err = install_error_trap(trap);
        jpeg_create_compress(&info);
    }
    ~Compressor() { jpeg_destroy_compress(&info); }
};

struct Decompressor {
    jpeg_decompress_struct info{};
    JpegErrorTrap trap;
    Decompressor()
    {
        info.err = install_error_trap(trap);
        jpeg_create_decompress(&info);
    }
    ~Decompressor() { jpeg_destroy_decompress(&info); }
};

// Reads the message of the error libjpeg recorded in info's error manager, so it must be called
// before the structure is destroyed.
[[noreturn]] void fail(j_common_ptr info)
{
    char message[JMSG_LENGTH_MAX] = {};
    info->err->format_message(info, message);
    throw std::runtime_error(std::string("libjpeg: ") + message);
}

// Drives libjpeg; owns nothing, so that a fatal error may jump back here. False on an error.
bool compress_into(Compressor& c, const QImage& picture, int quality, unsigned char** buffer, unsigned long* size)
{
    // setjmp returns nonzero only when a fatal libjpeg error jumps back here; everything after it
    // runs on the first return.
    if (setjmp(c.trap.jump))
        return false;
    jpeg_mem_dest(&c.info, buffer, size);
    c.info.image_width = static_cast<JDIMENSION>(picture.width());
    c.info.image_height = static_cast<JDIMENSION>(picture.height());
    c.info.input_components = 4;
    // QImage's RGB32 rows are four bytes a pixel in B, G, R, X order in memory, which is what
    // JCS_EXT_BGRX reads with input_components 4.
    c.info.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&c.info);
    jpeg_set_quality(&c.info, quality, TRUE);
    c.info.optimize_coding = TRUE;
    // Component 0 is luma; 2×2 against the chroma's default 1×1 gives 4:2:0, and 1×1 gives 4:4:4.
    const int sampling = quality < full_chroma_quality ? 2 : 1;
    c.info.comp_info[0].h_samp_factor = sampling;
    c.info.comp_info[0].v_samp_factor = sampling;
    jpeg_start_compress(&c.info, TRUE);
    while (c.info.next_scanline < c.info.image_height) {
        // jpeg_write_scanlines takes non-const rows but only reads them; one row is passed per
        // call.
        auto* row = const_cast<JSAMPLE*>(picture.constScanLine(static_cast<int>(c.info.next_scanline)));
        jpeg_write_scanlines(&c.info, &row, 1);
    }
    jpeg_finish_compress(&c.info);
    return true;
}

// As compress_into: reads the header and starts; the caller then sizes the pixels.
bool start_decompress(Decompressor& d, const unsigned char* bytes, unsigned long size)
{
    if (setjmp(d.trap.jump))
        return false;
    jpeg_mem_src(&d.info, bytes, size);
    jpeg_read_header(&d.info, TRUE);
    d.info.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&d.info);
    return true;
}

bool finish_decompress(Decompressor& d, JSAMPLE* pixels)
{
    if (setjmp(d.trap.jump))
        return false;
    while (d.info.output_scanline < d.info.output_height) {
        // Each output row is output_width pixels of four BGRX bytes, matching the vector's size.
        JSAMPLE* row = pixels + static_cast<std::size_t>(d.info.output_scanline) * d.info.output_width * 4;
        jpeg_read_scanlines(&d.info, &row, 1);
    }
    jpeg_finish_decompress(&d.info);
    return true;
}

using Buffer = std::unique_ptr<unsigned char, decltype(&std::free)>;

// Compresses picture into a buffer that libjpeg allocates; throws on a libjpeg error.
Buffer compress(const QImage& picture, int quality, unsigned long& size)
{
    unsigned char* buffer = nullptr;
    size = 0;
    Compressor c;
    const bool done = compress_into(c, picture, quality, &buffer, &size);
    // Owning the buffer before fail can throw means libjpeg's allocation is freed on both paths.
    Buffer owned(buffer, &std::free);
    if (!done)
        fail(reinterpret_cast<j_common_ptr>(&c.info));
    return owned;
}

}  // namespace

long long jpeg_encode_only(const QImage& picture, int quality)
{
    unsigned long size = 0;
    // The buffer is freed at once; only its size is kept.
    compress(picture, quality, size);
    return static_cast<long long>(size);
}

long long jpeg_encode_then_decode(const QImage& picture, int quality)
{
    unsigned long size = 0;
    const Buffer buffer = compress(picture, quality, size);
    Decompressor d;
    if (!start_decompress(d, buffer.get(), size))
        fail(reinterpret_cast<j_common_ptr>(&d.info));
    std::vector<JSAMPLE> pixels(static_cast<std::size_t>(d.info.output_width) * 4 * d.info.output_height);
    if (!finish_decompress(d, pixels.data()))
        fail(reinterpret_cast<j_common_ptr>(&d.info));
    return static_cast<long long>(size);
}
