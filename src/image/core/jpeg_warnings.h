#pragma once
// Which of libjpeg's warnings mean that the pixels are not all there: data the picture needed was
// missing, cut or unreadable, and libjpeg put zeros (a flat grey) in its place. Takes a warning's
// message code, or its text as libtiff hands on the warnings of a TIFF's JPEG strips and tiles.

#include <string_view>

bool warning_loses_pixels(int message_code);

// libjpeg passes on only the first warning of each strip, and a strip cut short warns of the end
// of its data first, before the pixels it lacks; there the end of the data counts too.
bool strip_warning_loses_pixels(std::string_view message);
