/*
 * Starts preview refreshes and writes the window's title. refresh_preview snapshots the library's
 * settings, moves the panel's ratio and quality into the library, and asks PendingWork to prepare
 * ahead. It then queues the encoding; the callback stores the bytes, draws them and rewrites the
 * size label, status line and title. write_window_title gathers TitleFacts from AppState and the
 * library, and size_on_disk supplies the on-disk size.
 */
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
    // The encoding being shown and the settings just set together tell the preparers which quality
    // comes next.
    pending.prepare_next(encoding, ImageLibrary::snapshot(image));
    // Width and height are captured by value, so a later resize of the canvas does not change this
    // drawing.
    pending.encode(PendingWork::Shows::Refresh, encoding, [&state, &window, width, height](const PendingWork::Outcome& done) {
        state.preview_bytes = done.bytes;
        window.画板1.draw_whole_as_at(Picture::from_bytes(state.preview_bytes), width, height);
        window.标签5.set_caption(size_text(state.preview_bytes.size()));
        window.状态.set_caption(resolution_segment(width, height) + size_segment(window.标签5.caption()));
        write_window_title(state, window);
    });
}

// What "保存" would write now: the settings the library holds, the format of the file's name.
void write_window_title(const AppState& state, MainWindow& window)
{
    const ImageObject& image = *state.image;
    TitleFacts facts;
    facts.path = state.current_path;
    facts.opened_bytes = state.opened_bytes;
    facts.on_disk_bytes = state.on_disk_bytes;
    facts.save_format = format_for_extension(file_extension(state.current_path));
    // -1 when the library has no size kept for these settings in the save format.
    facts.save_bytes = ImageLibrary::kept_file_size(ImageLibrary::snapshot(image), facts.save_format).value_or(-1);
    facts.left_out = ImageLibrary::left_out_of(image, facts.save_format);
    facts.incomplete = ImageLibrary::incomplete(image);
    // An empty path is never unreadable; only an open path with no image handle is.
    facts.unreadable = !state.current_path.empty() && image.handle() == 0;
    facts.failed = state.save_failed;
    window.set_title(window_title(facts));
}

std::int64_t size_on_disk(const std::string& path)
{
    const QFileInfo file(QString::fromStdString(path));
    // A directory or missing path is not a file and gives -1.
    return file.isFile() ? file.size() : -1;
}
