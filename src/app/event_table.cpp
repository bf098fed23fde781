/*
 * Wires each window and control event to its workflow handler through lambdas that capture the
 * local aliases by reference, so each handler reaches the caller's state and window when the event
 * fires.
 */
#include "app/event_table.h"

#include "ui/main_window.h"
#include "workflow/app_state.h"
#include "workflow/loading.h"
#include "workflow/quality_controls.h"
#include "workflow/saving.h"
#include "workflow/zoom_layout.h"

void bind_events(AppState& state, MainWindow& window)
{
    AppState& s = state;
    MainWindow& w = window;
    w.on_created([&] { register_drop_target(w); });
    w.on_size_changed([&] { layout_window(w); });
    // The drop target is revoked before pending work is finished.
    w.on_about_to_be_destroyed([&] {
        revoke_drop_target(w);
        finish_pending_work(s);
    });
    // The lambda returns the path as it stands whenever it is asked.
    w.通用对话框1.follow_picture([&] { return s.current_path; });
    w.拖放对象1.on_file_dropped([&](const std::string& path) { image_dropped(s, w, path); });
    w.按钮1.on_clicked([&] { open_image_dialog(s, w); });
    w.图片框1.on_double_clicked([&] { open_image_dialog(s, w); });
    w.画板1.on_double_clicked([&] { open_image_dialog(s, w); });
    w.画板1.on_left_pressed([&] { drag_preview(w); });
    w.外形框1.on_left_pressed([&] { drag_panel(w); });
    w.编辑框2.on_text_changed([&] { sync_quality_from_edit(s, w); });
    w.横向滚动条1.on_position_changed([&] { sync_quality_from_spinner(w); });
    w.滑块条1.on_position_changed([&] { sync_quality_from_slider(s, w); });
    // Both quality controls report being held or let go to the same hold_quality, with the flag
    // passed through.
    w.横向滚动条1.on_hand([&](bool held) { hold_quality(s, held); });
    w.滑块条1.on_hand([&](bool held) { hold_quality(s, held); });
    w.组合框1.on_item_selected([&] { apply_compression_ratio(s, w); });
    w.滑块条2.on_position_changed([&] { apply_zoom(s, w); });
    w.按钮2.on_clicked([&] { save_image(s, w); });
    w.按钮3.on_clicked([&] { save_image_as(s, w); });
}
