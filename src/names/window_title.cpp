#include "names/window_title.h"

#include "image/formats.h"
#include "names/file_names.h"

#include <cmath>
#include <cstdlib>

namespace {

// The change from before to after in per cent, to one decimal, signed by its direction even where
// it rounds to nothing: "+15.2%", "-0.0%"; "0.0%" only when the sizes are equal.
std::string signed_percent(std::int64_t before, std::int64_t after)
{
    const double percent = 100.0 * static_cast<double>(after - before) / static_cast<double>(before);
    const auto tenths = static_cast<std::int64_t>(std::llround(std::abs(percent) * 10.0));
    const char* sign = after > before ? "+" : after < before ? "-" : "";
    return sign + std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + "%";
}

std::string_view file_name_of(std::string_view path)
{
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// What the "→" size is of: the format's name in the title ("PNG "); none for JPEG, whose size is
// the size label's own number, and none for a code that names no format.
std::string named_format(ImageFormat format)
{
    const FormatDescriptor* written = format_named(format);
    return written != nullptr && !written->title_name.empty() ? std::string(written->title_name) + " " : std::string();
}

constexpr std::string_view working_out = "计算中…";

std::string marks(const TitleFacts& facts)
{
    std::string marked;
    if (facts.unreadable)
        marked += "（无法读取）";
    if (facts.incomplete)
        marked += "（不完整）";
    if (facts.failed == TitleFacts::Failed::Save)
        marked += "（保存失败）";
    else if (facts.failed == TitleFacts::Failed::SaveAs)
        marked += "（另存为失败）";
    return marked;
}

// "保存" writes nothing for this name: say so, and where to go instead.
std::string not_written(std::string_view path)
{
    const std::string extension = file_extension(path);
    const bool plain = !extension.empty() && extension.find_first_of("/\\") == std::string::npos;
    return plain ? "（“保存”不写 ." + extension + " 文件，请用“另存为”）" : std::string("（“保存”不写此文件，请用“另存为”）");
}

// "保存" keeps one picture of several: say which, of how many.
std::string left_out_text(const LeftOut& left_out)
{
    const std::string total = std::to_string(left_out.total);
    switch (left_out.kind) {
    case LeftOut::Kind::Frames:
        return "（“保存”只写 " + total + " 帧中的第 1 帧）";
    case LeftOut::Kind::Pages:
        return "（“保存”只写 " + total + " 页中的第 1 页）";
    case LeftOut::Kind::Icons:
        return "（“保存”只写 " + total + " 个图标中最大的一个）";
    }
    return {};
}

// The size when opened, where it is known.
std::string opened_size(const TitleFacts& facts)
{
    return facts.opened_bytes >= 0 ? "  " + size_text(facts.opened_bytes) : std::string();
}

std::string sizes(const TitleFacts& facts)
{
    std::string text = facts.on_disk_bytes >= 0
                           ? "  打开时 " + size_text(facts.opened_bytes) + "，现在 " + size_text(facts.on_disk_bytes)
                           : opened_size(facts);
    text += " → " + named_format(facts.save_format);
    if (facts.save_bytes < 0)
        return text + std::string(working_out);
    text += size_text(facts.save_bytes);
    if (facts.opened_bytes > 0)
        text += " (" + signed_percent(facts.opened_bytes, facts.save_bytes) + ")";
    return text;
}

}  // namespace

std::string window_title(const TitleFacts& facts)
{
    if (facts.path.empty())
        return std::string(program_name);
    std::string title = std::string(file_name_of(facts.path)) + marks(facts);
    if (facts.unreadable)
        title += opened_size(facts);
    else if (facts.save_format == ImageFormat::Unknown)
        title += opened_size(facts) + not_written(facts.path);
    else
        title += sizes(facts) + (facts.left_out ? left_out_text(*facts.left_out) : std::string());
    return title + " - " + std::string(program_name);
}
