#include "image/jpeg/jpeg_codec.h"

#include "image/jpeg/jpeg_error.h"

#include <jerror.h>

#include <QSysInfo>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// libjpeg reads QImage's 32-bit pixels in place; the byte order of a 0xffRRGGBB word differs.
constexpr J_COLOR_SPACE rgb32_color_space =
    QSysInfo::ByteOrder == QSysInfo::LittleEndian ? JCS_EXT_BGRX : JCS_EXT_XRGB;

// Below this quality the chroma planes are halved both ways (4:2:0); from it on they are kept
// whole (4:4:4), since colour edges are what high-quality output is asked to keep.
constexpr int full_chroma_quality = 90;
constexpr qsizetype first_output_chunk = 64 * 1024;

// A destination that grows the caller's QByteArray, so the file is compressed straight into it.
struct ByteArrayDestination {
    jpeg_destination_mgr manager{};  // first, so cinfo->dest also points at this struct
    QByteArray* output{};
    qsizetype first_chunk{first_output_chunk};
};

ByteArrayDestination& destination_of(j_compress_ptr cinfo)
{
    return *reinterpret_cast<ByteArrayDestination*>(cinfo->dest);
}

bool resize_output(QByteArray& output, qsizetype size) noexcept
{
    try {
        output.resize(size);
    } catch (...) {
        return false;
    }
    return true;
}

// Hands libjpeg the unused tail of the array from byte `used` on, growing it to `size` first.
void offer_space(j_compress_ptr cinfo, qsizetype used, qsizetype size)
{
    ByteArrayDestination& dest = destination_of(cinfo);
    if (!resize_output(*dest.output, size))
        ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
    dest.manager.next_output_byte = reinterpret_cast<JOCTET*>(dest.output->data()) + used;
    dest.manager.free_in_buffer = static_cast<std::size_t>(size - used);
}

void init_destination(j_compress_ptr cinfo)
{
    offer_space(cinfo, 0, destination_of(cinfo).first_chunk);
}

boolean empty_output_buffer(j_compress_ptr cinfo)
{
    // libjpeg calls this only when the whole array is full.
    const qsizetype used = destination_of(cinfo).output->size();
    offer_space(cinfo, used, used * 2);
    return TRUE;
}

void term_destination(j_compress_ptr cinfo)
{
    ByteArrayDestination& dest = destination_of(cinfo);
    const auto used = dest.output->size() - static_cast<qsizetype>(dest.manager.free_in_buffer);
    dest.output->truncate(used);
    dest.output->squeeze();
}

// libjpeg reports progress between rows and between the passes that follow them; a set stop flag
// ends the encoding there through the error trap.
struct StopMonitor {
    jpeg_progress_mgr manager{};  // first, so cinfo->progress also points at this struct
    const std::atomic<bool>* stop{};
};

void check_stop(j_common_ptr cinfo)
{
    if (reinterpret_cast<StopMonitor*>(cinfo->progress)->stop->load(std::memory_order_relaxed))
        ERREXIT(cinfo, JERR_VIRTUAL_BUG);  // any code: the trap only jumps back
}

struct CompressDestroyer {
    void operator()(jpeg_compress_struct* cinfo) const { jpeg_destroy_compress(cinfo); }
};

// Everything the guarded function reads or writes; all of it is owned by encode_jpeg.
struct EncodeJob {
    const QImage& picture;
    const JpegOptions& options;
    quint32* composited_row;  // scratch for one row of a picture with alpha, else null
};

ChromaLayout layout_of(const JpegOptions& options)
{
    const int quality = std::clamp(options.quality, 1, 100);
    const int halved = quality < full_chroma_quality ? 2 : 1;
    return options.chroma.value_or(ChromaLayout{halved, halved});
}

void set_sampling(jpeg_compress_struct& cinfo, const JpegOptions& options)
{
    const ChromaLayout layout = layout_of(options);
    cinfo.comp_info[0].h_samp_factor = layout.horizontal;
    cinfo.comp_info[0].v_samp_factor = layout.vertical;
    for (int c = 1; c < cinfo.num_components; ++c) {
        cinfo.comp_info[c].h_samp_factor = 1;
        cinfo.comp_info[c].v_samp_factor = 1;
    }
}

void set_parameters(jpeg_compress_struct& cinfo, const EncodeJob& job)
{
    const JpegOptions& options = job.options;
    cinfo.image_width = static_cast<JDIMENSION>(job.picture.width());
    cinfo.image_height = static_cast<JDIMENSION>(job.picture.height());
    cinfo.input_components = 4;
    cinfo.in_color_space = rgb32_color_space;
    jpeg_set_defaults(&cinfo);
    if (options.grayscale)
        jpeg_set_colorspace(&cinfo, JCS_GRAYSCALE);
    jpeg_set_quality(&cinfo, std::clamp(options.quality, 1, 100), TRUE);
    cinfo.optimize_coding = TRUE;
    cinfo.write_JFIF_header = options.jfif ? TRUE : FALSE;
    cinfo.density_unit = static_cast<UINT8>(options.density.unit);
    cinfo.X_density = static_cast<UINT16>(options.density.x);
    cinfo.Y_density = static_cast<UINT16>(options.density.y);
    if (!options.grayscale)
        set_sampling(cinfo, options);
}

