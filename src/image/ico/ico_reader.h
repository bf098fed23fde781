#pragma once
// Reading every entry of an ICO file. Takes the whole file; returns, in directory order, each
// entry whose data is sound (BMP data at 1, 4, 8, 24 or 32 bits with its transparency mask
// honoured, or PNG data) as Format_ARGB32. Entries that point outside the file, into the
// directory or into another entry are left out, and so is any entry that would take the decoded
// entries together past decoded_picture_limit bytes; the file is then marked incomplete.

#include <QByteArray>
#include <QImage>

#include <cstddef>
#include <vector>

struct IconEntry {
    QImage picture;  // Format_ARGB32
    int bit_depth{};  // of the stored data; 32 for PNG data
    bool mask_cut{false};  // the transparency mask it needs is missing, so it shows opaque
};

struct IconEntries {
    std::vector<IconEntry> entries;
    // The directory had to be mended (a record running past the end of the file, more records
    // than fit before the first entry's data), an entry was left out, or an entry's transparency
    // mask is cut.
    bool incomplete{false};
};

bool looks_like_ico(const QByteArray& bytes);

IconEntries read_icon_entries(const QByteArray& bytes);

// The entry a single picture is taken from: the largest area, then the deepest colour, then the
// first. entries must not be empty.
std::size_t largest_icon_entry(const std::vector<IconEntry>& entries);
