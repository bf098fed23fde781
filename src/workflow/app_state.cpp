/*
 * Builds, queries and frees parts of an AppState: the image object is made without a library call,
 * the pending-work queue only on first use, and release empties everything in a fixed order.
 */
#include "workflow/app_state.h"

void create_image_object(AppState& state)
{
    state.image = std::make_unique<ImageObject>();
}

PendingWork& pending_work(AppState& state)
{
    if (!state.pending)
        state.pending = std::make_unique<PendingWork>();
    return *state.pending;
}

bool has_pending_work(const AppState& state)
{
    // A queue that was never made counts as idle, and this check does not create it.
    return state.pending && state.pending->busy();
}

void finish_pending_work(AppState& state)
{
    state.pending.reset();
}

void release_resources(AppState& state)
{
    finish_pending_work(state);
    state.current_path = std::string();
    if (state.image) {
        ImageLibrary::release(*state.image);
        state.image.reset();
    }
    state.preview_bytes = QByteArray();
}
