#include "image/png/png_writer.h"

#include "image/metadata/output_metadata.h"

#include <png.h>

#include <QSysInfo>

#include <algorithm>
#include <array>
#include <unordered_map>
#include <vector>

namespace {

constexpr std::size_t palette_size = 256;
// Short texts are stored as they are; longer ones compressed, as they usually shrink.
constexpr qsizetype longest_plain_text = 40;
constexpr qsizetype longest_keyword = 79;

// How each picture format's rows go to libpng: the PNG colour type and depth, whether a fourth
// channel of padding is dropped, and whether a pixel is a 32-bit 0xAARRGGBB word.
struct PixelLayout {
    QImage::Format format;
    int colour_type;
    int bit_depth;
    bool drops_padding;
    bool argb_words;
};
constexpr std::array<PixelLayout, 6> layouts{{
    {QImage::Format_RGB32, PNG_COLOR_TYPE_RGB, 8, true, true},
    {QImage::Format_ARGB32, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, true},
    {QImage::Format_RGBX64, PNG_COLOR_TYPE_RGB, 16, true, false},
    {QImage::Format_RGBA64, PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false},
    {QImage::Format_Grayscale16, PNG_COLOR_TYPE_GRAY, 16, false, false},
    {QImage::Format_Indexed8, PNG_COLOR_TYPE_PALETTE, 8, false, false},
}};

const PixelLayout* layout_of(QImage::Format format)
{
    for (const PixelLayout& layout : layouts) {
        if (layout.format == format)
            return &layout;
    }
    return nullptr;
}

[[noreturn]] void on_error(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

bool append_bytes(QByteArray& output, png_const_bytep data, std::size_t length) noexcept
{
    try {
        output.append(reinterpret_cast<const char*>(data), static_cast<qsizetype>(length));
    } catch (...) {
        return false;
    }
    return true;
}

// An exception must not cross libpng's C frames, and libpng's error, a jump back to the writer,
// must not leave a C++ handler: the failure is noted in the handler and raised after it.
void append_output(png_structp png, png_bytep data, std::size_t length)
{
    if (!append_bytes(*static_cast<QByteArray*>(png_get_io_ptr(png)), data, length))
        png_error(png, "out of memory");
}

void flush_output(png_structp) {}

// The writer and its info structure, freed together.
struct PngWriter {
    png_structp png{png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning)};
    png_infop info{png != nullptr ? png_create_info_struct(png) : nullptr};
    ~PngWriter() { png_destroy_write_struct(&png, &info); }
};

// A text chunk's strings, kept alive for libpng while it writes.
struct TextChunk {
    QByteArray key;
    QByteArray text;
    int compression;
};

// Latin-1 text without control characters goes in tEXt or zTXt; any other in iTXt, as UTF-8.
TextChunk text_chunk(const QString& key, const QString& value)
{
    const bool latin1 = std::all_of(value.begin(), value.end(), [](QChar c) {
        return c.unicode() < 0x100 && (c.unicode() >= 0x20 || c == u'\n') && (c.unicode() < 0x7f || c.unicode() >= 0xa0);
    });
    const bool plain = value.size() < longest_plain_text;
    if (latin1)
        return {key.left(longest_keyword).toLatin1(), value.toLatin1(),
                plain ? PNG_TEXT_COMPRESSION_NONE : PNG_TEXT_COMPRESSION_zTXt};
    return {key.left(longest_keyword).toLatin1(), value.toUtf8(),
            plain ? PNG_ITXT_COMPRESSION_NONE : PNG_ITXT_COMPRESSION_zTXt};
}

std::vector<TextChunk> text_chunks(const PngMetadata& metadata)
{
    std::vector<TextChunk> chunks;
    for (const auto& [key, value] : metadata.texts) {
        const bool holds_xmp = key == QLatin1String(png_xmp_keyword)
                            || (key == QLatin1String(png_raw_xmp_keyword) && !metadata.xmp.isEmpty());
        if (!key.isEmpty() && !value.isEmpty() && !holds_xmp)
            chunks.push_back(text_chunk(key, value));
    }
    // XMP readers look for the packet uncompressed, without a language tag.
    if (!metadata.xmp.isEmpty())
        chunks.push_back({png_xmp_keyword, metadata.xmp, PNG_ITXT_COMPRESSION_NONE});
    return chunks;
}

std::vector<png_text> png_texts(std::vector<TextChunk>& chunks)
{
    std::vector<png_text> texts(chunks.size());
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        png_text& text = texts[i];
        text.compression = chunks[i].compression;
        text.key = chunks[i].key.data();
        text.text = chunks[i].text.data();
        const bool international = text.compression == PNG_ITXT_COMPRESSION_NONE
                                || text.compression == PNG_ITXT_COMPRESSION_zTXt;
        (international ? text.itxt_length : text.text_length) = std::size_t(chunks[i].text.size());
    }
    return texts;
}

