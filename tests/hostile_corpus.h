#pragma once
// Broken and hostile picture files for the loader, made from small valid pictures of every format
// it reads: truncations, bit flips, headers that claim huge sizes, decompression bombs and
// offsets past the end. Every file is named after its fault. The valid pictures are written by
// Qt, by the formats' own encoders (HEIC, AVIF, WebP) or built here byte by byte, never by the
// program's own library.

#include <QByteArray>
#include <QDir>
#include <QList>
#include <QString>

struct CorpusFile {
    QString name;
    QByteArray bytes;
};

// The small valid pictures the hostile files are made from, one per format.
QList<CorpusFile> valid_pictures();

// The hostile files, each a variant of one valid picture (or of nothing, like empty files).
QList<CorpusFile> hostile_files();

// The ICO and 16-bit BMP files among them, which the program decodes itself.
QList<CorpusFile> icon_and_bmp16_faults();

// The JPEG and PNG files among them whose EXIF block, or the PNG chunk holding it, is broken.
QList<CorpusFile> exif_faults();

// One little-endian TIFF directory entry: tag, type, count and the value or its offset.
QByteArray tiff_entry(quint16 tag, quint16 type, quint32 count, quint32 value);

// The valid HEIC, AVIF, WebP (still and animated) and TIFF pictures, and the faults of those
// formats beyond truncations and bit flips.
QList<CorpusFile> new_format_pictures();
QList<CorpusFile> new_format_faults();

// Writes both lists into dir, plus a directory named x.jpg; returns false when a write failed.
bool write_corpus(const QDir& dir);
