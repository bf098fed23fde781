#pragma once
// What the user feels on big pictures made from one photo: how long the event loop is blocked at
// most while inputs come at 60 a second, and how long after the last input the display settles,
// against one plain libjpeg-turbo encoding at the same settings measured in the same process.

#include <QImage>
#include <QString>

#include <memory>

struct AppState;
class MainWindow;

// Waits until the picture work is shown and the canvas has painted its sharp part.
void settle_display(AppState& state, MainWindow& window);

// Makes 9, 24 and 100 megapixel JPEGs from the photo and prints one table row for each.
int run_feel_table(const QString& photo, const QString& program);

// Makes 9, 24 and 100 megapixel JPEGs from the photo and runs the program with the row option on
// each, in a process of its own, printing the rows it gives.
void print_rows_at_sizes(const QString& photo, const QString& program, const QString& row_option);

// One row, for one picture, in the process it runs in.
int run_feel_row(const QString& picture);

// The program's window as run_application opens it, shown and exposed on the platform.
std::unique_ptr<MainWindow> open_shown_window(AppState& state);

// The user's choice of an item in the ratio box.
void choose_ratio(MainWindow& window, int ratio);

// One plain libjpeg-turbo encoding of the picture (already reduced by the ratio) at the quality
// (jpeg_floor.h: one thread, its SIMD, optimised Huffman tables), the yardstick of the tables.
// Wall and CPU time in ms.
struct EncodingTime {
    double wall;
    double cpu;
};
EncodingTime one_encoding(const QImage& reduced, int quality);

// The process's peak resident size so far (VmHWM), in kilobytes; -1 where the system has no
// /proc (the benchmark's figures are taken on Linux).
long peak_kilobytes();
// Starts the peak over from what the process holds now (Linux: /proc/self/clear_refs).
void reset_peak_memory();
