#include "image/jpeg/jpeg_codec.h"

#include "image/jpeg/colour_rows.h"
#include "image/jpeg/dct_planes.h"
#include "image/jpeg/forward_dct.h"
#include "image/jpeg/jpeg_compressor.h"
#include "image/jpeg/jpeg_file.h"
#include "image/jpeg/quantised_blocks.h"
#include "image/jpeg/rd_quantiser.h"

#include <algorithm>
#include <array>
#include <new>
#include <vector>

namespace {

// The functions that call libjpeg own nothing that needs a destructor: a libjpeg error jumps
// back into them.
bool set_up(JpegCompressor& compressor, QSize size, const JpegOptions& options)
{
    if (setjmp(compressor.trap.jump) != 0)
        return false;
    set_up_compressor(compressor, size, options);
    return true;
}

// What each component is quantised and coded with, as libjpeg set it up.
std::vector<ComponentCoding> coding_of(const jpeg_compress_struct& cinfo)
{
    std::vector<ComponentCoding> coding(static_cast<std::size_t>(cinfo.num_components));
    for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info& component = cinfo.comp_info[c];
        const JQUANT_TBL* table = cinfo.quant_tbl_ptrs[component.quant_tbl_no];
        ComponentCoding& target = coding[static_cast<std::size_t>(c)];
        for (std::size_t k = 0; k < 64; ++k)
            target.steps[k] = table->quantval[natural_of_zigzag[k]];
        target.huffman_table = component.ac_tbl_no;  // libjpeg pairs the DC and AC tables alike
    }
    return coding;
}

// libjpeg's own encoder, fed row by row (options name the rounding quantiser: libjpeg's tables).
// Owns nothing that needs a destructor.
bool compress_rows(JpegCompressor& compressor, const QImage& picture, const JpegOptions& options, bool float_dct,
                   quint32* composited_row)
{
    if (setjmp(compressor.trap.jump) != 0)
        return false;
    set_up_compressor(compressor, picture.size(), options);
    jpeg_compress_struct& cinfo = compressor.info;
    if (float_dct)
        cinfo.dct_method = JDCT_FLOAT;
    jpeg_start_compress(&cinfo, TRUE);
    write_markers(cinfo, options);
    while (cinfo.next_scanline < cinfo.image_height) {
        const auto* source = reinterpret_cast<const QRgb*>(picture.constScanLine(static_cast<int>(cinfo.next_scanline)));
        JSAMPROW row = reinterpret_cast<JSAMPROW>(const_cast<QRgb*>(source));  // libjpeg only reads it
        if (composited_row != nullptr) {
            composite_over_white(source, composited_row, picture.width());
            row = reinterpret_cast<JSAMPROW>(composited_row);
        }
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    return true;
}

// The encoding of planes; consumed, when given, is the same planes, whose chunks are freed as
// soon as their values are chosen, so that the planes and the chosen values never add up. libjpeg
// only sets up the parameters (the quantiser tables above all); the file is written by jpeg_file.h.
QByteArray encode_planes(const DctPlanes& planes, DctPlanes* consumed, const JpegOptions& options,
                         qsizetype size_hint, const std::atomic<bool>* stop, const RunStripes& run)
{
    if (planes.empty() || planes.layout != plane_layout_for(options))
        return {};
    try {
        QByteArray unused;
        JpegCompressor compressor(unused, 0, nullptr);
        if (!set_up(compressor, planes.size, options))
            return {};
        QuantisedBlocks blocks;
        const OpenBlocks open = [&](std::vector<JBLOCKARRAY>& rows) {
            blocks = quantised_blocks_like(planes);
            rows = blocks.row_tables();
            return true;
        };
        RowsWritten written;
        // Called one at a time, from any of the runner's threads, for rows no stripe reads again; a
        // chunk's pointer is reset while other threads read the others', never the same one.
        if (consumed != nullptr)
            written = [consumed](std::size_t c, int rows) { consumed->planes[c].release_rows_before(rows); };
        HuffmanCounts counts;
        if (!quantise_planes(planes, coding_of(compressor.info), open, options.quantiser, options.bit_price, stop,
                             written, &counts, run))
            return {};
        // The rate-distortion quantiser counts the symbols of the values it chooses; plain rounding
        // does not, so they are counted from the blocks.
        const bool counted = options.quantiser == JpegQuantiser::rate_distortion;
        return write_jpeg_file(std::move(blocks), compressor.info, options, counted ? &counts : nullptr, run, stop,
                               size_hint);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

}  // namespace

QByteArray encode_jpeg(const DctPlanes& planes, const JpegOptions& options, qsizetype size_hint,
                       const std::atomic<bool>* stop, const RunStripes& run)
{
    return encode_planes(planes, nullptr, options, size_hint, stop, run);
}

QByteArray encode_jpeg(const QImage& picture, const JpegOptions& options, qsizetype size_hint,
                       const std::atomic<bool>* stop, const RunStripes& run)
{
    DctPlanes planes = make_dct_planes(picture, plane_layout_for(options), stop, run);
    return encode_planes(planes, &planes, options, size_hint, stop, run);
}

QByteArray encode_jpeg_by_rows(const QImage& picture, const JpegOptions& options, bool float_dct)
{
    if (picture.isNull())
        return {};
    std::vector<quint32> scratch(picture.hasAlphaChannel() ? picture.width() : 0);
    // libjpeg's own encoder rounds, with its own tables, whatever quantiser the options name.
    JpegOptions rounding = options;
    rounding.quantiser = JpegQuantiser::rounding;
    QByteArray output;
    JpegCompressor compressor(output, 0, nullptr);
    if (!compress_rows(compressor, picture, rounding, float_dct, scratch.empty() ? nullptr : scratch.data()))
        return {};
    return output;
}

qint64 encoder_memory(QSize size, const JpegOptions& options)
{
    constexpr qint64 block_bytes = 64 * sizeof(JCOEF);
    const auto blocks = [&](int h, int v) {
        return qint64{(size.width() + 8 * h - 1) / (8 * h)} * ((size.height() + 8 * v - 1) / (8 * v));
    };
    const PlaneLayout layout = plane_layout_for(options);
    if (layout.grayscale)
        return blocks(1, 1) * block_bytes;
    return (blocks(1, 1) + 2 * blocks(layout.chroma.horizontal, layout.chroma.vertical)) * block_bytes;
}
