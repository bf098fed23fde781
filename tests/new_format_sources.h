#pragma once
// The HEIC, AVIF, WebP and TIFF sources that both the readers' test and the table of what "另存为"
// keeps load, each made by its format's own encoder into a path (false with the reason in error),
// and the pictures they show upright. The cameras' sources carry camera_exif's EXIF block, the
// XMP packet and the A98 profile of Ghostscript's (the set-up installs libgs-common).

#include "jpeg_fixtures.h"
#include "new_format_fixtures.h"
#include "picture_fixtures.h"

#include <QColorSpace>
#include <QDir>

inline const QSize marked_size(47, 33);
inline const QString a98_profile_path = QStringLiteral("/usr/share/color/icc/ghostscript/a98.icc");
inline const QString cmyk_profile_path = QStringLiteral("/usr/share/color/icc/ghostscript/default_cmyk.icc");

using SourceMaker = bool (*)(const QDir& dir, const QString& path, QString* error);

inline QImage upright_marks()
{
    return marked_picture(marked_size);
}

// With a transparent band along the bottom.
inline QImage translucent_marks()
{
    return marked_picture(marked_size, true);
}

inline QImage deep_marks()
{
    return marked_picture(marked_size).convertToFormat(QImage::Format_RGBX64);
}

inline QImage deep_translucent_marks()
{
    return marked_picture(marked_size, true).convertToFormat(QImage::Format_RGBA64);
}

inline QImage deep_grey_gradient()
{
    return deep_gradient(marked_size, false, true);
}

inline QString png_of(const QDir& dir, const QString& name, const QImage& picture)
{
    return write_picture(dir, name, picture, "png");
}

// A camera's EXIF block (orientation and the stored size as given, a GPS position, a thumbnail)
// as TIFF data, in a file for the encoders that take it so.
inline QString camera_exif_file(const QDir& dir, int orientation, QSize stored)
{
    return write_bytes(dir, "exif.bin", camera_exif(false, exif_tiff::short_, quint32(orientation), stored).mid(6));
}

inline QString xmp_file(const QDir& dir, int orientation)
{
    return write_bytes(dir, "xmp.xml", xmp_packet(orientation));
}

// heif-enc carries a JPEG's EXIF, XMP and profile over, and leaves the pixels as stored without
// an irot: the EXIF orientation 6 is one that a HEIF reader must not apply.
inline bool heic_camera(const QDir& dir, const QString& path, QString* error)
{
    const QByteArray segments = jpeg_marker(JPEG_APP0 + 1, camera_exif(false, exif_tiff::short_, 6, marked_size))
                              + jpeg_marker(JPEG_APP0 + 1, QByteArray("http://ns.adobe.com/xap/1.0/\0", 29) + xmp_packet(6))
                              + icc_segment(read_bytes(a98_profile_path));
    const QByteArray jpeg = with_segments(libjpeg_with_layout(upright_marks(), 95, 2, 2), segments);
    return run_encoder("heif-enc", {"-q", "90", write_bytes(dir, "heic_camera.jpg", jpeg), "-o", path}, error);
}

inline bool heic_plain(const QDir& dir, const QString& path, QString* error)
{
    return run_encoder("heif-enc", {"-q", "90", png_of(dir, "plain.png", upright_marks()), "-o", path}, error);
}

inline bool heic_display_p3(const QDir& dir, const QString& path, QString* error)
{
    QImage wide = upright_marks();
    wide.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    return run_encoder("heif-enc", {"-q", "90", png_of(dir, "p3.png", wide), "-o", path}, error);
}

inline bool heic_alpha_10_bit(const QDir& dir, const QString& path, QString* error)
{
    const QString png = png_of(dir, "alpha16.png", deep_translucent_marks());
    return run_encoder("heif-enc", {"-b", "10", "-q", "90", png, "-o", path}, error);
}

// irot 1 turns the stored picture a quarter anticlockwise to show it; the EXIF and XMP say the
// same (orientation 8), as phones write them, and must not turn it again.
inline bool avif_irot_camera(const QDir& dir, const QString& path, QString* error)
{
    const QImage stored = stored_for_orientation(upright_marks(), 8);
    return run_encoder("avifenc", {"-s", "8", "--irot", "1", "--exif", camera_exif_file(dir, 8, stored.size()), "--xmp",
                                   xmp_file(dir, 8), "--icc", a98_profile_path, png_of(dir, "irot.png", stored), path},
                       error);
}

inline bool avif_deep_12_bit(const QDir& dir, const QString& path, QString* error)
{
    return run_encoder("avifenc", {"-s", "8", "-d", "12", png_of(dir, "deep16.png", deep_marks()), path}, error);
}

inline bool avif_nclx_display_p3(const QDir& dir, const QString& path, QString* error)
{
    return run_encoder("avifenc", {"-s", "8", "--cicp", "12/13/6", png_of(dir, "nclx.png", upright_marks()), path}, error);
}

