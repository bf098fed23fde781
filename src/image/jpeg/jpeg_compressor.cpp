#include "image/jpeg/jpeg_compressor.h"

#include "image/jpeg/jpeg_quality.h"

#include "image/core/stop_flag.h"

#include <jerror.h>

#include <QSysInfo>

#include <algorithm>
#include <array>

namespace {

// libjpeg reads QImage's 32-bit pixels in place; the byte order of a 0xffRRGGBB word differs.
constexpr J_COLOR_SPACE rgb32_color_space =
    QSysInfo::ByteOrder == QSysInfo::LittleEndian ? JCS_EXT_BGRX : JCS_EXT_XRGB;

constexpr qsizetype first_output_chunk = 64 * 1024;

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

void check_stop(j_common_ptr cinfo)
{
    if (stop_requested(reinterpret_cast<StopMonitor*>(cinfo->progress)->stop))
        ERREXIT(cinfo, JERR_VIRTUAL_BUG);  // any code: the trap only jumps back
}

void set_sampling(jpeg_compress_struct& cinfo, const JpegOptions& options)
{
    const ChromaLayout layout = plane_layout_for(options).chroma;
    cinfo.comp_info[0].h_samp_factor = layout.horizontal;
    cinfo.comp_info[0].v_samp_factor = layout.vertical;
    for (int c = 1; c < cinfo.num_components; ++c) {
        cinfo.comp_info[c].h_samp_factor = 1;
        cinfo.comp_info[c].v_samp_factor = 1;
    }
}

}  // namespace

JpegCompressor::JpegCompressor(QByteArray& output, qsizetype size_hint, const std::atomic<bool>* stop)
{
    info.err = install_error_trap(trap);
    destination.output = &output;
    // Room for the expected size and an eighth more, so that a big file is rarely copied while it
    // grows, at the moment the coefficient buffers are largest.
    destination.first_chunk = std::max(first_output_chunk, size_hint + size_hint / 8);
    destination.manager.init_destination = init_destination;
    destination.manager.empty_output_buffer = empty_output_buffer;
    destination.manager.term_destination = term_destination;
    monitor.manager.progress_monitor = check_stop;
    monitor.stop = stop;
}

// The rate-distortion quantiser's files carry the program's tables (jpeg_quality.h), the rounding
// quantiser's (and libjpeg's own encoder's) libjpeg's.
void set_tables(jpeg_compress_struct& cinfo, const JpegOptions& options)
{
    const int quality = std::clamp(options.quality, 1, 100);
    if (options.quantiser != JpegQuantiser::rate_distortion) {
        jpeg_set_quality(&cinfo, quality, TRUE);
        return;
    }
    const QuantTables tables = program_tables(quality);
    std::array<unsigned int, 64> entries{};
    std::copy(tables.luma.begin(), tables.luma.end(), entries.begin());
    jpeg_add_quant_table(&cinfo, 0, entries.data(), 100, TRUE);  // scale 100: the entries as they are
    std::copy(tables.chroma.begin(), tables.chroma.end(), entries.begin());
    jpeg_add_quant_table(&cinfo, 1, entries.data(), 100, TRUE);
}

void set_up_compressor(JpegCompressor& compressor, QSize size, const JpegOptions& options)
{
    jpeg_compress_struct& cinfo = compressor.info;
    jpeg_create_compress(&cinfo);
    cinfo.dest = &compressor.destination.manager;
    if (compressor.monitor.stop != nullptr)
        cinfo.progress = &compressor.monitor.manager;
    cinfo.image_width = static_cast<JDIMENSION>(size.width());
    cinfo.image_height = static_cast<JDIMENSION>(size.height());
    cinfo.input_components = 4;
    cinfo.in_color_space = rgb32_color_space;
    jpeg_set_defaults(&cinfo);
    if (options.grayscale)
        jpeg_set_colorspace(&cinfo, JCS_GRAYSCALE);
    cinfo.optimize_coding = TRUE;
    cinfo.write_JFIF_header = options.jfif ? TRUE : FALSE;
    cinfo.density_unit = static_cast<UINT8>(options.density.unit);
    cinfo.X_density = static_cast<UINT16>(options.density.x);
    cinfo.Y_density = static_cast<UINT16>(options.density.y);
    if (!options.grayscale)
        set_sampling(cinfo, options);
    set_tables(cinfo, options);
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
