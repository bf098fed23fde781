#include "workflow/saving.h"

#include "names/file_names.h"
#include "ui/main_window.h"
#include "workflow/app_state.h"
#include "workflow/preview.h"

void save_image(AppState& state, MainWindow& window)
{
    const std::string extension = file_extension(state.current_path);
    if (extension.empty())
        return;
    const ImageFormat format = format_for_extension(extension);
    // The status line reads the size label as the refreshes asked for before leave it, so it is
    // written at its turn; the canvas's size and the path are those of now.
    const int width = window.画板1.width();
    const int height = window.画板1.height();
    const auto status = [&window, width, height](const std::string& saved_path) {
        window.状态.set_caption(resolution_segment(width, height) + size_segment(window.标签5.caption()) +
                                path_segment(saved_path));
    };
    if (format == ImageFormat::Unknown) {
        pending_work(state).write_status([status] { status({}); });
        return;
    }
    const std::string path = state.current_path;
    pending_work(state).save(
        ImageLibrary::snapshot(*state.image), path, format,
        [status, path](const PendingWork::Outcome& done) { status(done.written ? path : std::string()); },
        [&state, &window, path](const PendingWork::Outcome& done) {
            // The title is another file's once another has been opened.
            if (path != state.current_path)
                return;
            // The file on disk is the one just written, whatever became of the status line.
            if (done.written)
                state.on_disk_bytes = size_on_disk(path);
            state.save_failed = done.written ? TitleFacts::Failed::None : TitleFacts::Failed::Save;
            write_window_title(state, window);
        });
}

void save_image_as(AppState& state, MainWindow& window)
{
    FileDialog& dialog = window.通用对话框1;
    dialog.set_filter_index(save_filter_index());
    dialog.set_file_name(default_save_name(state.current_path));
    dialog.set_type(FileDialog::Save);
    dialog.set_filter(save_filter());
    dialog.set_option(1);  // ask before overwriting an existing file
    dialog.show();
    const std::string extension = file_extension(dialog.file_name());
    if (extension.empty())
        return;
    const ImageFormat format = format_for_extension(extension);
    if (format == ImageFormat::Unknown)
        return;
    pending_work(state).save(ImageLibrary::snapshot(*state.image), dialog.file_name(), format, nullptr,
                             [&state, &window, shown = state.current_path](const PendingWork::Outcome& done) {
                                 if (shown != state.current_path)
                                     return;  // the title is another file's now
                                 state.save_failed = done.written ? TitleFacts::Failed::None : TitleFacts::Failed::SaveAs;
                                 write_window_title(state, window);
                             });
}