// A profile goes in only where its colour space is the pixels': libpng refuses the others.
bool profile_fits(const QByteArray& icc, const PixelLayout& layout)
{
    const QByteArray space = icc_colour_space(icc);
    return layout.colour_type == PNG_COLOR_TYPE_GRAY ? space == "GRAY" : space == "RGB ";
}

// Everything libpng is given, prepared before the write so that a jump out of it leaves nothing
// behind.
struct PngJob {
    const QImage& picture;
    const PixelLayout& layout;
    const PngMetadata& metadata;
    std::vector<png_bytep> rows;
    std::vector<png_color> palette;
    std::vector<png_byte> alphas;  // of the palette's entries, up to the last one not opaque
    std::vector<png_text> texts;
};

void set_palette(png_structp png, png_infop info, PngJob& job)
{
    for (const QRgb colour : job.picture.colorTable()) {
        job.palette.push_back({png_byte(qRed(colour)), png_byte(qGreen(colour)), png_byte(qBlue(colour))});
        job.alphas.push_back(png_byte(qAlpha(colour)));
    }
    while (!job.alphas.empty() && job.alphas.back() == 255)
        job.alphas.pop_back();
    png_set_PLTE(png, info, job.palette.data(), int(job.palette.size()));
    if (!job.alphas.empty())
        png_set_tRNS(png, info, job.alphas.data(), int(job.alphas.size()), nullptr);
}

void set_colour_chunks(png_structp png, png_infop info, const PngColourChunks& chunks)
{
    if (chunks.srgb_intent)
        png_set_sRGB(png, info, *chunks.srgb_intent);
    if (chunks.gamma)
        png_set_gAMA_fixed(png, info, png_fixed_point(*chunks.gamma));
    if (chunks.chromaticities) {
        const auto& c = *chunks.chromaticities;
        png_set_cHRM_fixed(png, info, png_fixed_point(c[0]), png_fixed_point(c[1]), png_fixed_point(c[2]),
                           png_fixed_point(c[3]), png_fixed_point(c[4]), png_fixed_point(c[5]), png_fixed_point(c[6]),
                           png_fixed_point(c[7]));
    }
}

void set_metadata(png_structp png, png_infop info, PngJob& job)
{
    const PngMetadata& metadata = job.metadata;
    if (metadata.colour)
        set_colour_chunks(png, info, *metadata.colour);
    if (!metadata.icc.isEmpty() && profile_fits(metadata.icc, job.layout)) {
        png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE,
                     reinterpret_cast<png_const_bytep>(metadata.icc.constData()), png_uint_32(metadata.icc.size()));
    }
    if (!metadata.exif.isEmpty()) {
        png_set_eXIf_1(png, info, png_uint_32(metadata.exif.size()),
                       reinterpret_cast<png_bytep>(const_cast<char*>(metadata.exif.constData())));
    }
    if (!job.texts.empty())
        png_set_text(png, info, job.texts.data(), int(job.texts.size()));
    const QImage& picture = job.picture;
    if (picture.dotsPerMeterX() > 0 && picture.dotsPerMeterY() > 0)
        png_set_pHYs(png, info, png_uint_32(picture.dotsPerMeterX()), png_uint_32(picture.dotsPerMeterY()),
                     PNG_RESOLUTION_METER);
}

