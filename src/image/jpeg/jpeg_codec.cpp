#include "image/jpeg/jpeg_codec.h"

#include "image/jpeg/colour_rows.h"
#include "image/jpeg/dct_planes.h"
#include "image/jpeg/forward_dct.h"
#include "image/jpeg/huffman_lengths.h"
#include "image/jpeg/jpeg_compressor.h"
#include "image/jpeg/rd_quantiser.h"

#include <algorithm>
#include <array>
#include <new>
#include <vector>

namespace {

int round_up(int value, int multiple)
{
    return (value + multiple - 1) / multiple * multiple;
}

// The functions that call libjpeg own nothing that needs a destructor: a libjpeg error jumps
// back into them.
bool set_up(JpegCompressor& compressor, QSize size, const JpegOptions& options)
{
    if (setjmp(compressor.trap.jump) != 0)
        return false;
    set_up_compressor(compressor, size, options);
    return true;
}

// libjpeg writes from a coefficient array a component, each realized whole in memory so that all
// its rows are at hand at once, and as large as the component's blocks in whole MCUs: libjpeg
// reads span the rows past the blocks too, so all of them are handed out once to count as written.
JDIMENSION array_rows(const DctPlane& plane)
{
    return static_cast<JDIMENSION>(round_up(plane.blocks_high, plane.v_sampling));
}

jvirt_barray_ptr request_array(jpeg_compress_struct& cinfo, const DctPlane& plane)
{
    return cinfo.mem->request_virt_barray(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, FALSE,
                                          static_cast<JDIMENSION>(round_up(plane.blocks_wide, plane.h_sampling)),
                                          array_rows(plane), array_rows(plane));
}

// Has libjpeg take the arrays for the planes' coefficients and write the file's header and
// markers; rows[c] then holds component c's rows of blocks. libjpeg reads the list of arrays until
// the file is finished, so the caller keeps it.
bool start_coefficients(JpegCompressor& compressor, const DctPlanes& planes, const JpegOptions& options,
                        jvirt_barray_ptr* arrays, std::vector<JBLOCKARRAY>& rows)
{
    rows.resize(planes.planes.size());
    if (setjmp(compressor.trap.jump) != 0)
        return false;
    jpeg_compress_struct& cinfo = compressor.info;
    // The rate-distortion quantiser counts the symbols of the values it chooses, so libjpeg's
    // pass that gathers them again is not needed (set_huffman_tables).
    cinfo.optimize_coding = options.quantiser == JpegQuantiser::rounding ? TRUE : FALSE;
    for (std::size_t c = 0; c < planes.planes.size(); ++c)
        arrays[c] = request_array(cinfo, planes.planes[c]);
    jpeg_write_coefficients(&cinfo, arrays);
    write_markers(cinfo, options);
    for (std::size_t c = 0; c < planes.planes.size(); ++c) {
        rows[c] = cinfo.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&cinfo), arrays[c], 0,
                                                array_rows(planes.planes[c]), TRUE);
    }
    return true;
}

// A Huffman table from symbol counts, as libjpeg's optimised coding makes it: the code lengths of
// huffman_code_lengths, the symbols ordered by length and then by value.
void set_table(JHUFF_TBL& table, const SymbolCounts& counts)
{
    const CodeLengths lengths = huffman_code_lengths(counts);
    std::fill(std::begin(table.bits), std::end(table.bits), UINT8{0});
    int next = 0;
    for (int length = 1; length <= 16; ++length) {
        for (std::size_t s = 0; s < lengths.size(); ++s) {
            if (lengths[s] == length) {
                table.huffval[next++] = static_cast<UINT8>(s);
                ++table.bits[length];
            }
        }
    }
    table.sent_table = FALSE;
}

// The tables of the components' values from the quantiser's counts, in place of the standard
// ones that jpeg_set_defaults put there; before jpeg_finish_compress, which writes them.
void set_huffman_tables(jpeg_compress_struct& cinfo, const HuffmanCounts& counts)
{
    for (int c = 0; c < cinfo.num_components; ++c) {
        const int t = cinfo.comp_info[c].ac_tbl_no;
        set_table(*cinfo.dc_huff_tbl_ptrs[t], counts.dc[static_cast<std::size_t>(t)]);
        set_table(*cinfo.ac_huff_tbl_ptrs[t], counts.ac[static_cast<std::size_t>(t)]);
    }
}

bool finish(JpegCompressor& compressor)
{
    if (setjmp(compressor.trap.jump) != 0)
        return false;
    jpeg_finish_compress(&compressor.info);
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

// libjpeg's own encoder, fed row by row. Owns nothing that needs a destructor.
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
// soon as their coefficients are in libjpeg's arrays, so that the two never add up.
QByteArray encode_planes(const DctPlanes& planes, DctPlanes* consumed, const JpegOptions& options,
                         qsizetype size_hint, const std::atomic<bool>* stop)
{
    if (planes.empty() || planes.layout != plane_layout_for(options))
        return {};
    try {
        QByteArray output;
        JpegCompressor compressor(output, size_hint, stop);
        if (!set_up(compressor, planes.size, options))
            return {};
        std::array<jvirt_barray_ptr, 3> arrays{};
        const OpenBlocks open = [&](std::vector<JBLOCKARRAY>& rows) {
            return start_coefficients(compressor, planes, options, arrays.data(), rows);
        };
        RowsWritten written;
        if (consumed != nullptr)
            written = [consumed](std::size_t c, int rows) { consumed->planes[c].release_rows_before(rows); };
        HuffmanCounts counts;
        if (!quantise_planes(planes, coding_of(compressor.info), open, options.quantiser, options.bit_price, stop,
                             written, &counts))
            return {};
        if (options.quantiser == JpegQuantiser::rate_distortion)
            set_huffman_tables(compressor.info, counts);
        if (!finish(compressor))
            return {};
        return output;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

}  // namespace

QByteArray encode_jpeg(const DctPlanes& planes, const JpegOptions& options, qsizetype size_hint,
                       const std::atomic<bool>* stop)
{
    return encode_planes(planes, nullptr, options, size_hint, stop);
}

QByteArray encode_jpeg(const QImage& picture, const JpegOptions& options, qsizetype size_hint,
                       const std::atomic<bool>* stop)
{
    DctPlanes planes = make_dct_planes(picture, plane_layout_for(options), stop);
    return encode_planes(planes, &planes, options, size_hint, stop);
}

QByteArray encode_jpeg_by_rows(const QImage& picture, const JpegOptions& options, bool float_dct)
{
    if (picture.isNull())
        return {};
    std::vector<quint32> scratch(picture.hasAlphaChannel() ? picture.width() : 0);
    QByteArray output;
    JpegCompressor compressor(output, 0, nullptr);
    if (!compress_rows(compressor, picture, options, float_dct, scratch.empty() ? nullptr : scratch.data()))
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
