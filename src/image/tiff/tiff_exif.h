#pragma once
// The EXIF block of a TIFF file, as TIFF data of its own: the descriptive tags of the first
// directory (camera, date, orientation, resolution, author), and the EXIF and GPS directories it
// points to, copied with their values. Every offset is checked against the file; a directory or
// value that lies outside it is left out. Empty when the first directory points to neither an
// EXIF nor a GPS directory.

#include <QByteArray>

QByteArray exif_block_of_tiff(const QByteArray& file);