void write_markers(jpeg_compress_struct& cinfo, const JpegOptions& options)
{
    for (const JpegMarker& marker : options.markers) {
        jpeg_write_marker(&cinfo, marker.code, reinterpret_cast<const JOCTET*>(marker.payload.constData()),
                          static_cast<unsigned int>(marker.payload.size()));
    }
    if (!options.icc.isEmpty()) {
        jpeg_write_icc_profile(&cinfo, reinterpret_cast<const JOCTET*>(options.icc.constData()),
                               static_cast<unsigned int>(options.icc.size()));
    }
}

// Straight alpha over white: each channel becomes c * a + 255 * (1 - a), rounded.
void composite_over_white(const QRgb* source, quint32* target, int width)
{
    for (int x = 0; x < width; ++x) {
        const int a = qAlpha(source[x]);
        const auto blend = [a](int c) { return (c * a + 255 * (255 - a) + 127) / 255; };
        target[x] = qRgb(blend(qRed(source[x])), blend(qGreen(source[x])), blend(qBlue(source[x])));
    }
}

JSAMPROW row_for_libjpeg(const EncodeJob& job, int y)
{
    const auto* source = reinterpret_cast<const QRgb*>(job.picture.constScanLine(y));
    if (job.composited_row == nullptr)
        return reinterpret_cast<JSAMPROW>(const_cast<QRgb*>(source));  // libjpeg only reads it
    composite_over_white(source, job.composited_row, job.picture.width());
    return reinterpret_cast<JSAMPROW>(job.composited_row);
}

void write_rows(jpeg_compress_struct& cinfo, const EncodeJob& job)
{
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = row_for_libjpeg(job, static_cast<int>(cinfo.next_scanline));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
}

bool compress(jpeg_compress_struct& cinfo, JpegErrorTrap& trap, ByteArrayDestination& dest,
              StopMonitor& monitor, const EncodeJob& job)
{
    if (setjmp(trap.jump) != 0)
        return false;
    jpeg_create_compress(&cinfo);
    cinfo.dest = &dest.manager;
    if (monitor.stop != nullptr)
        cinfo.progress = &monitor.manager;
    set_parameters(cinfo, job);
    jpeg_start_compress(&cinfo, TRUE);
    write_markers(cinfo, job.options);
    write_rows(cinfo, job);
    jpeg_finish_compress(&cinfo);
    return true;
}

}  // namespace

QByteArray encode_jpeg(const QImage& picture, const JpegOptions& options, qsizetype size_hint,
                       const std::atomic<bool>* stop)
{
    if (picture.isNull())
        return {};
    std::vector<quint32> scratch(picture.hasAlphaChannel() ? picture.width() : 0);
    const EncodeJob job{picture, options, scratch.empty() ? nullptr : scratch.data()};

    QByteArray output;
    ByteArrayDestination dest;
    dest.output = &output;
    // Room for the expected size and an eighth more, so that a big file is rarely copied while it
    // grows, at the moment the coefficient buffers are largest.
    dest.first_chunk = std::max(first_output_chunk, size_hint + size_hint / 8);
    dest.manager.init_destination = init_destination;
    dest.manager.empty_output_buffer = empty_output_buffer;
    dest.manager.term_destination = term_destination;

    StopMonitor monitor;
    monitor.manager.progress_monitor = check_stop;
    monitor.stop = stop;

    JpegErrorTrap trap;
    jpeg_compress_struct cinfo{};  // zeroed, so destroying it is safe even if create never ran
    cinfo.err = install_error_trap(trap);
    const std::unique_ptr<jpeg_compress_struct, CompressDestroyer> owner(&cinfo);
    if (!compress(cinfo, trap, dest, monitor, job))
        return {};
    return output;
}

qint64 encoder_memory(QSize size, const JpegOptions& options)
{
    constexpr qint64 block_bytes = 64 * sizeof(JCOEF);
    const auto blocks = [&](int h, int v) {
        return qint64{(size.width() + 8 * h - 1) / (8 * h)} * ((size.height() + 8 * v - 1) / (8 * v));
    };
    if (options.grayscale)
        return blocks(1, 1) * block_bytes;
    const ChromaLayout layout = layout_of(options);
    return (blocks(1, 1) + 2 * blocks(layout.horizontal, layout.vertical)) * block_bytes;
}
