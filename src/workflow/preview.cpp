#include "workflow/preview.h"

#include "names/file_names.h"
#include "ui/main_window.h"
#include "workflow/app_state.h"

#include <QFileInfo>

void refresh_preview(AppState& state, MainWindow& window)
{
    ImageObject& image = *state.image;
    const PictureSnapshot encoding = ImageLibrary::snapshot_for_encoding(image);
    ImageLibrary::set_compression_ratio(image, static_cast<std::uint8_t>(text_to_int(window.组合框1.text())));
    ImageLibrary::set_quality(image, static_cast<std::uint8_t>(window.滑块条1.position()));

    // The canvas's size now is what this refresh shows, whatever the canvas does meanwhile.
    const int width = window.画板1.width();
    const int height = window.画板1.height();
    PendingWork& pending = pending_work(state);
    pending.prepare_next(encoding, ImageLibrary::snapshot(image));
    pending.encode(PendingWork::Shows::Refresh, encoding, [&state, &window, width, height](const PendingWork::Outcome& done) {
        state.preview_bytes = done.bytes;
        window.画板1.draw_whole_as_at(Picture::from_bytes(state.preview_bytes), width, height);
        window.标签5.set_caption(size_text(state.preview_bytes.size()));
        window.状态.set_caption(resolution_segment(width, height) + size_segment(window.标签5.caption()));
        write_window_title(state, window);
    });
}

void write_window_title(const AppState& state, MainWindow& window)
{
    const std::int64_t shown = state.preview_bytes.isEmpty() ? -1 : state.preview_bytes.size();
    window.set_title(window_title(state.current_path, state.file_bytes, shown));
}

std::int64_t size_on_disk(const std::string& path)
{
    const QFileInfo file(QString::fromStdString(path));
    return file.isFile() ? file.size() : -1;
}
