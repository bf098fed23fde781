#include "image/jpeg/jpeg_reader.h"

#include "image/core/jpeg_warnings.h"
#include "image/jpeg/jpeg_error.h"
#include "image/jpeg/jpeg_quality.h"
#include "image/metadata/output_metadata.h"
#include "image/metadata/xmp.h"
#include "image/pixels/cmyk_colour.h"
#include "image/pixels/orientation.h"

#include <jerror.h>

#include <QColorSpace>
#include <QSysInfo>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace {

constexpr J_COLOR_SPACE rgb32_color_space =
    QSysInfo::ByteOrder == QSysInfo::LittleEndian ? JCS_EXT_BGRX : JCS_EXT_XRGB;

// A progressive file of thousands of tiny scans would decode for minutes; real files have a few.
constexpr int most_scans = 1000;
constexpr unsigned int longest_marker = 0xffff;

// The markers kept for the JPEGs made from the file, by their code and how their payload starts:
// XMP (APP1), IPTC (APP13) and comments. The EXIF block and the first XMP packet go to the
// metadata that every format's writer carries; ICC profiles (APP2) are read apart.
struct KeptKind {
    int code;
    QByteArrayView prefix;
};
const std::array<KeptKind, 4> kept_kinds{{
    {JPEG_APP0 + 1, xmp_payload_prefix},
    {JPEG_APP0 + 1, QByteArrayView("http://ns.adobe.com/xmp/extension/\0", 35)},
    {JPEG_APP0 + 13, QByteArrayView()},
    {JPEG_COM, QByteArrayView()},
}};

using Decompressor = JpegDecompressor;

void limit_scans(j_common_ptr cinfo)
{
    const auto* info = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (info->input_scan_number > most_scans)
        ERREXIT(cinfo, JERR_NOT_COMPILED);  // any fatal error will do: the file is refused
}

// Reads the header with the markers saved. Owns nothing, so the jump back is safe.
bool read_header(Decompressor& d, const QByteArray& bytes)
{
    if (setjmp(d.trap.jump) != 0)
        return false;
    d.info.err = install_error_trap(d.trap);
    jpeg_create_decompress(&d.info);
    d.created = true;
    d.progress.progress_monitor = limit_scans;
    d.info.progress = &d.progress;
    // libjpeg's own buffers (a progressive file's coefficients) stay within the limit too.
    d.info.mem->max_memory_to_use = static_cast<long>(decoded_picture_limit);
    jpeg_mem_src(&d.info, reinterpret_cast<const unsigned char*>(bytes.constData()),
                 static_cast<unsigned long>(bytes.size()));
    for (int code : {JPEG_COM, JPEG_APP0 + 1, JPEG_APP0 + 2, JPEG_APP0 + 13})
        jpeg_save_markers(&d.info, code, longest_marker);
    return jpeg_read_header(&d.info, TRUE) == JPEG_HEADER_OK;
}

bool is_cmyk(const jpeg_decompress_struct& info)
{
    return info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
}

// Whether every coefficient of a progressive file reached full precision (its last scan for it
// had a low bit of 0): a file cut between scans leaves some short of it, or never sent.
bool progression_finished(const jpeg_decompress_struct& info)
{
    for (int c = 0; c < info.num_components; ++c) {
        if (std::any_of(info.coef_bits[c], info.coef_bits[c] + DCTSIZE2, [](int bits) { return bits != 0; }))
            return false;
    }
    return true;
}

// Whether scans went missing where the file ended early. A file of one scan lost nothing when its
// data was whole (a cut in it also gives JWRN_HIT_MARKER); libjpeg looks ahead, so a file
// missing only its end marker warns too. Of several scans, a progressive file tells by its
// coefficients' precision; sequential scans, one per component, do not say how many there were.
bool scans_lost(jpeg_decompress_struct& info, const JpegErrorTrap& trap)
{
    if (!trap.warnings.test(JWRN_JPEG_EOF) || !jpeg_has_multiple_scans(&info))
        return false;
    return !info.progressive_mode || !progression_finished(info);
}

// Decodes every row into pixels, through the CMYK conversion where there is one, and tells
// whether libjpeg had to fill in data the file lacked. Owns nothing.
bool read_rows(Decompressor& d, QImage& pixels, const CmykToSrgb* cmyk, std::vector<unsigned char>& row,
               bool& incomplete)
{
    if (setjmp(d.trap.jump) != 0)
        return false;
    d.info.out_color_space = cmyk != nullptr ? JCS_CMYK : rgb32_color_space;
    jpeg_start_decompress(&d.info);
    for (int y = 0; y < pixels.height(); ++y) {
        auto* line = cmyk != nullptr ? row.data() : reinterpret_cast<JSAMPLE*>(pixels.scanLine(y));
        if (jpeg_read_scanlines(&d.info, &line, 1) != 1)
            return false;
        if (cmyk != nullptr)
            cmyk->convert(row.data(), reinterpret_cast<QRgb*>(pixels.scanLine(y)), pixels.width());
    }
    // The coefficients' precision is freed with the decoder's picture memory on finishing.
    incomplete = scans_lost(d.info, d.trap);
    jpeg_finish_decompress(&d.info);
    return true;
}

// Whether libjpeg warned that it filled in data the pixels needed (see jpeg_warnings.h).
bool lost_pixels(const JpegErrorTrap& trap)
{
    for (std::size_t code = 0; code < trap.warnings.size(); ++code) {
        if (trap.warnings.test(code) && warning_loses_pixels(int(code)))
            return true;
    }
    return false;
}

QByteArray payload_of(const jpeg_saved_marker_ptr marker)
{
    return QByteArray(reinterpret_cast<const char*>(marker->data), static_cast<qsizetype>(marker->data_length));
}

