#include "image/heif/heif_reader.h"

#include "image/core/reader_common.h"
#include "image/heif/heif_composed.h"
#include "image/metadata/exif.h"

#include <libheif/heif.h>

#include <QColorSpace>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

// Which orientation rule HEIF and AVIF follow: the file's irot and imir properties say how the
// coded picture is turned, and libheif applies them while decoding. The EXIF orientation of such
// a file only repeats them for viewers that ignore the properties (phones write both), so it is
// never applied: the picture would be turned twice.

namespace {

// The brands of an ftyp box that announce a still picture (or a sequence with a primary picture)
// that libheif reads: HEVC (heic, heix and their multi-layer forms), any codec (mif1, msf1) and AV1.
constexpr std::array<QByteArrayView, 10> picture_brands{"heic", "heix", "heim", "heis", "hevc",
                                                        "hevx", "mif1", "msf1", "avif", "avis"};
constexpr int deep_bytes_per_pixel = 8;
constexpr qsizetype ftyp_at = 4;
constexpr qsizetype major_brand_at = 8;
constexpr qsizetype compatible_brands_at = 16;

struct ContextDeleter {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleDeleter {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageDeleter {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
struct OptionsDeleter {
    void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};
using Context = std::unique_ptr<heif_context, ContextDeleter>;
using Handle = std::unique_ptr<heif_image_handle, HandleDeleter>;
using Image = std::unique_ptr<heif_image, ImageDeleter>;

bool is_picture_brand(QByteArrayView brand)
{
    return std::find(picture_brands.begin(), picture_brands.end(), brand) != picture_brands.end();
}

// libheif registers its decoders once per process; they stay until the process ends.
void initialise_libheif()
{
    [[maybe_unused]] static const bool initialised = [] {
        heif_init(nullptr);
        return true;
    }();
}

// libheif's own limit of a side (32768 pixels) stays: it refuses a wider or taller stored picture
// while it parses the file, and a wider or taller grid or overlay before composing it.
Handle primary_picture(heif_context* context, const QByteArray& bytes)
{
    if (heif_context_read_from_memory_without_copy(context, bytes.constData(), std::size_t(bytes.size()), nullptr).code
        != heif_error_Ok)
        return {};
    heif_image_handle* handle = nullptr;
    if (heif_context_get_primary_image_handle(context, &handle).code != heif_error_Ok)
        return {};
    return Handle(handle);
}

// Decodes to interleaved RGB(A), 8 bits, or 16-bit little-endian words for deeper pictures;
// irot and imir (and the clean aperture) are applied by libheif.
Image decode_interleaved(const heif_image_handle* handle, bool deep, bool alpha)
{
    const heif_chroma chroma = deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                    : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    const std::unique_ptr<heif_decoding_options, OptionsDeleter> options(heif_decoding_options_alloc());
    options->convert_hdr_to_8bit = 0;
    heif_image* image = nullptr;
    if (heif_decode_image(handle, &image, heif_colorspace_RGB, chroma, options.get()).code != heif_error_Ok)
        return {};
    return Image(image);
}

// The decoded plane as it lies in libheif's buffer, valid while image lives. Qt converts a picture
// over memory it does not own into a new one, so the conversion to the loader's format is the only
// copy made of the pixels.
QImage plane_8_bit(const heif_image* image, QSize size, QImage::Format format)
{
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
    if (plane == nullptr)
        return {};
    return QImage(plane, size.width(), size.height(), stride, format);
}

// Widens the samples of 10 or 12 bits to the full 16.
QImage copy_deep(const heif_image* image, QSize size, bool alpha, bool premultiplied)
{
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
    const int bits = heif_image_get_bits_per_pixel_range(image, heif_channel_interleaved);
    const QImage::Format format = !alpha ? QImage::Format_RGBX64
                                         : (premultiplied ? QImage::Format_RGBA64_Premultiplied : QImage::Format_RGBA64);
    QImage picture(size, format);
    if (plane == nullptr || picture.isNull() || bits < 1 || bits > 16)
        return {};
    const quint32 top = (quint32{1} << bits) - 1;
    const auto widen = [top](quint16 v) { return quint16((std::min<quint32>(v, top) * 65535u + top / 2) / top); };
    const int channels = alpha ? 4 : 3;
    for (int y = 0; y < size.height(); ++y) {
        const uint8_t* in = plane + std::ptrdiff_t(y) * stride;
        auto* out = reinterpret_cast<QRgba64*>(picture.scanLine(y));
        for (int x = 0; x < size.width(); ++x, in += 2 * channels) {
            const quint16 a = alpha ? widen(qFromLittleEndian<quint16>(in + 6)) : quint16(65535);
            out[x] = QRgba64::fromRgba64(widen(qFromLittleEndian<quint16>(in)), widen(qFromLittleEndian<quint16>(in + 2)),
                                         widen(qFromLittleEndian<quint16>(in + 4)), a);
        }
    }
    return picture;
}

// Every grid and overlay libheif would compose, wherever it lies in the file, within the decode
// limit; a file whose grids or overlays cannot be read is refused, since libheif would allocate
// them at a size unchecked.
bool composed_pictures_fit(const QByteArray& bytes, int bytes_per_pixel)
{
    const auto sizes = heif_composed_sizes(bytes);
    return sizes && std::all_of(sizes->begin(), sizes->end(), [&](QSize size) {
               return !size.isEmpty() && fits_decode_limit(size, bytes_per_pixel);
           });
}

bool set_pixels(DecodedPicture& decoded, const heif_image_handle* handle)
{
    const bool deep = heif_image_handle_get_luma_bits_per_pixel(handle) > 8;
    const bool alpha = heif_image_handle_has_alpha_channel(handle) != 0;
    const bool premultiplied = alpha && heif_image_handle_is_premultiplied_alpha(handle) != 0;
    const Image image = decode_interleaved(handle, deep, alpha);
    if (!image)
        return false;
    const QSize size(heif_image_get_width(image.get(), heif_channel_interleaved),
                     heif_image_get_height(image.get(), heif_channel_interleaved));
    if (size.isEmpty() || !fits_decode_limit(size, deep ? deep_bytes_per_pixel : 4))
        return false;
    if (deep)
        return set_deep_picture(decoded, copy_deep(image.get(), size, alpha, premultiplied));
    const QImage::Format format = !alpha ? QImage::Format_RGB888
                                         : (premultiplied ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGBA8888);
    return set_picture(decoded, plane_8_bit(image.get(), size, format));
}

// The colour descriptions (ITU-T H.273 codes) that Qt has an RGB space for; any other is left
// as sRGB, which is also what a picture without a profile means.
struct NclxSpace {
    int code;
    int qt_value;
};
constexpr std::array<NclxSpace, 3> nclx_primaries{{
    {1, int(QColorSpace::Primaries::SRgb)},       // BT.709
    {2, int(QColorSpace::Primaries::SRgb)},       // unspecified
    {12, int(QColorSpace::Primaries::DciP3D65)},  // Display P3
}};
constexpr std::array<NclxSpace, 3> nclx_transfers{{
    {2, int(QColorSpace::TransferFunction::SRgb)},  // unspecified
    {8, int(QColorSpace::TransferFunction::Linear)},
    {13, int(QColorSpace::TransferFunction::SRgb)},
}};

template <std::size_t n>
int qt_value_of(const std::array<NclxSpace, n>& table, int code)
{
    for (const NclxSpace& entry : table) {
        if (entry.code == code)
            return entry.qt_value;
    }
    return -1;
}

// An ICC profile for a colour description other than sRGB, so that writers can embed it.
QByteArray profile_from_nclx(const heif_image_handle* handle)
{
    heif_color_profile_nclx* nclx = nullptr;
    if (heif_image_handle_get_nclx_color_profile(handle, &nclx).code != heif_error_Ok || nclx == nullptr)
        return {};
    const int primaries = qt_value_of(nclx_primaries, int(nclx->color_primaries));
    const int transfer = qt_value_of(nclx_transfers, int(nclx->transfer_characteristics));
    heif_nclx_color_profile_free(nclx);
    if (primaries < 0 || transfer < 0)
        return {};
    const QColorSpace space{QColorSpace::Primaries(primaries), QColorSpace::TransferFunction(transfer)};
    return space == QColorSpace(QColorSpace::SRgb) ? QByteArray() : space.iccProfile();
}

QByteArray profile_of(const heif_image_handle* handle)
{
    switch (heif_image_handle_get_color_profile_type(handle)) {
    case heif_color_profile_type_prof:
    case heif_color_profile_type_rICC: {
        QByteArray icc(qsizetype(heif_image_handle_get_raw_color_profile_size(handle)), '\0');
        if (heif_image_handle_get_raw_color_profile(handle, icc.data()).code != heif_error_Ok)
            return {};
        return icc;
    }
    case heif_color_profile_type_nclx:
        return profile_from_nclx(handle);
    default:
        return {};
    }
}

QByteArray metadata_block(const heif_image_handle* handle, heif_item_id id)
{
    QByteArray data(qsizetype(heif_image_handle_get_metadata_size(handle, id)), '\0');
    if (heif_image_handle_get_metadata(handle, id, data.data()).code != heif_error_Ok)
        return {};
    return data;
}

// A HEIF EXIF item starts with the offset of the TIFF header from the end of those four bytes.
QByteArray exif_from_item(const QByteArray& item)
{
    if (item.size() < 4)
        return {};
    const quint32 offset = qFromBigEndian<quint32>(item.constData());
    if (offset > quint32(item.size() - 4))
        return {};
    return exif_block_from(QByteArrayView(item).sliced(4 + qsizetype(offset)));
}

void collect_metadata(SourceMetadata& metadata, const heif_image_handle* handle)
{
    const int count = heif_image_handle_get_number_of_metadata_blocks(handle, nullptr);
    std::vector<heif_item_id> ids(std::size_t(std::max(count, 0)));
    heif_image_handle_get_list_of_metadata_block_IDs(handle, nullptr, ids.data(), int(ids.size()));
    for (const heif_item_id id : ids) {
        const QByteArrayView type(heif_image_handle_get_metadata_type(handle, id));
        const QByteArrayView content_type(heif_image_handle_get_metadata_content_type(handle, id));
        if (type == "Exif" && metadata.exif.isEmpty())
            metadata.exif = exif_from_item(metadata_block(handle, id));
        else if (type == "mime" && content_type == "application/rdf+xml" && metadata.xmp.isEmpty())
            metadata.xmp = metadata_block(handle, id);
    }
}

}  // namespace

bool is_heif_file(QByteArrayView bytes)
{
    if (bytes.size() < compatible_brands_at || bytes.sliced(ftyp_at, 4) != "ftyp")
        return false;
    if (is_picture_brand(bytes.sliced(major_brand_at, 4)))
        return true;
    const qsizetype box_end = std::min<qsizetype>(qFromBigEndian<quint32>(bytes.data()), bytes.size());
    for (qsizetype at = compatible_brands_at; at + 4 <= box_end; at += 4) {
        if (is_picture_brand(bytes.sliced(at, 4)))
            return true;
    }
    return false;
}

std::optional<DecodedPicture> decode_heif(const QByteArray& bytes)
{
    initialise_libheif();
    const Context context(heif_context_alloc());
    const Handle handle = context ? primary_picture(context.get(), bytes) : Handle();
    if (!handle)
        return std::nullopt;
    const QSize size(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get()));
    const int bytes_per_pixel = heif_image_handle_get_luma_bits_per_pixel(handle.get()) > 8 ? deep_bytes_per_pixel : 4;
    if (size.isEmpty() || !fits_decode_limit(size, bytes_per_pixel) || !composed_pictures_fit(bytes, bytes_per_pixel))
        return std::nullopt;
    DecodedPicture decoded;
    if (!set_pixels(decoded, handle.get()))
        return std::nullopt;
    attach_rgb_profile(decoded, profile_of(handle.get()));
    collect_metadata(decoded.extras.metadata, handle.get());
    return decoded;
}

bool heif_decodes_hevc()
{
    initialise_libheif();
    return heif_have_decoder_for_format(heif_compression_HEVC) != 0;
}

bool heif_decodes_av1()
{
    initialise_libheif();
    return heif_have_decoder_for_format(heif_compression_AV1) != 0;
}
