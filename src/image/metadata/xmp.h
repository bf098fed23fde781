#pragma once
// The XMP packet: where a JPEG file holds it, and the packet of a picture whose pixels were
// turned upright marked upright too, so that no viewer turns the picture a second time.

#include <QByteArray>
#include <QByteArrayView>

// The XMP packet of a JPEG file is the payload of an APP1 marker after this prefix.
inline constexpr QByteArrayView xmp_payload_prefix("http://ns.adobe.com/xap/1.0/\0", 29);

// Sets tiff:Orientation to 1 in the XMP packet, in place, in every form XMP writes it in.
void mark_upright_in_xmp(QByteArray& packet);
