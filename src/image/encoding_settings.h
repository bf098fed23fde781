#pragma once
// The encoding that a ratio and a quality stand for: the ratio as the reduction takes it (2, 4 or
// 8; any other value is 1) and the quality clamped to 1..100. Settings that come out equal give
// the same bytes of the same picture, so these are what "the same encoding" means: to the
// encodings the picture keeps, to the encoders' memory budget and to the program's queue.

struct EncodingSettings {
    int ratio{1};
    int quality{100};
    bool operator==(const EncodingSettings&) const = default;
};

// Defined with the library's operations (image_library.cpp).
EncodingSettings encoding_settings(int ratio, int quality);
