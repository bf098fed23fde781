#pragma once
// The format codes that cross the image library's interface. Unknown asks the library to tell the
// format from the file's contents; a save never writes it.

enum class ImageFormat : int { Unknown = 0, Bmp = 1, Gif = 2, Jpeg = 3, Png = 4, Ico = 5 };
