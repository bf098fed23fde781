#pragma once
// Asks for a JPEG encoding of the picture with the settings the library holds, then passes the
// ratio and quality shown in the panel on to the library; both happen at once. The encoding is
// made off the GUI thread; when it is ready, and after the refreshes asked for before it, it is
// drawn over the whole canvas and its size written into the size label and the status line. The
// settings passed on govern the next encoding, not this one.

#include <cstdint>
#include <string>

struct AppState;
class MainWindow;

void refresh_preview(AppState& state, MainWindow& window);

// Writes the window's title from the current file, its size on disk and the size of the encoding
// shown (none while preview_bytes is empty).
void write_window_title(const AppState& state, MainWindow& window);

// The size of the file at path on disk; -1 when it cannot be read.
std::int64_t size_on_disk(const std::string& path);