// Qt keeps pixels in the machine's byte order; PNG stores them big-endian, red first.
void set_transforms(png_structp png, const PixelLayout& layout)
{
    const bool little_endian = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
    if (layout.argb_words) {
        // A word lies in memory as B, G, R, A on a little-endian machine, as A, R, G, B otherwise.
        if (little_endian)
            png_set_bgr(png);
        else
            png_set_swap_alpha(png);
    }
    if (layout.drops_padding)
        png_set_filler(png, 0, layout.argb_words && !little_endian ? PNG_FILLER_BEFORE : PNG_FILLER_AFTER);
    if (layout.bit_depth == 16 && little_endian)
        png_set_swap(png);
}

// Owns nothing, so libpng's jump back out of it is safe.
bool write_png(png_structp png, png_infop info, PngJob& job, QByteArray& output)
{
    if (setjmp(png_jmpbuf(png)) != 0)
        return false;
    png_set_benign_errors(png, 1);  // a doubtful profile is left out, not the whole file
    png_set_write_fn(png, &output, append_output, flush_output);
    png_set_IHDR(png, info, png_uint_32(job.picture.width()), png_uint_32(job.picture.height()),
                 job.layout.bit_depth, job.layout.colour_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    if (job.layout.colour_type == PNG_COLOR_TYPE_PALETTE)
        set_palette(png, info, job);
    set_metadata(png, info, job);
    png_write_info(png, info);
    set_transforms(png, job.layout);
    png_write_image(png, job.rows.data());
    // Without the info structure: every chunk it holds is written already, eXIf included.
    png_write_end(png, nullptr);
    return true;
}

QByteArray encode_with_libpng(const QImage& picture, const PngMetadata& metadata)
{
    const PixelLayout* layout = layout_of(picture.format());
    PngWriter writer;
    if (layout == nullptr || picture.isNull() || writer.info == nullptr)
        return {};
    std::vector<TextChunk> chunks = text_chunks(metadata);
    PngJob job{picture, *layout, metadata, {}, {}, {}, png_texts(chunks)};
    for (int y = 0; y < picture.height(); ++y)
        job.rows.push_back(const_cast<png_bytep>(picture.constScanLine(y)));  // libpng only reads them
    QByteArray output;
    if (!write_png(writer.png, writer.info, job, output))
        return {};
    return output;
}

}  // namespace

std::optional<QImage> as_palette(const QImage& picture)
{
    // In Format_RGB32 the alpha byte is 0xff by Qt's convention; forcing it keeps that true here.
    // Every fully transparent pixel is one colour: what lies under alpha 0 is never seen.
    const QRgb opaque = picture.hasAlphaChannel() ? 0 : 0xff000000u;
    std::unordered_map<QRgb, uchar> index_of;
    QList<QRgb> colours;
    QImage indexed(picture.size(), QImage::Format_Indexed8);
    if (indexed.isNull())
        return std::nullopt;
    for (int y = 0; y < picture.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        uchar* target = indexed.scanLine(y);
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb colour = qAlpha(row[x] | opaque) == 0 ? 0 : (row[x] | opaque);
            auto [found, added] = index_of.try_emplace(colour, static_cast<uchar>(colours.size()));
            if (added) {
                if (colours.size() == palette_size)
                    return std::nullopt;
                colours.append(colour);
            }
            target[x] = found->second;
        }
    }
    indexed.setColorTable(colours);
    indexed.setDotsPerMeterX(picture.dotsPerMeterX());
    indexed.setDotsPerMeterY(picture.dotsPerMeterY());
    return indexed;
}

QByteArray encode_png_file(const QImage& picture, const PngMetadata& metadata)
{
    QByteArray truecolour = encode_with_libpng(picture, metadata);
    if (is_deep_picture(picture))
        return truecolour;
    const std::optional<QImage> indexed = as_palette(picture);
    if (!indexed)
        return truecolour;
    QByteArray palette = encode_with_libpng(*indexed, metadata);
    return !palette.isEmpty() && palette.size() < truecolour.size() ? palette : truecolour;
}
