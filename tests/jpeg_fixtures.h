#pragma once
// JPEG fixtures made in the tests with libjpeg and by hand, not by the program's writer: EXIF
// blocks laid out as cameras write them, markers spliced in after SOI, and files in any chroma
// layout or in YCCK.

#include <QByteArray>
#include <QImage>
#include <QSysInfo>
#include <QtEndian>

#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace tiff {

enum Type : quint16 { ascii = 2, short_ = 3, long_ = 4, rational = 5, slong = 9 };

inline QByteArray number(bool big, quint32 value, int bytes)
{
    QByteArray out(bytes, '\0');
    for (int i = 0; i < bytes; ++i) {
        const int shift = 8 * (big ? bytes - 1 - i : i);
        out[i] = char((value >> shift) & 0xff);
    }
    return out;
}

// One entry of a directory; points_to names the directory (or, with tail, the data after the
// last one) whose offset is the entry's LONG value.
inline constexpr int tail = 99;
struct Entry {
    quint16 tag;
    quint16 type;
    quint32 count;
    QByteArray value;
    int points_to{-1};
};
struct Directory {
    std::vector<Entry> entries;
    int next{-1};  // the directory linked as the next IFD
};

// "Exif\0\0", the TIFF header and the directories one after the other, each followed by its
// values that do not fit in an entry; then the tail.
inline QByteArray block(bool big, const std::vector<Directory>& directories, const QByteArray& after = {})
{
    std::vector<quint32> starts;
    quint32 at = 8;
    for (const Directory& d : directories) {
        starts.push_back(at);
        at += quint32(2 + 12 * d.entries.size() + 4);
        for (const Entry& e : d.entries)
            at += e.value.size() > 4 ? quint32(e.value.size() + (e.value.size() & 1)) : 0;
    }
    const quint32 tail_at = at;
    QByteArray out = QByteArray(big ? "MM" : "II") + number(big, 42, 2) + number(big, 8, 4);
    for (std::size_t i = 0; i < directories.size(); ++i) {
        const Directory& d = directories[i];
        quint32 data_at = starts[i] + quint32(2 + 12 * d.entries.size() + 4);
        QByteArray data;
        out += number(big, quint32(d.entries.size()), 2);
        for (const Entry& e : d.entries) {
            const QByteArray value = e.points_to < 0 ? e.value
                                     : number(big, e.points_to == tail ? tail_at : starts[std::size_t(e.points_to)], 4);
            out += number(big, e.tag, 2) + number(big, e.type, 2) + number(big, e.count, 4);
            if (value.size() > 4) {
                out += number(big, data_at + quint32(data.size()), 4);
                data += value + QByteArray(value.size() & 1, '\0');
            } else {
                out += value + QByteArray(4 - value.size(), '\0');
            }
        }
        out += number(big, d.next >= 0 ? starts[std::size_t(d.next)] : 0, 4) + data;
    }
    return QByteArray("Exif\0\0", 6) + out + after;
}

}  // namespace tiff

// The thumbnail a camera stores; it shows the picture as it was, so it must not survive a save.
inline const QByteArray stale_thumbnail("\xFF\xD8 thumbnail of the unturned picture \xFF\xD9");

// The EXIF block of a camera photo: make, model and orientation (stored as `type`) in IFD0, the
// date taken and the pixel size in the Exif directory, a GPS position, and a thumbnail in IFD1.
inline QByteArray camera_exif(bool big, quint16 type, quint32 orientation, QSize size)
{
    using namespace tiff;
    const QByteArray value = type == short_ ? number(big, orientation, 2) : number(big, orientation, 4);
    const QByteArray degrees = number(big, 48, 4) + number(big, 1, 4) + number(big, 51, 4) + number(big, 1, 4)
                               + number(big, 30, 4) + number(big, 1, 4);
    const std::vector<Directory> directories{
        {{{0x010f, ascii, 8, QByteArray("TestCam", 8)},
          {0x0110, ascii, 9, QByteArray("Model 77", 9)},
          {0x0112, type, 1, value},
          {0x8769, long_, 1, {}, 1},
          {0x8825, long_, 1, {}, 2}},
         3},
        {{{0x9003, ascii, 20, QByteArray("2024:05:06 07:08:09", 20)},
          {0xA002, long_, 1, number(big, quint32(size.width()), 4)},
          {0xA003, long_, 1, number(big, quint32(size.height()), 4)}}},
        {{{0x0001, ascii, 2, QByteArray("N", 2)}, {0x0002, rational, 3, degrees}}},
        {{{0x0201, long_, 1, {}, tail}, {0x0202, long_, 1, number(big, quint32(stale_thumbnail.size()), 4)}}},
    };
    return block(big, directories, stale_thumbnail);
}

