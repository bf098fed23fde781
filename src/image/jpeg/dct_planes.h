#pragma once
// The part of a JPEG encoding that does not depend on the quality: the picture turned into
// YCbCr (or grey), each chroma plane reduced by the chroma layout, and the forward DCT of every
// 8 x 8 block, all exactly as libjpeg's own encoder makes them. Made once per picture, ratio and
// layout and then read, by any number of threads at once, by encode_jpeg (jpeg_codec.h).

#include "image/jpeg/jpeg_options.h"

#include <QImage>
#include <QSize>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// One component's blocks: the picture's blocks of that component (libjpeg's width_in_blocks and
// height_in_blocks) in raster order, each 64 coefficients in zig-zag order, eight times the
// orthonormal DCT. The DC is at most 8192 in size and the ACs fit in 16 bits. The rows of blocks
// are held in chunks of about a megabyte, so that an encoding that made the planes for itself can
// give each chunk back to the system once its coefficients are written.
struct DctPlane {
    int blocks_wide{0};
    int blocks_high{0};
    int h_sampling{1};  // the component's blocks across and down in one MCU
    int v_sampling{1};
    int rows_per_chunk{1};
    std::vector<std::unique_ptr<std::int16_t[]>> chunks;

    // The first block of a row of blocks; the row's blocks follow, 64 coefficients each.
    std::int16_t* row(int r) const
    {
        return chunks[static_cast<std::size_t>(r / rows_per_chunk)].get()
               + static_cast<std::size_t>(r % rows_per_chunk) * blocks_wide * 64;
    }
    // Frees the chunks whose rows all lie before row r; they must not be read again.
    void release_rows_before(int r);
};

struct DctPlanes {
    QSize size;                  // the picture's
    PlaneLayout layout;
    int mcus_wide{0};            // the scan's MCU grid, for the order of the DC prediction
    int mcus_high{0};
    std::vector<DctPlane> planes;  // Y, Cb, Cr; or Y alone

    bool empty() const { return planes.empty(); }
    // What the planes hold, in bytes.
    std::size_t bytes() const;
};

// The planes of a Format_RGB32 or Format_ARGB32 picture (other formats are converted first;
// pixels with alpha are composited over white as the encoder always has). Empty when the picture
// is null or larger than a JPEG can be, the layout's sampling is beyond 1..4, memory runs out,
// or stop (which another thread may set) is found set.
DctPlanes make_dct_planes(const QImage& picture, PlaneLayout layout, const std::atomic<bool>* stop = nullptr);

// Bytes of kept planes per pixel of the picture, for a layout (2 bytes per coefficient; the
// blocks at the right and bottom edges add a little on small pictures).
double dct_plane_bytes_per_pixel(PlaneLayout layout);
