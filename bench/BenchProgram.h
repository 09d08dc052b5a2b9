#ifndef BENCH_BENCHPROGRAM_H
#define BENCH_BENCHPROGRAM_H

// Starts the GUI library and builds the main window, the key list and the
// codec as the program does, once. False without an X display.
bool StartBenchProgram();

#endif