// The same block with the thumbnail's directory and data before the Exif and GPS directories, as
// some cameras lay it out, so that cutting the block at the thumbnail would cut them off too.
inline QByteArray camera_exif_thumbnail_first(bool big, QSize size)
{
    using namespace tiff;
    const QByteArray placeholder = number(big, 0, 4);
    const std::vector<Directory> directories{
        {{{0x010f, ascii, 8, QByteArray("TestCam", 8)},
          {0x0112, short_, 1, number(big, 6, 2)},
          {0x8769, long_, 1, {}, 2},
          {0x8825, long_, 1, {}, 3}},
         1},
        {{{0x0201, long_, 1, placeholder},
          {0x0202, long_, 1, number(big, quint32(stale_thumbnail.size()), 4)},
          {0xc6f3, 7, quint32(stale_thumbnail.size()), stale_thumbnail}}},  // a private tag holds the data
        {{{0x9003, ascii, 20, QByteArray("2024:05:06 07:08:09", 20)},
          {0xA002, long_, 1, number(big, quint32(size.width()), 4)},
          {0xA003, long_, 1, number(big, quint32(size.height()), 4)}}},
        {{{0x0001, ascii, 2, QByteArray("N", 2)}}},
    };
    QByteArray exif = block(big, directories);
    // Point the thumbnail's offset (the first value of IFD1, a LONG kept in its entry) at the data.
    const QByteArray entry = number(big, 0x0201, 2) + number(big, long_, 2) + number(big, 1, 4) + placeholder;
    const qsizetype data_at = exif.indexOf(stale_thumbnail) - 6;
    exif.replace(exif.indexOf(entry) + 8, 4, number(big, quint32(data_at), 4));
    return exif;
}

// Four quadrants of four colours, wider than high, so that every turn and mirror differs.
inline QImage quadrants()
{
    QImage picture(48, 32, QImage::Format_RGB32);
    const QRgb colours[] = {qRgb(220, 30, 30), qRgb(30, 200, 40), qRgb(40, 40, 220), qRgb(230, 220, 40)};
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x)
            picture.setPixel(x, y, colours[(y / 16) * 2 + x / 24]);
    return picture;
}

// A marker segment: FF, the code, the length (payload + 2, big-endian) and the payload.
inline QByteArray jpeg_marker(int code, const QByteArray& payload)
{
    return QByteArray(1, '\xff') + char(code) + tiff::number(true, quint32(payload.size() + 2), 2) + payload;
}

// The file with the segments put right after its SOI.
inline QByteArray with_segments(QByteArray jpeg, const QByteArray& segments)
{
    jpeg.insert(2, segments);
    return jpeg;
}

inline QByteArray icc_segment(const QByteArray& profile)
{
    return jpeg_marker(JPEG_APP0 + 2, QByteArray("ICC_PROFILE\0\x01\x01", 14) + profile);
}

struct LibjpegWriter {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    unsigned char* buffer{nullptr};
    unsigned long size{0};

    LibjpegWriter()
    {
        info.err = jpeg_std_error(&errors);
        jpeg_create_compress(&info);
        jpeg_mem_dest(&info, &buffer, &size);
    }
    ~LibjpegWriter()
    {
        jpeg_destroy_compress(&info);
        std::free(buffer);
    }
    QByteArray finish()
    {
        jpeg_finish_compress(&info);
        return QByteArray(reinterpret_cast<const char*>(buffer), qsizetype(size));
    }
};

// An RGB picture as a JPEG with the luma plane sampled h x v against chroma planes of 1 x 1.
inline QByteArray libjpeg_with_layout(const QImage& picture, int quality, int h, int v)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    LibjpegWriter w;
    w.info.image_width = JDIMENSION(rgb.width());
    w.info.image_height = JDIMENSION(rgb.height());
    w.info.input_components = 3;
    w.info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&w.info);
    jpeg_set_quality(&w.info, quality, TRUE);
    w.info.comp_info[0].h_samp_factor = h;
    w.info.comp_info[0].v_samp_factor = v;
    jpeg_start_compress(&w.info, TRUE);
    for (int y = 0; y < rgb.height(); ++y) {
        auto* row = const_cast<JSAMPLE*>(rgb.constScanLine(y));
        jpeg_write_scanlines(&w.info, &row, 1);
    }
    return w.finish();
}

// CMYK samples (4 bytes a pixel, 255 - ink as Adobe stores them) as a YCCK JPEG with the profile.
inline QByteArray libjpeg_ycck(const QByteArray& cmyk, QSize size, const QByteArray& icc)
{
    LibjpegWriter w;
    w.info.image_width = JDIMENSION(size.width());
    w.info.image_height = JDIMENSION(size.height());
    w.info.input_components = 4;
    w.info.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&w.info);
    jpeg_set_colorspace(&w.info, JCS_YCCK);
    jpeg_set_quality(&w.info, 95, TRUE);
    jpeg_start_compress(&w.info, TRUE);
    jpeg_write_icc_profile(&w.info, reinterpret_cast<const JOCTET*>(icc.constData()), unsigned(icc.size()));
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<JSAMPLE*>(const_cast<char*>(cmyk.constData())) + qsizetype(y) * size.width() * 4;
        jpeg_write_scanlines(&w.info, &row, 1);
    }
    return w.finish();
}

// The sampling factors (h, v) of each component, from the file's frame header.
inline std::vector<std::pair<int, int>> sampling_of(const QByteArray& jpeg)
{
    qsizetype at = 2;
    while (at + 4 <= jpeg.size() && uchar(jpeg[at]) == 0xff) {
        const uchar code = uchar(jpeg[at + 1]);
        const int length = (uchar(jpeg[at + 2]) << 8) | uchar(jpeg[at + 3]);
        if (code == 0xc0 || code == 0xc1 || code == 0xc2) {
            std::vector<std::pair<int, int>> factors;
            const int components = uchar(jpeg[at + 9]);
            for (int c = 0; c < components; ++c) {
                const uchar f = uchar(jpeg[at + 11 + 3 * c]);
                factors.emplace_back(f >> 4, f & 15);
            }
            return factors;
        }
        at += 2 + length;
    }
    return {};
}
