#pragma once
// The program's one window: the preview area with the canvas, the floating control panel, the
// status line, the file dialog and the drop target. A pure view: the controls are public so that
// handlers (and tests) reach them by their names, and every event, the window's own three
// included, is bound from outside (the program's event table); the window calls no handler itself.

#include "ui/accessible_interfaces.h"
#include "ui/canvas.h"
#include "ui/controls.h"
#include "ui/file_input.h"

#include <QWidget>

// Where a load and a zoom put the canvas inside the preview area.
inline constexpr int canvas_home_left = 195;
inline constexpr int canvas_home_top = 5;

class MainWindow : public QWidget {
public:
    MainWindow();
    // Raises about-to-be-destroyed while every control still exists.
    ~MainWindow() override;

    // The window's own events. Created is raised once, by announce_created(), when whoever built
    // the window has bound its events; size changed on every resize once shown.
    void on_created(Handler handler) { created_ = std::move(handler); }
    void on_size_changed(Handler handler) { size_changed_ = std::move(handler); }
    void on_about_to_be_destroyed(Handler handler) { about_to_be_destroyed_ = std::move(handler); }
    void announce_created();

    // The window's outer size, frame and title bar included where the platform reports them.
    int outer_width() const;
    int outer_height() const;

    // The title bar's text.
    void set_title(std::string_view title);

private:
    // Before the first control: Qt makes a control's accessible interface as soon as a reader
    // listens and the control changes, and keeps it.
    struct AccessibleInterfaces {
        AccessibleInterfaces() { install_accessible_interfaces(); }
    } accessible_interfaces_;

public:
    MouseArea 图片框1;
    DrawPanel 画板1;
    DropTarget 拖放对象1;
    MouseArea 外形框1;
    EditBox 编辑框1;
    Button 按钮1;
    Label 标签2;
    EditBox 编辑框2;
    Slider 横向滚动条1;
    Slider 滑块条1;
    Label 标签3;
    ComboBox 组合框1;
    Label 标签4;
    Label 标签5;
    Label 标签6;
    Slider 滑块条2;
    Button 按钮2;
    Button 按钮3;
    Label 状态;
    FileDialog 通用对话框1;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void fit_outer_size_once();

    Handler created_;
    Handler size_changed_;
    Handler about_to_be_destroyed_;
    bool outer_size_fixed_{false};
};
