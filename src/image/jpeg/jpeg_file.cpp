/*
 * Builds a baseline JPEG file directly from quantised blocks, using a libjpeg compressor only for
 * its parameters. write_jpeg_file takes the symbol counts (given, or counted here), makes optimal
 * Huffman tables and their codes, and codes the blocks into stripes. It then writes the headers,
 * the scan and the end marker. The header writers only read the compressor's components, table
 * numbers and JFIF fields, and each table is emitted once, just before the first marker that
 * refers to it. Empty stripes or a bad_alloc give an empty array.
 */
#include "image/jpeg/jpeg_file.h"

#include "image/jpeg/forward_dct.h"
#include "image/jpeg/huffman_lengths.h"
#include "image/jpeg/scan_coder.h"

#include <algorithm>
#include <array>
#include <new>
#include <vector>

namespace {

// The second byte of each marker; put_marker writes the 0xff before it.
enum Marker : std::uint8_t {
    start_of_image = 0xd8,
    end_of_image = 0xd9,
    app0 = 0xe0,
    app2 = 0xe2,
    quantiser_tables = 0xdb,
    baseline_frame = 0xc0,
    extended_frame = 0xc1,
    huffman_tables = 0xc4,
    start_of_scan = 0xda,
};

// An ICC profile goes in APP2 markers of at most this many of its bytes, each after the name,
// its number (from 1) and the number of markers.
constexpr qsizetype icc_chunk = 65519;
// The chunk number and the chunk count are single bytes, so a profile can fill at most 255 chunks,
// that is 255 x 65519 bytes.
constexpr qsizetype most_icc_chunks = 255;
// The length field holds at most 65535, and 2 of that is the field itself, which leaves 65533.
constexpr qsizetype largest_payload = 65533;  // a marker's length field counts itself too

// What libjpeg refuses to write, refused here too rather than written with a wrong length.
bool markers_fit(const JpegOptions& options)
{
    // Checked before any output is made, so an ICC profile of 255 x 65519 + 1 bytes, or any one
    // marker payload of 65534 bytes, makes the whole file empty instead.
    return options.icc.size() <= icc_chunk * most_icc_chunks
           && std::none_of(options.markers.begin(), options.markers.end(),
                           [](const JpegMarker& marker) { return marker.payload.size() > largest_payload; });
}

void put_16(QByteArray& out, unsigned int value)
{
    // Big-endian, high byte first: 0x1234 becomes 0x12 then 0x34.
    out.append(static_cast<char>(value >> 8));
    out.append(static_cast<char>(value & 0xff));
}

void put_marker(QByteArray& out, std::uint8_t code, const QByteArray& payload)
{
    out.append(static_cast<char>(0xff));
    out.append(static_cast<char>(code));
    // A 14-byte JFIF payload gets the length 16.
    put_16(out, static_cast<unsigned int>(payload.size() + 2));
    out.append(payload);
}

void put_jfif(QByteArray& out, const jpeg_compress_struct& cinfo)
{
    // The length 5 takes in the terminating zero, so the identifier is "JFIF" followed by a zero
    // byte.
    QByteArray payload("JFIF", 5);
    payload.append(static_cast<char>(cinfo.JFIF_major_version));
    payload.append(static_cast<char>(cinfo.JFIF_minor_version));
    payload.append(static_cast<char>(cinfo.density_unit));
    put_16(payload, cinfo.X_density);
    put_16(payload, cinfo.Y_density);
    payload.append(2, '\0');  // no thumbnail
    put_marker(out, app0, payload);
}

void put_icc(QByteArray& out, const QByteArray& icc)
{
    // Rounds up: a 70000-byte profile gives (70000 + 65518) / 65519 = 2 chunks.
    const qsizetype chunks = (icc.size() + icc_chunk - 1) / icc_chunk;
    for (qsizetype i = 0; i < chunks; ++i) {
        // 12 bytes of name and zero plus the two count bytes make 14, so a full 65519-byte chunk
        // reaches the 65533-byte payload limit exactly.
        QByteArray payload("ICC_PROFILE", 12);
        payload.append(static_cast<char>(i + 1));
        payload.append(static_cast<char>(chunks));
        payload.append(icc.mid(i * icc_chunk, icc_chunk));
        put_marker(out, app2, payload);
    }
}

// Tables with an entry above 255 take 16 bits an entry, and the frame is then not baseline;
// jpeg_set_quality's tables for baseline never have one.
bool wide_entries(const JQUANT_TBL& table)
{
    return std::any_of(std::begin(table.quantval), std::end(table.quantval), [](UINT16 v) { return v > 255; });
}

void put_quantiser_table(QByteArray& out, int number, const JQUANT_TBL& table)
{
    const bool wide = wide_entries(table);
    QByteArray payload;
    // High nibble is the precision, low nibble the table number: a wide table 1 gives 0x11.
    payload.append(static_cast<char>((wide ? 0x10 : 0) | number));
    // quantval is stored in natural order, and the file wants zigzag order, so each zigzag
    // position looks up its natural index.
    for (const std::uint8_t natural : natural_of_zigzag) {
        if (wide)
            put_16(payload, table.quantval[natural]);
        else
            payload.append(static_cast<char>(table.quantval[natural]));
    }
    put_marker(out, quantiser_tables, payload);
}

// The quantiser tables in the order the components first use them, then the frame.
void put_frame(QByteArray& out, const jpeg_compress_struct& cinfo)
{
    // A table shared by both chroma components is written only once.
    std::array<bool, NUM_QUANT_TBLS> sent{};
    bool wide = false;
    QByteArray frame;
    frame.append(8);  // bits a sample
    put_16(frame, cinfo.image_height);
    put_16(frame, cinfo.image_width);
    frame.append(static_cast<char>(cinfo.num_components));
    for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info& component = cinfo.comp_info[c];
        const int t = component.quant_tbl_no;
        if (!sent[static_cast<std::size_t>(t)])
            put_quantiser_table(out, t, *cinfo.quant_tbl_ptrs[t]);
        sent[static_cast<std::size_t>(t)] = true;
        wide = wide || wide_entries(*cinfo.quant_tbl_ptrs[t]);
        frame.append(static_cast<char>(component.component_id));
        // The horizontal factor goes in the high nibble: 2 x 2 sampling gives 0x22.
        frame.append(static_cast<char>((component.h_samp_factor << 4) | component.v_samp_factor));
        frame.append(static_cast<char>(t));
    }
    // A single wide table anywhere makes the frame extended rather than baseline.
    put_marker(out, wide ? extended_frame : baseline_frame, frame);
}

