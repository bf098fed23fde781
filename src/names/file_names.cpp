/*
 * Text helpers for paths, dialog filters, status-line segments and number parsing, working on byte
 * positions in UTF-8 strings. The filters and the extension lookup come from known_formats(),
 * filtered by is_written. The save filter and save_filter_index share written_by_code's order, so
 * an index from one names an entry of the other. Positions from last_position are 1-based with -1
 * for none, so a length minus such a position is the count of bytes after the match.
 */
#include "names/file_names.h"

#include "image/formats.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <vector>

namespace {

// 1-based byte position where the last occurrence of needle begins; -1 when there is none.
int last_position(std::string_view text, std::string_view needle)
{
    const auto found = text.rfind(needle);
    return found == std::string_view::npos ? -1 : static_cast<int>(found) + 1;
}

std::string rightmost(std::string_view text, int n)
{
    if (n <= 0)
        return {};
    // Clamped so that a count beyond the text gives the whole text rather than an offset before
    // its start.
    const auto count = std::min<std::size_t>(static_cast<std::size_t>(n), text.size());
    return std::string(text.substr(text.size() - count));
}

std::string leftmost(std::string_view text, int n)
{
    if (n <= 0)
        return {};
    return std::string(text.substr(0, static_cast<std::size_t>(n)));
}

std::string concat(std::initializer_list<std::string_view> pieces)
{
    std::string joined;
    for (const auto piece : pieces)
        joined += piece;
    return joined;
}

// The formats the program writes: a code, and an encoder.
bool is_written(const KnownFormat& known)
{
    return known.code != ImageFormat::Unknown && known.format->encode != nullptr;
}

// The formats written, in the order of their codes.
std::vector<KnownFormat> written_by_code()
{
    std::vector<KnownFormat> written;
    std::copy_if(known_formats().begin(), known_formats().end(), std::back_inserter(written), is_written);
    std::sort(written.begin(), written.end(), [](const KnownFormat& a, const KnownFormat& b) { return a.code < b.code; });
    return written;
}

std::string make_open_filter()
{
    std::string patterns;
    for (const KnownFormat& known : known_formats()) {
        for (const std::string_view extension : known.format->extensions) {
            if (is_written(known) && !extension.empty())
                patterns += (patterns.empty() ? "*." : ";*.") + std::string(extension);
        }
    }
    // The single type's description half repeats its own pattern list.
    return patterns + "|" + patterns;
}

std::string make_save_filter()
{
    std::string filter;
    for (const KnownFormat& known : written_by_code()) {
        // Only the first extension of each format is offered, the same one format_for_extension
        // matches.
        const std::string extension(known.format->extensions[0]);
        filter += (filter.empty() ? "" : "|") + extension + "|*." + extension;
    }
    return filter;
}

}  // namespace

std::string file_extension(std::string_view path)
{
    const int length = static_cast<int>(path.size());
    // For "x.png": length 5 and the dot at 2, so the last 3 bytes, "png". With no dot the count is
    // length + 1, which rightmost clamps to the whole path.
    return rightmost(path, length - last_position(path, "."));
}

ImageFormat format_for_extension(std::string_view extension)
{
    for (const KnownFormat& known : known_formats()) {
        if (is_written(known) && extension == known.format->extensions[0])
            return known.code;
    }
    return ImageFormat::Unknown;
}

std::string_view open_filter()
{
    // Built on the first call; the static keeps the string alive for the returned view.
    static const std::string filter = make_open_filter();
    return filter;
}

std::string_view save_filter()
{
    static const std::string filter = make_save_filter();
    return filter;
}

int save_filter_index()
{
    const std::vector<KnownFormat> written = written_by_code();
    const auto preset = std::find_if(written.begin(), written.end(), [](const KnownFormat& known) {
        return known.format->extensions[0] == default_save_extension;
    });
    // Index in written_by_code's order, which is also the order of save_filter's entries.
    return static_cast<int>(preset - written.begin());
}

std::string default_save_name(std::string_view path)
{
    // Qt's dialogs hand back "/" on every platform, so the name starts after the last separator
    // of either kind.
    const int separator = std::max(last_position(path, "\\"), last_position(path, "/"));
    const std::string name = rightmost(path, static_cast<int>(path.size()) - separator);
    const double dot = last_position(name, ".");
    // For "C:/pics/photo.png": the last "/" is at 8 of 17, so the name is the last 9 bytes,
    // "photo.png"; its dot is at 6, so the stem is the first 5 bytes, giving "photo.jpg". With no
    // dot, dot is -1 and the count -2 gives an empty stem.
    return leftmost(name, static_cast<int>(dot - 1.0)) + "." + std::string(default_save_extension);
}

std::string resolution_segment(int width, int height)
{
    return concat({"   |  分辨率: ", std::to_string(width), " × ", std::to_string(height)});
}

std::string size_segment(std::string_view size)
{
    return concat({"   |   图片尺寸: ", size});
}

std::string path_segment(std::string_view path)
{
    return concat({"    |  ", path});
}

std::string zoom_segment(int width, int height)
{
    return concat({"    |  缩放:", std::to_string(width), " × ", std::to_string(height)});
}

std::string size_text(std::int64_t byte_count)
{
    // Work in thousandths of a kilobyte so that the rounding and the digits are exact.
    const double kilobytes = static_cast<double>(byte_count) / 1024.0;
    // For 1088 bytes: 1.0625 KB is 1062.5 thousandths, rounded to 1063. The integer part is 1, and
    // 1000 + 63 = 1063 with its first digit cut gives "063", keeping the leading zeros.
    const auto thousandths = static_cast<std::int64_t>(std::llround(kilobytes * 1000.0));
    std::string text = std::to_string(thousandths / 1000);
    std::string fraction = std::to_string(1000 + thousandths % 1000).substr(1);
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    if (!fraction.empty())
        text += "." + fraction;
    return text + " KB";
}

std::string zoom_caption(int percent)
{
    return concat({"缩放: ", std::to_string(percent), "%"});
}

std::int32_t text_to_int(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    std::int64_t value = 0;
    constexpr std::int64_t limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min(value * 10 + (text[i] - '0'), limit);
    // 2^31 is kept for a negative sign, giving the lowest 32-bit value, while a positive value is
    // capped one below it: "-99999999999" gives -2147483648.
    value = negative ? -value : std::min(value, limit - 1);
    return static_cast<std::int32_t>(value);
}
