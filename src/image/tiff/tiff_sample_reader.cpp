#include "image/tiff/tiff_sample_reader.h"

#include "image/core/reader_common.h"
#include "image/pixels/cmyk_colour.h"
#include "image/tiff/tiff_rows.h"
#include "image/tiff/tiff_samples.h"

#include <QColorSpace>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace {

// How the samples of a pixel, each scaled to 16 bits, make its colour.
struct PixelModel {
    int colours{1};  // 1 grey, 3 RGB, 4 CMYK inks
    bool alpha{false};  // the sample after the colours is alpha
    bool associated{false};  // the colours are multiplied by it
    bool min_is_white{false};
    int stride{1};  // samples a pixel in the row of 16-bit samples
    bool deep{false};  // grey or RGB of more than 8 bits, kept at 16 bits too
};

int colours_of(const TiffLayout& layout)
{
    struct ColoursOf {
        uint16_t photometric;
        int colours;
    };
    static constexpr std::array<ColoursOf, 4> table{{
        {PHOTOMETRIC_MINISBLACK, 1},
        {PHOTOMETRIC_MINISWHITE, 1},
        {PHOTOMETRIC_RGB, 3},
        {PHOTOMETRIC_SEPARATED, 4},
    }};
    const auto found = std::find_if(table.begin(), table.end(),
                                    [&](const ColoursOf& row) { return row.photometric == layout.photometric; });
    if (found == table.end() || (layout.photometric == PHOTOMETRIC_SEPARATED && !is_cmyk(layout)))
        return 0;
    return found->colours;
}

PixelModel model_of(const TiffLayout& layout)
{
    PixelModel model;
    model.colours = colours_of(layout);
    // Only a sample the file calls alpha is taken as alpha; other extra samples are left.
    model.alpha = layout.samples > model.colours
               && (layout.alpha == EXTRASAMPLE_ASSOCALPHA || layout.alpha == EXTRASAMPLE_UNASSALPHA);
    model.associated = model.alpha && layout.alpha == EXTRASAMPLE_ASSOCALPHA;
    model.min_is_white = layout.photometric == PHOTOMETRIC_MINISWHITE;
    model.stride = layout.planar == PLANARCONFIG_SEPARATE ? model.colours + int(model.alpha) : layout.samples;
    model.deep = layout.bits > 8 && model.colours != 4;
    return model;
}

// Divides the colours of a pixel by its alpha; a colour over its alpha is taken as full.
void unpremultiply(uint16_t* pixel, int colours)
{
    const uint32_t alpha = pixel[colours];
    for (int c = 0; c < colours; ++c)
        pixel[c] = alpha == 0 ? 0 : uint16_t(std::min<uint32_t>(65535, (pixel[c] * 65535u + alpha / 2) / alpha));
}

// Brings a row to plain colours with unassociated alpha.
void normalise(const PixelModel& model, uint16_t* samples, int width)
{
    if (!model.min_is_white && !model.associated)
        return;
    for (int x = 0; x < width; ++x, samples += model.stride) {
        if (model.min_is_white)
            samples[0] = uint16_t(65535 - samples[0]);
        if (model.associated)
            unpremultiply(samples, model.colours);
    }
}

uint8_t to_8_bits(uint16_t value)
{
    return uint8_t((value * 255u + 32767) / 65535);
}

void put_grey16(const PixelModel& model, const uint16_t* samples, int width, uchar* line)
{
    auto* out = reinterpret_cast<uint16_t*>(line);
    for (int x = 0; x < width; ++x, samples += model.stride)
        out[x] = samples[0];
}

// These are made for each kind of pixel, since every pixel goes through one.
template <int Colours, bool Alpha>
void put_rgba64(const PixelModel& model, const uint16_t* samples, int width, uchar* line)
{
    constexpr int green = Colours == 3 ? 1 : 0;
    auto* out = reinterpret_cast<QRgba64*>(line);
    for (int x = 0; x < width; ++x, samples += model.stride)
        out[x] = QRgba64::fromRgba64(samples[0], samples[green], samples[2 * green], Alpha ? samples[Colours] : 65535);
}

template <int Colours, bool Alpha>
void put_rgb32(const PixelModel& model, const uint16_t* samples, int width, uchar* line)
{
    constexpr int green = Colours == 3 ? 1 : 0;
    auto* out = reinterpret_cast<QRgb*>(line);
    for (int x = 0; x < width; ++x, samples += model.stride)
        out[x] = qRgba(to_8_bits(samples[0]), to_8_bits(samples[green]), to_8_bits(samples[2 * green]),
                       Alpha ? to_8_bits(samples[Colours]) : 255);
}

using PutRow = void (*)(const PixelModel&, const uint16_t* samples, int width, uchar* line);