void put_huffman_table(QByteArray& out, int table_class, int number, const HuffmanTable& table)
{
    QByteArray payload;
    payload.append(static_cast<char>((table_class << 4) | number));
    // bits[l] is the number of codes of length l, for l from 1 to 16; index 0 is not written.
    for (int l = 1; l <= 16; ++l)
        payload.append(static_cast<char>(table.bits[static_cast<std::size_t>(l)]));
    payload.append(reinterpret_cast<const char*>(table.values.data()), static_cast<qsizetype>(table.values.size()));
    put_marker(out, huffman_tables, payload);
}

struct Tables {
    std::array<HuffmanTable, 2> dc;
    std::array<HuffmanTable, 2> ac;
    std::array<HuffmanCodes, 2> dc_codes;
    std::array<HuffmanCodes, 2> ac_codes;
};

// Each component's Huffman tables (DC, then AC) where it first uses them, then the scan header.
void put_scan_header(QByteArray& out, const jpeg_compress_struct& cinfo, const Tables& tables)
{
    std::array<bool, 4> sent{};  // DC 0, DC 1, AC 0, AC 1
    QByteArray header;
    header.append(static_cast<char>(cinfo.num_components));
    for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info& component = cinfo.comp_info[c];
        // std::exchange returns the old flag and sets it, so only the first component that uses a
        // table emits it.
        if (!std::exchange(sent[static_cast<std::size_t>(component.dc_tbl_no)], true))
            put_huffman_table(out, 0, component.dc_tbl_no, tables.dc[static_cast<std::size_t>(component.dc_tbl_no)]);
        if (!std::exchange(sent[static_cast<std::size_t>(2 + component.ac_tbl_no)], true))
            put_huffman_table(out, 1, component.ac_tbl_no, tables.ac[static_cast<std::size_t>(component.ac_tbl_no)]);
        header.append(static_cast<char>(component.component_id));
        header.append(static_cast<char>((component.dc_tbl_no << 4) | component.ac_tbl_no));
    }
    // One scan holds every coefficient from 0 to 63 at full precision, as baseline requires.
    header.append(static_cast<char>(0));   // the first coefficient
    header.append(static_cast<char>(63));  // the last
    header.append(static_cast<char>(0));   // no successive approximation
    put_marker(out, start_of_scan, header);
}

