#pragma once
// Reading files back with decoders other than the program's own, so that a fault shared by our
// writer and our reader cannot hide: Pillow (Debian's python3-pil, run by /usr/bin/python3),
// ImageMagick's convert and exiftool. The set-up installs them.

#include "host_programs.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// Runs a program to its end; its standard output, or an empty array when it failed.
inline QByteArray run_program(const QString& program, const QStringList& arguments, QString* error = nullptr)
{
    const HostRun run = run_host_program(program, arguments, 60000);
    const bool ok = run.finished && run.exit_code == 0;
    if (!ok && error != nullptr)
        *error = program + ": " + QString::fromLocal8Bit(run.errors);
    return ok ? run.output : QByteArray();
}

// What Pillow sees in a file: format, mode, size, the EXIF tags the tests look at, the comment,
// the ICC profile (hex), the JFIF density in dpi, the APPn markers (name and the first bytes),
// each component's sampling and a PNG's XMP packet.
inline QJsonObject pillow_report(const QString& path, QString* error = nullptr)
{
    static const QString script = QStringLiteral(R"(
import sys, json
from PIL import Image
im = Image.open(sys.argv[1])
exif = im.getexif()
sub = exif.get_ifd(0x8769)
gps = exif.get_ifd(0x8825)
text = lambda v: v.decode('latin-1') if isinstance(v, bytes) else v
print(json.dumps({
  'format': im.format, 'mode': im.mode, 'width': im.size[0], 'height': im.size[1],
  'orientation': exif.get(0x0112), 'make': text(exif.get(0x010f)), 'model': text(exif.get(0x0110)),
  'date': text(sub.get(0x9003)), 'pixel_x': sub.get(0xA002), 'pixel_y': sub.get(0xA003),
  'gps_tags': len(gps), 'comment': text(im.info.get('comment')),
  'icc': (im.info.get('icc_profile') or b'').hex(),
  'app': [[name, data[:40].decode('latin-1')] for name, data in getattr(im, 'applist', [])],
  'sampling': [[c[1], c[2]] for c in getattr(im, 'layer', [])],
  'frames': getattr(im, 'n_frames', 1),
  'dpi': [round(v) for v in im.info.get('dpi', (0, 0))],
  'png_xmp': text(im.info.get('XML:com.adobe.xmp')),
}))
)");
    const QByteArray out = run_program(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path}, error);
    return QJsonDocument::fromJson(out).object();
}

// The file decoded by ImageMagick, with its options applied first (e.g. "-auto-orient", or
// "-profile", "srgb.icc"), handed over as an 8-bit RGBA PNG: left to choose, ImageMagick writes a
// 16-bit picture whose alpha is all or nothing as RGB with a transparent colour, which Qt 6.4
// reads with wrong alpha.
inline QImage imagemagick_decode(const QString& path, const QStringList& options = {}, QString* error = nullptr)
{
    const QByteArray png = run_program(QStringLiteral("convert"), QStringList{path} + options + QStringList{"PNG32:-"}, error);
    return QImage::fromData(png, "png");
}

// Every tag exiftool finds in a file, named by group and tag ("IFD0:Make", "XMP-dc:Title",
// "PNG:BitDepth" ...), with numbers as numbers.
inline QJsonObject exiftool_report(const QString& path, QString* error = nullptr)
{
    const QByteArray out = run_program(QStringLiteral("exiftool"), {"-json", "-n", "-a", "-G1", path}, error);
    return QJsonDocument::fromJson(out).array().at(0).toObject();
}
