#pragma once
// The program's start and end: creates the state and the window, runs the event loop until the
// window is closed, then releases the state. Returns the process's exit code (0).

#include <memory>

struct AppState;
class MainWindow;

int run_application(int& argc, char** argv);

// Builds the window over the state, binds the event table to it and then raises its created
// event. The state must outlive the window. run_application, the tests and the benchmark start
// the program through it.
std::unique_ptr<MainWindow> open_main_window(AppState& state);

// Has big blocks (decoded pictures, the JPEG encoder's buffers) handed back to the system as soon
// as they are freed, so that memory use stays near what is alive. run_application calls it.
void return_big_blocks_to_the_system();

// Makes Simplified Chinese the language of every text Qt writes for the program, whatever the
// system's: dates, numbers and file types (QLocale's default). run_application calls it first.
void speak_the_program_language();