bool is_kept(const jpeg_saved_marker_ptr marker, const QByteArray& payload)
{
    return std::any_of(kept_kinds.begin(), kept_kinds.end(), [&](const KeptKind& kind) {
        return kind.code == marker->marker && payload.startsWith(kind.prefix);
    });
}

// The first EXIF block and XMP packet into the metadata, and the other markers to keep, in the
// file's order. A further XMP packet stays a marker, marked upright as the first one is on output.
void collect_markers(const jpeg_decompress_struct& info, JpegSource& source, SourceMetadata& metadata)
{
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker != nullptr; marker = marker->next) {
        QByteArray payload = payload_of(marker);
        const bool app1 = marker->marker == JPEG_APP0 + 1;
        const bool xmp = app1 && payload.startsWith(xmp_payload_prefix);
        if (app1 && is_exif_payload(payload)) {
            if (metadata.exif.isEmpty())
                metadata.exif = payload.sliced(exif_payload_prefix.size());
        } else if (xmp && metadata.xmp.isEmpty()) {
            metadata.xmp = payload.sliced(xmp_payload_prefix.size());
        } else if (is_kept(marker, payload)) {
            if (xmp)
                mark_upright_in_xmp(payload);
            source.markers.push_back({marker->marker, std::move(payload)});
        }
    }
}

QByteArray icc_profile_of(jpeg_decompress_struct& info)
{
    JOCTET* data = nullptr;
    unsigned int length = 0;
    if (!jpeg_read_icc_profile(&info, &data, &length))
        return {};
    const std::unique_ptr<JOCTET, decltype(&std::free)> owner(data, &std::free);
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(length));
}

// The layout of three components when the two chroma planes share one sampling that the luma
// plane's is a whole multiple of; other layouts, which the encoder does not write, give none.
std::optional<ChromaLayout> chroma_layout_of(const jpeg_component_info* components)
{
    const jpeg_component_info& luma = components[0];
    const jpeg_component_info& cb = components[1];
    const jpeg_component_info& cr = components[2];
    if (cb.h_samp_factor != cr.h_samp_factor || cb.v_samp_factor != cr.v_samp_factor
        || luma.h_samp_factor % cb.h_samp_factor != 0 || luma.v_samp_factor % cb.v_samp_factor != 0)
        return std::nullopt;
    return ChromaLayout{luma.h_samp_factor / cb.h_samp_factor, luma.v_samp_factor / cb.v_samp_factor};
}

JpegSource source_of(const jpeg_decompress_struct& info)
{
    JpegSource source;
    source.grayscale = info.num_components == 1;
    source.colour_converted = is_cmyk(info);
    if (info.num_components == 3)
        source.chroma = chroma_layout_of(info.comp_info);
    source.jfif = info.saw_JFIF_marker;
    source.density = {info.density_unit, info.X_density, info.Y_density};
    return source;
}

int quality_of(const jpeg_decompress_struct& info)
{
    QuantTable luma{};
    QuantTable chroma{};
    if (info.quant_tbl_ptrs[0] == nullptr)
        return 100;
    std::copy_n(info.quant_tbl_ptrs[0]->quantval, 64, luma.begin());
    const bool has_chroma = info.quant_tbl_ptrs[1] != nullptr;
    if (has_chroma)
        std::copy_n(info.quant_tbl_ptrs[1]->quantval, 64, chroma.begin());
    return estimate_quality_from_tables(luma, has_chroma ? &chroma : nullptr);
}

// Sets the picture's colour space and the profile kept for output: an RGB profile is kept byte
// for byte; a grey one only for grey JPEGs; a CMYK one is used up by the conversion to sRGB.
void attach_profile(DecodedPicture& decoded, QByteArray icc)
{
    const QByteArray space = icc_colour_space(icc);
    if (decoded.jpeg->colour_converted) {
        decoded.picture.setColorSpace(QColorSpace(QColorSpace::SRgb));
    } else if (decoded.jpeg->grayscale) {
        if (space == "GRAY")
            decoded.icc = std::move(icc);
    } else if (space == "RGB ") {
        decoded.picture.setColorSpace(QColorSpace::fromIccProfile(icc));
        decoded.icc = std::move(icc);
    }
}

}  // namespace

std::optional<DecodedPicture> decode_jpeg(const QByteArray& bytes)
{
    Decompressor d;
    if (!read_header(d, bytes))
        return std::nullopt;
    const QSize size(int(d.info.image_width), int(d.info.image_height));
    if (size.isEmpty() || !fits_decode_limit(size))
        return std::nullopt;

    DecodedPicture decoded;
    decoded.jpeg = source_of(d.info);
    decoded.quality = quality_of(d.info);
    collect_markers(d.info, *decoded.jpeg, decoded.extras.metadata);
    QByteArray icc = icc_profile_of(d.info);
    std::unique_ptr<CmykToSrgb> cmyk;
    if (is_cmyk(d.info))
        cmyk = std::make_unique<CmykToSrgb>(icc, d.info.saw_Adobe_marker);
    std::vector<unsigned char> row(cmyk ? std::size_t(size.width()) * 4 : 0);
    decoded.picture = QImage(size, QImage::Format_RGB32);
    bool scans_missing = false;
    if (decoded.picture.isNull() || !read_rows(d, decoded.picture, cmyk.get(), row, scans_missing))
        return std::nullopt;
    decoded.incomplete = scans_missing || lost_pixels(d.trap);

    turn_upright(decoded.picture, exif_orientation(decoded.extras.metadata.exif));
    if (decoded.picture.isNull())
        return std::nullopt;
    attach_profile(decoded, std::move(icc));
    return decoded;
}
