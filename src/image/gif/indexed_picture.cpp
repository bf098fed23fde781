/*
 * Turns a Format_RGB32 or Format_ARGB32 picture into GIF palette indices. index_picture first
 * checks for transparency to learn whether 255 or 256 opaque entries are free, then tries to
 * collect the picture's exact colours. If they fit, each pixel maps straight to its entry;
 * otherwise choose_palette picks the colours and Diffuser maps each pixel through PaletteLookup
 * while spreading its rounding error to its neighbours. The transparent entry is appended last,
 * after every pixel has been mapped.
 */
#include "image/gif/indexed_picture.h"

#include "image/gif/colour_quantizer.h"
#include "image/gif/palette_lookup.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

namespace {

// GIF's palette holds at most 256 entries; one of them is given up when any pixel is transparent.
constexpr int palette_limit = 256;

bool any_transparent(const QImage& picture)
{
    // Without an alpha channel every pixel is opaque, so no row needs scanning.
    if (!picture.hasAlphaChannel())
        return false;
    for (int y = 0; y < picture.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        if (std::any_of(row, row + picture.width(), [](QRgb p) { return qAlpha(p) < gif_alpha_threshold; }))
            return true;
    }
    return false;
}

// Each distinct opaque colour with its entry, in order of first appearance; nothing when there
// are more than max_colours of them (found out within the first few rows of a photo).
std::optional<std::unordered_map<QRgb, std::uint8_t>> exact_colours(const QImage& picture, int max_colours)
{
    std::unordered_map<QRgb, std::uint8_t> entries;
    const bool has_alpha = picture.hasAlphaChannel();
    for (int y = 0; y < picture.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            if (is_gif_transparent(row[x], has_alpha))
                continue;
            // Alpha is forced to 255, so pixels that differ only in an alpha above the threshold
            // share one entry.
            const QRgb colour = row[x] | 0xff000000u;
            if (entries.contains(colour))
                continue;
            // Checked only for a new colour, so a picture with exactly max_colours colours still
            // succeeds; each entry takes the size before insertion, 0 to max_colours - 1, which
            // fits a byte.
            if (static_cast<int>(entries.size()) == max_colours)
                return std::nullopt;
            entries.emplace(colour, static_cast<std::uint8_t>(entries.size()));
        }
    }
    return entries;
}

void map_exactly(const QImage& picture, const std::unordered_map<QRgb, std::uint8_t>& entries, IndexedPicture& out)
{
    const bool has_alpha = picture.hasAlphaChannel();
    // out.indices must already hold width x height entries; they are written in reading order.
    auto index = out.indices.begin();
    for (int y = 0; y < picture.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x, ++index) {
            *index = is_gif_transparent(row[x], has_alpha)
                         ? static_cast<std::uint8_t>(out.transparent_index)
                         : entries.at(row[x] | 0xff000000u);
        }
    }
}

// Error diffusion in sixteenths, on the current row and the next; serpentine, so that the error
// does not drift the same way on every row. Transparent pixels neither take nor pass on error.
class Diffuser {
public:
    // The error rows hold three channel errors per pixel plus one spare column at each side, so
    // error pushed ahead or behind at a row's ends stays in bounds; width 4 gives 18 ints.
    Diffuser(const QImage& picture, const std::vector<QRgb>& palette, IndexedPicture& out)
        : picture_(picture), lookup_(palette), palette_(palette), out_(out),
          current_(static_cast<std::size_t>(picture.width() + 2) * 3), next_(current_.size())
    {
    }

    void run()
    {
        for (int y = 0; y < picture_.height(); ++y) {
            // Even rows run left to right (step 1), odd rows right to left.
            row(y, y % 2 == 0 ? 1 : -1);
            // The errors gathered for the next row become current, and the freed buffer is cleared
            // for the row after it.
            std::swap(current_, next_);
            std::fill(next_.begin(), next_.end(), 0);
        }
    }

private:
    void row(int y, int step)
    {
        const auto* pixels = reinterpret_cast<const QRgb*>(picture_.constScanLine(y));
        const bool has_alpha = picture_.hasAlphaChannel();
        const int width = picture_.width();
        std::uint8_t* indices = out_.indices.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        for (int i = 0; i < width; ++i) {
            const int x = step > 0 ? i : width - 1 - i;
            if (is_gif_transparent(pixels[x], has_alpha)) {
                indices[x] = static_cast<std::uint8_t>(out_.transparent_index);
                continue;
            }
            indices[x] = static_cast<std::uint8_t>(pixel(pixels[x], x, step));
        }
    }

    int pixel(QRgb colour, int x, int step)
    {
        // Column x sits at slot x + 1 because of the spare column on the left.
        const std::size_t at = static_cast<std::size_t>(x + 1) * 3;
        const int wanted[3] = {qRed(colour), qGreen(colour), qBlue(colour)};
        int value[3];
        for (int c = 0; c < 3; ++c)
            value[c] = std::clamp(wanted[c] + sixteenths(current_[at + c]), 0, 255);
        const int entry = lookup_.nearest(value[0], value[1], value[2]);
        const QRgb chosen = palette_[static_cast<std::size_t>(entry)];
        const int got[3] = {qRed(chosen), qGreen(chosen), qBlue(chosen)};
        const std::size_t ahead = at + static_cast<std::size_t>(3 * step);
        const std::size_t behind = at - static_cast<std::size_t>(3 * step);
        // Weights 7, 3, 5 and 1 out of 16: an error of 10 adds 70 ahead, 30 below and behind, 50
        // below and 10 below and ahead; the 70 becomes +4 when that pixel is read, since (70 + 8)
        // / 16 = 4.
        for (int c = 0; c < 3; ++c) {
            const int error = value[c] - got[c];
            current_[ahead + c] += error * 7;
            next_[behind + c] += error * 3;
            next_[at + c] += error * 5;
            next_[ahead + c] += error;
        }
        return entry;
    }

    // Rounds half away from zero: 7 gives 0, 8 gives 1, -8 gives -1.
    static int sixteenths(int error) { return error >= 0 ? (error + 8) / 16 : -((-error + 8) / 16); }

    const QImage& picture_;
    PaletteLookup lookup_;
    // Refers to out.palette, which must not grow while the diffuser runs.
    const std::vector<QRgb>& palette_;
    IndexedPicture& out_;
    std::vector<int> current_, next_;
};

}  // namespace

IndexedPicture index_picture(const QImage& picture)
{
    IndexedPicture out;
    const bool transparent = any_transparent(picture);
    const int colours = transparent ? palette_limit - 1 : palette_limit;
    out.indices.resize(static_cast<std::size_t>(picture.width()) * static_cast<std::size_t>(picture.height()));
    const std::optional<std::unordered_map<QRgb, std::uint8_t>> exact = exact_colours(picture, colours);
    if (exact) {
        out.palette.resize(exact->size());
        for (const auto& [colour, entry] : *exact)
            out.palette[entry] = colour;
    } else {
        out.palette = choose_palette(picture, colours);
    }
    // Set before mapping, so every transparent pixel gets the index one past the opaque colours.
    if (transparent)
        out.transparent_index = static_cast<int>(out.palette.size());
    if (exact)
        map_exactly(picture, *exact, out);
    else
        Diffuser(picture, out.palette, out).run();
    // Appended only after mapping, so neither the exact map nor the lookup can choose it, and the
    // palette reference held by Diffuser stays valid throughout.
    if (transparent)
        out.palette.push_back(0);
    return out;
}
