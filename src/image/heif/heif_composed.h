#pragma once
// The sizes of the pictures that libheif composes from others before it hands a picture over: the
// output of every grid item and the canvas of every overlay item (iovl) in a HEIF or AVIF file,
// read from the file's own meta box. libheif allocates such a picture at the size its item's data
// gives, whatever the tiles and the stored size (ispe) say, and its API does not tell that size
// before it decodes; the reader checks these sizes against the decode limit first.

#include <QByteArrayView>
#include <QSize>

#include <optional>
#include <vector>

// One size per grid or overlay item, by item ID; an empty list for a file without either. Nothing when the meta box, or the data of a grid or overlay, cannot be read.
std::optional<std::vector<QSize>> heif_composed_sizes(QByteArrayView file);