// The picture a page fills and how a row goes into it: 16-bit when deep, with alpha or without.
// CMYK rows go through the colour conversion instead.
struct PictureFormat {
    bool deep;
    int colours;
    bool alpha;
    QImage::Format format;
    PutRow put;
};
constexpr std::array<PictureFormat, 10> picture_formats{{
    {false, 1, false, QImage::Format_RGB32, put_rgb32<1, false>},
    {false, 1, true, QImage::Format_ARGB32, put_rgb32<1, true>},
    {false, 3, false, QImage::Format_RGB32, put_rgb32<3, false>},
    {false, 3, true, QImage::Format_ARGB32, put_rgb32<3, true>},
    {false, 4, false, QImage::Format_RGB32, nullptr},
    {false, 4, true, QImage::Format_ARGB32, nullptr},
    {true, 1, false, QImage::Format_Grayscale16, put_grey16},
    {true, 1, true, QImage::Format_RGBA64, put_rgba64<1, true>},
    {true, 3, false, QImage::Format_RGBX64, put_rgba64<3, false>},
    {true, 3, true, QImage::Format_RGBA64, put_rgba64<3, true>},
}};

PictureFormat picture_format(const PixelModel& model)
{
    const auto found = std::find_if(picture_formats.begin(), picture_formats.end(), [&](const PictureFormat& f) {
        return f.deep == model.deep && f.colours == model.colours && f.alpha == model.alpha;
    });
    // A page of other colours is not read: its picture stays null.
    return found != picture_formats.end() ? *found : PictureFormat{false, 0, false, QImage::Format_Invalid, nullptr};
}

// The picture a page's rows of 16-bit samples go into, one row at a time.
class PictureRows {
public:
    PictureRows(const PixelModel& model, QSize size, const QByteArray& icc)
        : model_(model), format_(picture_format(model))
    {
        if (format_.format == QImage::Format_Invalid || !fits_decode_limit(size, model.deep ? 8 : 4))
            return;
        picture_ = QImage(size, format_.format);
        if (model.colours == 4 && !picture_.isNull()) {
            cmyk_ = std::make_unique<CmykToSrgb>(icc, false);
            inks_.resize(std::size_t(size.width()) * 4);
        }
    }

    bool ready() const { return !picture_.isNull(); }

    // samples: a row of them, brought to plain colours here.
    void take(int y, uint16_t* samples)
    {
        normalise(model_, samples, picture_.width());
        if (cmyk_)
            take_cmyk(samples, reinterpret_cast<QRgb*>(picture_.scanLine(y)));
        else
            format_.put(model_, samples, picture_.width(), picture_.scanLine(y));
    }

    bool hand_over(DecodedPicture& decoded)
    {
        if (model_.deep)
            return set_deep_picture(decoded, std::move(picture_));
        if (!set_picture(decoded, std::move(picture_)))
            return false;
        if (cmyk_)
            decoded.picture.setColorSpace(QColorSpace(QColorSpace::SRgb));
        return true;
    }

private:
    void take_cmyk(const uint16_t* samples, QRgb* line)
    {
        const int width = picture_.width();
        for (int x = 0; x < width; ++x) {
            for (int ink = 0; ink < 4; ++ink)
                inks_[std::size_t(x) * 4 + std::size_t(ink)] = to_8_bits(samples[x * model_.stride + ink]);
        }
        cmyk_->convert(inks_.data(), line, width);
        for (int x = 0; model_.alpha && x < width; ++x)
            line[x] = (line[x] & 0x00ffffffu) | QRgb(to_8_bits(samples[x * model_.stride + 4])) << 24;
    }

    PixelModel model_;
    PictureFormat format_;
    QImage picture_;
    std::unique_ptr<CmykToSrgb> cmyk_;  // for CMYK inks, through the file's profile
    std::vector<unsigned char> inks_;  // a row of them at 8 bits
};

}  // namespace

bool is_sample_page(const TiffLayout& layout)
{
    const int colours = colours_of(layout);
    return colours > 0 && layout.samples >= colours
        && (layout.planar == PLANARCONFIG_CONTIG || layout.planar == PLANARCONFIG_SEPARATE)
        && SampleUnpacker::for_kind(layout.bits, layout.sample_format).has_value();
}

bool read_sample_page(TIFF* tiff, const TiffLayout& layout, const QByteArray& icc, DecodedPicture& decoded)
{
    const std::optional<SampleUnpacker> unpacker = SampleUnpacker::for_kind(layout.bits, layout.sample_format);
    const PixelModel model = model_of(layout);
    const bool planar = layout.planar == PLANARCONFIG_SEPARATE;
    // Interleaved, a row holds every sample a pixel has, however many that is.
    const qint64 row_samples = qint64(layout.width) * model.stride;
    if (!unpacker || !is_sample_page(layout) || row_samples > decoded_picture_limit / 2)
        return false;
    PictureRows rows(model, QSize(layout.width, layout.height), icc);
    if (!rows.ready())
        return false;
    std::vector<uint16_t> samples(static_cast<std::size_t>(row_samples));
    const StoredRows stored{layout.width, layout.height, planar ? layout.bits : layout.bits * layout.samples,
                            planar ? model.stride : 1};
    const bool read = read_stored_rows(tiff, stored, [&](int y, std::span<const unsigned char* const> planes) {
        for (std::size_t plane = 0; plane < planes.size(); ++plane)
            unpacker->unpack(planes[plane], planar ? layout.width : int(row_samples), samples.data() + plane,
                             planar ? model.stride : 1);
        rows.take(y, samples.data());
    });
    return read && rows.hand_over(decoded);
}
