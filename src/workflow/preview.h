#pragma once
// Asks for a JPEG encoding of the picture with the settings the library holds, then passes the
// ratio and quality shown in the panel on to the library; both happen at once. The encoding is
// made off the GUI thread; when it is ready, and after the refreshes asked for before it, it is
// drawn over the whole canvas and its size written into the size label and the status line. The
// settings passed on govern the next encoding, not this one.

struct AppState;
class MainWindow;

void refresh_preview(AppState& state, MainWindow& window);
