#include "workflow/quality_controls.h"

#include "names/file_names.h"
#include "ui/main_window.h"
#include "workflow/app_state.h"
#include "workflow/preview.h"

#include <string>

void sync_quality_from_slider(AppState& state, MainWindow& window)
{
    window.编辑框2.set_text(std::to_string(window.滑块条1.position()));
    window.横向滚动条1.set_position(window.滑块条1.position());
    refresh_preview(state, window);
}

void sync_quality_from_edit(AppState& state, MainWindow& window)
{
    window.滑块条1.set_position(text_to_int(window.编辑框2.text()));
    refresh_preview(state, window);
}

void sync_quality_from_spinner(MainWindow& window)
{
    window.编辑框2.set_text(std::to_string(window.横向滚动条1.position()));
}

void hold_quality(AppState& state, bool held)
{
    pending_work(state).hold(held);
}

void apply_compression_ratio(AppState& state, MainWindow& window)
{
    const auto ratio = static_cast<std::uint8_t>(text_to_int(window.组合框1.text()));
    ImageLibrary::set_compression_ratio(*state.image, ratio);
    // The next refresh encodes at the new ratio; the idle workers reduce the picture for it now.
    // Nothing of the panel changes, but the title tells what "保存" would write at the new ratio.
    pending_work(state).prepare(ImageLibrary::snapshot(*state.image));
    write_window_title(state, window);
}
