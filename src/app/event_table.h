#pragma once
// The program's one event table: binds every event of the window and its controls to its handler
// in the workflow. Each behaviour of the program is one hop from here. The state and the window
// must outlive the bindings (the window's own about-to-be-destroyed event is the last to run).

struct AppState;
class MainWindow;

void bind_events(AppState& state, MainWindow& window);
