#include "ui/accessible_names.h"

#include "ui/controls.h"

#include <QLabel>
#include <QWidget>

#include <array>
#include <string_view>

namespace {

// A label and a box that shows a value keep an empty name, so that the reader speaks the text
// they show; their description says what it is.
struct ControlSpeech {
    std::string_view control;
    std::string_view name;
    std::string_view description;
    std::string_view label;  // the label that names the control on screen, if it has one
};

constexpr std::array<ControlSpeech, 18> control_speech{{
    {"图片框1", "预览区", "显示图片的区域；双击打开图片", ""},
    {"画板1", "预览", "按当前品质和压缩率压缩后的图片；拖动可平移，双击打开图片", ""},
    {"外形框1", "控制面板", "可拖动的设置面板", ""},
    {"编辑框1", "文件路径", "当前图片的文件路径", ""},
    {"按钮1", "打开图片", "选择要压缩的图片", ""},
    {"标签2", "", "品质的标签", ""},
    {"编辑框2", "品质", "JPEG 品质，1 到 100", "标签2"},
    {"横向滚动条1", "品质微调", "把品质加一或减一", ""},
    {"滑块条1", "品质滑块", "拖动调整 JPEG 品质，1 到 100", ""},
    {"标签3", "", "压缩率的标签", ""},
    {"组合框1", "压缩率", "图片缩小的倍数：1、2、4 或 8", "标签3"},
    {"标签4", "", "压缩后大小的标签", ""},
    {"标签5", "", "按当前设置压缩后的文件大小", "标签4"},
    {"标签6", "", "预览的缩放比例", ""},
    {"滑块条2", "缩放", "拖动调整预览的缩放比例，1% 到 100%", "标签6"},
    {"按钮2", "保存", "按原文件的格式覆盖原文件", ""},
    {"按钮3", "另存为", "保存为新文件，扩展名决定格式", ""},
    {"状态", "", "状态栏：分辨率、压缩后大小和保存的路径", ""},
}};

QWidget* control_named(QWidget* window, std::string_view name)
{
    return window->findChild<QWidget*>(to_qstring(name));
}

}  // namespace

void describe_controls_for_screen_readers(QWidget* window)
{
    for (const ControlSpeech& speech : control_speech) {
        QWidget* control = control_named(window, speech.control);
        if (!speech.name.empty())
            control->setAccessibleName(to_qstring(speech.name));
        control->setAccessibleDescription(to_qstring(speech.description));
        if (speech.label.empty())
            continue;
        qobject_cast<QLabel*>(control_named(window, speech.label))->setBuddy(control);
    }
    // A scroll bar takes no focus by default; the quality spinner should be reachable with Tab.
    control_named(window, "横向滚动条1")->setFocusPolicy(Qt::TabFocus);
}
