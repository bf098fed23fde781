#pragma once
// The format codes that cross the image library's interface: each names a format the program
// writes (formats.h pairs them with the formats' descriptors). Unknown names none: a save never
// writes it. Loading needs no code, since it tells every format from the file's contents.

enum class ImageFormat : int { Unknown = 0, Bmp = 1, Gif = 2, Jpeg = 3, Png = 4, Ico = 5 };

// What a file written in a format leaves out of a source that holds several pictures: all but one
// of its frames (an animation), its pages (TIFF) or its icon entries (ICO).
struct LeftOut {
    enum class Kind { Frames, Pages, Icons };
    Kind kind{Kind::Frames};
    int total{1};  // the pictures the source holds, of which the file keeps one
};
