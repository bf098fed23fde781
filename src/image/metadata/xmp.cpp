#include "image/metadata/xmp.h"

#include <QByteArrayView>

#include <array>

namespace {

// The forms an XMP packet writes the orientation in (an attribute in either quotes, or an
// element); the digit after the prefix is the value.
constexpr std::array<QByteArrayView, 3> xmp_orientation_prefixes{"tiff:Orientation=\"", "tiff:Orientation='",
                                                                 "<tiff:Orientation>"};

}  // namespace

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
