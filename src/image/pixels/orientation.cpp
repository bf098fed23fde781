#include "image/pixels/orientation.h"

#include <QColorSpace>
#include <QTransform>

#include <array>

namespace {

// What each orientation asks for: mirror left-right and/or top-bottom first, then turn
// clockwise by the angle.
struct Turn {
    bool mirror_horizontally;
    bool mirror_vertically;
    int clockwise_degrees;
};
constexpr std::array<Turn, 9> turns{{
    {false, false, 0},    // unused
    {false, false, 0},    // 1: upright
    {true, false, 0},     // 2: mirrored
    {false, false, 180},  // 3
    {false, true, 0},     // 4: upside down mirrored
    {false, true, 90},    // 5: transposed
    {false, false, 90},   // 6
    {true, false, 90},    // 7: transversed
    {false, false, 270},  // 8
}};

// The forms an XMP packet writes the orientation in (an attribute in either quotes, or an
// element); the digit after the prefix is the value.
constexpr std::array<QByteArrayView, 3> xmp_orientation_prefixes{"tiff:Orientation=\"", "tiff:Orientation='",
                                                                 "<tiff:Orientation>"};

}  // namespace

void turn_upright(QImage& picture, int orientation)
{
    if (orientation < 2 || orientation >= int(turns.size()))
        return;
    const Turn& turn = turns[std::size_t(orientation)];
    if (turn.mirror_horizontally || turn.mirror_vertically)
        picture.mirror(turn.mirror_horizontally, turn.mirror_vertically);
    if (turn.clockwise_degrees != 0) {
        const QColorSpace space = picture.colorSpace();
        picture = picture.transformed(QTransform().rotate(turn.clockwise_degrees));
        picture.setColorSpace(space);
    }
}

void mark_upright_in_xmp(QByteArray& packet)
{
    for (QByteArrayView prefix : xmp_orientation_prefixes) {
        for (qsizetype at = packet.indexOf(prefix); at >= 0; at = packet.indexOf(prefix, at + 1)) {
            const qsizetype digit = at + prefix.size();
            if (digit < packet.size() && packet[digit] >= '2' && packet[digit] <= '8')
                packet[digit] = '1';
        }
    }
}
