// The program behind each platform's entry point (main_posix.cpp,
// main_windows.cpp), which hands it the command line in UTF-8.
#pragma once

namespace wavetally::cli {

// Runs the program on its arguments, argv[0] first. Returns the exit status
// when the command line ends it early (help, a refused flag); otherwise the
// run ends the process itself.
int RunProgram(int argc, const char* const* argv);

}  // namespace wavetally::cli
