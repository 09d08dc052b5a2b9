#ifndef BENCH_BENCHPROGRAM_H
#define BENCH_BENCHPROGRAM_H

// Starts the GUI library and builds the main window, the key list and the
// codec as the program does, once. False without an X display.
bool StartBenchProgram();

// Shows or hides the log window and runs the event loop until the window
// is on the screen (or off it) as asked.
void ShowBenchLogWindow(bool show);

#endif
