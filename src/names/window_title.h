#pragma once
// The window's title: the file, what it held when it was opened, and what "保存" would write over
// it now. Pure text from facts the workflow gathers; nothing here reads a file or a control.

#include "image/image_format.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct TitleFacts {
    std::string_view path;          // the file "保存" writes over; empty before the first
    std::int64_t opened_bytes{-1};  // its size on disk when the picture was loaded; -1: unknown
    std::int64_t on_disk_bytes{-1};  // its size now, once a save over it has written; -1: not saved over
    ImageFormat save_format{ImageFormat::Unknown};  // what "保存" writes; Unknown: nothing
    std::int64_t save_bytes{-1};    // the size of what "保存" would write now; -1: being worked out
    std::optional<LeftOut> left_out;  // what "保存" would leave out of a source of several pictures
    bool incomplete{false};         // the picture could be read only in part
    bool unreadable{false};         // no picture could be read from the file
    enum class Failed { None, Save, SaveAs };
    Failed failed{Failed::None};    // the last save, until the next save or load
};

// "photo.jpg  1839.97 KB → 2119.27 KB (+15.2%) - 图片压缩": the name, the size when opened and what
// "保存" would write, with the change in per cent. Other formats name theirs ("→ PNG 97.6 KB"),
// since the size label shows the JPEG encoding's size. Until that size is known: "→ 计算中…".
// After a save over the file: "打开时 1839.97 KB，现在 1500 KB → 1500 KB (-18.5%)", the change
// still counted from the size when opened. A name that "保存" does not write says so and points to
// "另存为"; an incomplete or unreadable picture and a failed save are marked after the name. Where
// "保存" would keep one of a source's several frames, pages or icons, the title says so at its end:
// "（“保存”只写 12 帧中的第 1 帧）".
std::string window_title(const TitleFacts& facts);
