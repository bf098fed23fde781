#include "image/ico/ico_format.h"

#include "image/core/reader_common.h"
#include "image/ico/ico_reader.h"
#include "image/ico/ico_writer.h"
#include "image/pixels/downscale.h"

#include <vector>

namespace {

// The largest entry is the picture; every entry is kept for saves as ICO.
std::optional<DecodedPicture> decode_icon(const QByteArray& bytes)
{
    IconEntries icon = read_icon_entries(bytes);
    if (icon.entries.empty())
        return std::nullopt;
    const QImage largest = icon.entries[largest_icon_entry(icon.entries)].picture;
    SourceExtras extras;
    for (IconEntry& entry : icon.entries)
        extras.icon_entries.push_back(std::move(entry.picture));
    return decoded_from(largest, std::move(extras), icon.incomplete);
}

// An icon source keeps every entry; any other picture gets the usual sizes made from it.
QByteArray encode_ico(const QImage& picture, const FileSettings& settings)
{
    if (settings.source == nullptr || settings.source->icon_entries.empty())
        return encode_icon(icon_entries_for(picture));
    std::vector<QImage> entries;
    for (const QImage& entry : settings.source->icon_entries)
        entries.push_back(downscale(entry, settings.ratio));
    return encode_icon(entries);
}

}  // namespace

constinit const FormatDescriptor ico_format{
    .name = "ICO",
    .magic = {"\0\0\1\0", 4},
    .decode = decode_icon,
    .encode = encode_ico,
    .extensions = {"ico", "icon"},
    .title_name = "ICO",
    .keeps_icons = true,
};