inline bool webp_lossless_alpha(const QDir& dir, const QString& path, QString* error)
{
    const QString png = png_of(dir, "alpha.png", translucent_marks());
    return run_encoder("cwebp", {"-quiet", "-lossless", "-exact", png, "-o", path}, error);
}

// WebP gives the pixels as they are shown: the EXIF orientation 6 inside is not applied.
inline bool webp_camera(const QDir& dir, const QString& path, QString* error)
{
    const QString bare = dir.filePath("bare.webp");
    return run_encoder("cwebp", {"-quiet", "-q", "90", png_of(dir, "meta.png", upright_marks()), "-o", bare}, error)
        && run_encoder("webpmux", {"-set", "exif", camera_exif_file(dir, 6, marked_size), bare, "-o", bare}, error)
        && run_encoder("webpmux", {"-set", "xmp", xmp_file(dir, 6), bare, "-o", bare}, error)
        && run_encoder("webpmux", {"-set", "icc", a98_profile_path, bare, "-o", path}, error);
}

// The second frame is the first turned over, so that showing it instead shows.
inline bool webp_animated(const QDir& dir, const QString& path, QString* error)
{
    const QString second = png_of(dir, "second.png", upright_marks().mirrored(true, true));
    return run_encoder("img2webp", {"-lossless", png_of(dir, "first.png", upright_marks()), "-d", "100", second, "-o", path},
                       error);
}

inline TiffPage rgb_page(const QImage& stored, int orientation, int tile_side = 0)
{
    TiffPage page{stored.width(), stored.height()};
    page.orientation = orientation;
    page.tile_side = tile_side;
    page.samples_data = samples_of(stored, 3);
    return page;
}

inline TiffPage deep_page(const QImage& stored, int samples, int photometric, int orientation = 1, int tile_side = 0)
{
    TiffPage page{stored.width(), stored.height(), 16, samples, photometric};
    page.extra_alpha = samples == 4 ? EXTRASAMPLE_UNASSALPHA : 0;
    page.orientation = orientation;
    page.tile_side = tile_side;
    page.samples_data = samples16_of(stored, samples);
    return page;
}

// Stored on its side with the Orientation tag 6, the profile, the XMP packet and the camera's tags
// in the file's own directories.
inline bool tiff_camera(const QDir&, const QString& path, QString*)
{
    TiffPage page = rgb_page(stored_for_orientation(upright_marks(), 6), ORIENTATION_RIGHTTOP);
    page.icc = read_bytes(a98_profile_path);
    page.xmp = xmp_packet(6);
    return write_tiff(path, {page}, true);
}

inline bool tiff_orientation_7_tiled(const QDir&, const QString& path, QString*)
{
    return write_tiff(path, {rgb_page(stored_for_orientation(upright_marks(), 7), ORIENTATION_RIGHTBOT, 16)});
}

inline bool tiff_rgb16_alpha(const QDir&, const QString& path, QString*)
{
    return write_tiff(path, {deep_page(deep_translucent_marks(), 4, PHOTOMETRIC_RGB)});
}

inline bool tiff_rgb16_tiled_orientation_8(const QDir&, const QString& path, QString*)
{
    const QImage stored = stored_for_orientation(deep_marks(), 8);
    return write_tiff(path, {deep_page(stored, 3, PHOTOMETRIC_RGB, ORIENTATION_LEFTBOT, 32)});
}

inline bool tiff_grey16(const QDir&, const QString& path, QString*)
{
    return write_tiff(path, {deep_page(deep_grey_gradient(), 1, PHOTOMETRIC_MINISBLACK)});
}

// CMYK inks made by ImageMagick from the marked picture through the CMYK profile, which the page
// carries.
inline bool tiff_cmyk(const QDir& dir, const QString& path, QString* error)
{
    const QString srgb = write_bytes(dir, "srgb.icc", QColorSpace(QColorSpace::SRgb).iccProfile());
    const QString rgb = png_of(dir, "cmyk_source.png", upright_marks());
    const QByteArray inks
        = run_program("convert", {rgb, "-profile", srgb, "-profile", cmyk_profile_path, "-depth", "8", "cmyk:-"}, error);
    if (inks.size() != marked_size.width() * marked_size.height() * 4)
        return false;
    TiffPage page{marked_size.width(), marked_size.height(), 8, 4, PHOTOMETRIC_SEPARATED};
    page.samples_data = inks;
    page.icc = read_bytes(cmyk_profile_path);
    return write_tiff(path, {page});
}

// The second page is smaller and shows other marks; only the first is the picture.
inline bool tiff_two_pages(const QDir&, const QString& path, QString*)
{
    return write_tiff(path, {rgb_page(upright_marks(), 1), rgb_page(marked_picture(QSize(20, 10)), 1)});
}