// Everything before the scan.
QByteArray headers(const jpeg_compress_struct& cinfo, const JpegOptions& options, const Tables& tables)
{
    QByteArray out;
    out.append(static_cast<char>(0xff));
    out.append(static_cast<char>(start_of_image));
    if (cinfo.write_JFIF_header)
        put_jfif(out, cinfo);
    // The marker code is cut to its low byte; payload sizes were already checked by markers_fit in
    // write_jpeg_file.
    for (const JpegMarker& marker : options.markers)
        put_marker(out, static_cast<std::uint8_t>(marker.code), marker.payload);
    if (!options.icc.isEmpty())
        put_icc(out, options.icc);
    // The frame writes the quantiser tables and the scan header writes the Huffman tables, so
    // every table comes before the marker that uses it.
    put_frame(out, cinfo);
    put_scan_header(out, cinfo, tables);
    return out;
}

// Which table each component's symbols are counted in: libjpeg gives a component the same
// number for its DC and its AC table.
std::vector<int> table_numbers(const jpeg_compress_struct& cinfo)
{
    std::vector<int> numbers;
    for (int c = 0; c < cinfo.num_components; ++c)
        numbers.push_back(cinfo.comp_info[c].ac_tbl_no);
    return numbers;
}

Tables tables_for(const HuffmanCounts& counts)
{
    Tables tables;
    // Slots 0 and 1 are the table numbers that the components carry; the codes are derived from
    // each finished table.
    for (std::size_t t = 0; t < 2; ++t) {
        tables.dc[t] = optimal_huffman_table(counts.dc[t]);
        tables.ac[t] = optimal_huffman_table(counts.ac[t]);
        tables.dc_codes[t] = huffman_codes(tables.dc[t]);
        tables.ac_codes[t] = huffman_codes(tables.ac[t]);
    }
    return tables;
}

}  // namespace

QByteArray write_jpeg_file(QuantisedBlocks blocks, const jpeg_compress_struct& parameters, const JpegOptions& options,
                           const HuffmanCounts* counts, const RunStripes& run, const std::atomic<bool>* stop,
                           qsizetype size_hint)
{
    if (!markers_fit(options))
        return {};
    try {
        // Given counts spare a second pass over the blocks.
        const Tables tables = tables_for(counts != nullptr ? *counts : count_scan_symbols(blocks, table_numbers(parameters), run));
        std::vector<ComponentCodes> codes;
        for (int c = 0; c < parameters.num_components; ++c) {
            const jpeg_component_info& component = parameters.comp_info[c];
            // The pointers point into tables, which outlives code_stripes.
            codes.push_back({&tables.dc_codes[static_cast<std::size_t>(component.dc_tbl_no)],
                             &tables.ac_codes[static_cast<std::size_t>(component.ac_tbl_no)]});
        }
        // A negative size_hint is clamped to 0.
        const std::vector<StripeBits> stripes = code_stripes(blocks, codes, run, stop,
                                                                 static_cast<std::size_t>(std::max<qsizetype>(size_hint, 0)));
        // The blocks are released before the headers and the scan are appended to out, so they are
        // not held alongside the growing file.
        blocks = {};
        // code_stripes gives no stripes when stop was set.
        if (stripes.empty())
            return {};
        QByteArray out = headers(parameters, options, tables);
        append_scan(stripes, out);
        out.append(static_cast<char>(0xff));
        out.append(static_cast<char>(end_of_image));
        return out;
    } catch (const std::bad_alloc&) {
        return {};
    }
}
