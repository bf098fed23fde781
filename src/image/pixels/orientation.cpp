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
