#pragma once
// ICO output. encode_icon writes each picture (Format_ARGB32 or Format_RGB32) as one entry,
// losslessly: under 256 pixels a side as 32-bit BGRA BMP data with a transparency mask, larger
// as PNG data. Returns the complete file, or an empty array when there is no entry to write.
// icon_entries_for makes the entries for a picture that was not an icon.

#include <QByteArray>
#include <QImage>

#include <vector>

QByteArray encode_icon(const std::vector<QImage>& entries);

// The picture fitted within 256 x 256 (aspect kept), then each usual icon size below that, each
// resampled from the picture. A picture under 16 pixels gives itself as the one entry.
std::vector<QImage> icon_entries_for(const QImage& picture);
