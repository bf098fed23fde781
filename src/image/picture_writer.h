#pragma once
// Turning a picture into a file of a chosen format, by the format's descriptor in the list of
// formats (formats.h), and writing it atomically. Takes the picture already reduced by its ratio
// (Format_RGB32 or Format_ARGB32, colour space set from the source) and what the writer takes
// beside it (FileSettings, core/format_descriptor.h).

#include "image/core/format_descriptor.h"
#include "image/image_format.h"

#include <QByteArray>
#include <QImage>
#include <QString>

// The complete file in memory; empty when the format is Unknown or the encoder fails.
QByteArray encode_file(const QImage& picture, ImageFormat format, const FileSettings& settings);

// Writes bytes through a temporary file renamed over path, so a failure leaves path untouched.
bool write_atomically(const QString& path, const QByteArray& bytes);
