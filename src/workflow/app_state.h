#pragma once
// The program's own state for the whole run: one record, created empty by run_application and
// released once by release_resources. Handlers read and write its fields directly.

#include "image/image_library.h"
#include "names/window_title.h"
#include "workflow/pending_work.h"

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <string>

struct AppState {
    std::string current_path;            // never empty again once a path was chosen
    std::unique_ptr<ImageObject> image;  // the one image object of the run
    std::int32_t image_width{0};         // the picture's size as reported after the last load
    std::int32_t image_height{0};
    QByteArray preview_bytes;            // the most recent JPEG encoding; empty before the first
    std::unique_ptr<PendingWork> pending;  // the picture work not yet shown; made at first use
    // For the title: the file's size on disk when the picture was loaded, and once a save over it
    // has written, its size now; whether the last save failed.
    std::int64_t opened_bytes{-1};
    std::int64_t on_disk_bytes{-1};
    TitleFacts::Failed save_failed{TitleFacts::Failed::None};
};

// The state's queue of picture work, made on first use.
PendingWork& pending_work(AppState& state);

// Whether picture work is still to be shown: the window has not settled yet.
bool has_pending_work(const AppState& state);

// Ends the picture work when the window goes: saves asked for are written, the rest is dropped.
void finish_pending_work(AppState& state);

// Makes the empty image object (handle 0) without any call into the library.
void create_image_object(AppState& state);

// Frees the state in order: the path, the image object (released by the library, then freed),
// the preview bytes. Safe on a state that never loaded anything.
void release_resources(AppState& state);
