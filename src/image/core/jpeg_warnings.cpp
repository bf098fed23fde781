#include "image/core/jpeg_warnings.h"

#include <cstdio>

#include <jpeglib.h>

#include <jerror.h>

#include <algorithm>
#include <array>

namespace {

// The warnings after which libjpeg decodes on with zeros for data it could not read: the coded
// data ended before the picture did or hit a marker (a file cut short), held a code no table
// gives, lost its place between restart markers, or refined coefficients no earlier scan sent.
// The others leave every pixel decoded: an unknown Adobe transform or JFIF revision, a bad ICC
// marker (metadata only), a sequential scan with odd parameters, and extraneous bytes before a
// marker, which are bytes beyond what the pixels needed; writers that pad their data give it too.
// The end of the file alone (JWRN_JPEG_EOF) is judged by the reader, which knows the scans.
constexpr std::array<int, 5> pixel_losing_warnings{
    JWRN_HIT_MARKER, JWRN_HUFF_BAD_CODE, JWRN_ARITH_BAD_CODE, JWRN_MUST_RESYNC, JWRN_BOGUS_PROGRESSION,
};

// A message's fixed start: its format string up to the first argument.
std::string_view fixed_start(const char* format)
{
    const std::string_view text(format);
    return text.substr(0, text.find('%'));
}

}  // namespace

bool warning_loses_pixels(int message_code)
{
    return std::find(pixel_losing_warnings.begin(), pixel_losing_warnings.end(), message_code)
        != pixel_losing_warnings.end();
}

bool strip_warning_loses_pixels(std::string_view message)
{
    jpeg_error_mgr manager{};
    jpeg_std_error(&manager);
    const auto says = [&](int code) { return message.starts_with(fixed_start(manager.jpeg_message_table[code])); };
    return says(JWRN_JPEG_EOF) || std::any_of(pixel_losing_warnings.begin(), pixel_losing_warnings.end(), says);
}
