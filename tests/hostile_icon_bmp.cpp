/*
 * Builds the ICO and 16-bit BMP faults from small valid pictures: the helpers make a sound file,
 * then copies of it are patched in place or cut short. with_le32_at writes one little-endian word
 * into a copy at a byte offset. icon_sharing_data rewrites an icon's directory so that many
 * records point at one block of data. icon_and_bmp16_faults joins the two lists.
 */
#include "hostile_corpus.h"

#include "icon_and_bmp_bytes.h"
#include "picture_fixtures.h"

namespace {

constexpr int huge_side = 100000;

QByteArray with_le32_at(QByteArray bytes, qsizetype at, quint32 value)
{
    qToLittleEndian<quint32>(value, bytes.data() + at);
    return bytes;
}

// count directory records, all pointing at the data of one entry.
QByteArray icon_sharing_data(const IconData& entry, int count)
{
    QByteArray bytes = icon_file({entry});
    // The data starts right after the 6-byte header and the count 16-byte records; for 65535
    // records that is 6 + 16 × 65535 = 1048566.
    const quint32 offset = 6 + 16 * quint32(count);
    bytes = bytes.left(6) + bytes.mid(6, 16).repeated(count) + entry.data;
    qToLittleEndian<quint16>(quint16(count), bytes.data() + 4);
    for (int i = 0; i < count; ++i)
        qToLittleEndian<quint32>(offset, bytes.data() + 6 + 16 * i + 12);
    return bytes;
}

QList<CorpusFile> icon_faults()
{
    const IconData dib = dib_entry(photo_like(32, 32, true), 32);
    const IconData png = png_entry(photo_like(256, 256, true));
    IconData lying = dib_entry(photo_like(48, 48), 24);
    // The directory claims 16 x 16 while the entry's own header says 48 x 48.
    lying.size = QSize(16, 16);
    IconData broken_png = png;
    broken_png.data = png.data.left(png.data.size() * 3 / 4);  // cut in the pixel data
    IconData huge_png = png;
    // In a PNG, IHDR's width and height sit at bytes 16 and 20, after the signature and the
    // chunk's length and type.
    qToBigEndian<quint32>(huge_side, huge_png.data.data() + 16);
    qToBigEndian<quint32>(huge_side, huge_png.data.data() + 20);
    const IconData paletted = dib_entry(photo_like(8, 8), 8);
    // The icon header, one directory record, then biClrUsed at byte 32 of the DIB header.
    constexpr int colours_used_at = 6 + 16 + 32;
    return {
        {"ico_directory_lies_about_size.ico", icon_file({lying})},
        {"ico_entries_share_data.ico", icon_file({dib, dib}).left(6 + 32) + dib.data},
        {"ico_65535_entries_share_one_png.ico", icon_sharing_data(png, 65535)},
        {"ico_65535_entries_share_one_broken_png.ico", icon_sharing_data(broken_png, 65535)},
        {"ico_png_entry_claims_100000x100000.ico", icon_file({huge_png})},
        {"ico_palette_count_huge.ico", with_le32_at(icon_file({paletted}), colours_used_at, 0xffffffffu)},
    };
}

QList<CorpusFile> bmp16_faults()
{
    constexpr int w = 35;
    constexpr int h = 39;
    QList<quint16> pixels;
    for (int i = 0; i < w * h; ++i)
        pixels.append(quint16(i * 97));
    const QByteArray bmp = bmp16(w, h, pixels, {0xf800, 0x07e0, 0x001f});
    constexpr int width_at = 18;
    constexpr int height_at = 22;
    // The red mask, the first of the three, after the 14-byte file header and the 40-byte info
    // header.
    constexpr int masks_at = 54;
    // A negative height marks rows stored top-down. 0xfc00 overlaps the green mask 0x07e0, and
    // 0xd800 leaves bit 13 clear between set bits.
    return {
        {"bmp16_top_down.bmp", with_le32_at(bmp, height_at, quint32(-h))},
        {"bmp16_claims_100000x100000.bmp", with_le32_at(with_le32_at(bmp, width_at, huge_side), height_at, huge_side)},
        {"bmp16_truncated_in_pixels.bmp", bmp.left(bmp.size() / 2)},
        {"bmp16_pixels_offset_past_end.bmp", with_le32_at(bmp, 10, 0x7ffffff0u)},
        {"bmp16_masks_overlap.bmp", with_le32_at(bmp, masks_at, 0xfc00)},
        {"bmp16_mask_with_gap.bmp", with_le32_at(bmp, masks_at, 0xd800)},
    };
}

}  // namespace

QList<CorpusFile> icon_and_bmp16_faults()
{
    return icon_faults() + bmp16_faults();
}
