#pragma once
// What the hand feels while it drags the quality slider on big pictures made from one photo: how
// many new sizes the window shows during a 2-second drag, the longest time without one, the
// longest blocked event loop, and how long after the release the display settles, each against
// one encoding by the program's encoder measured in the same process.

#include <QString>

// Makes 9, 24 and 100 megapixel JPEGs from the photo and prints two table rows for each.
int run_drag_table(const QString& photo, const QString& program);

// The rows of one picture, in the process they run in.
int run_drag_row(const QString& picture);
