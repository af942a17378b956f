// What the platform needs set for the whole process before it runs, and
// undone on every way out.
#pragma once

namespace wavetally::base {

// Call first thing in main, before any output. On Windows: standard output
// and error in binary mode (the same bytes as elsewhere, LF line ends),
// UTF-8 output on a console, and a 1 ms system timer so that waits and the
// ping spacing are not rounded up to the 15.6 ms tick. Elsewhere nothing.
void SetUpProcess();

// Undoes what SetUpProcess changed outside the process: a console's output
// code page, which the shell that started the program shares. Call before
// every exit, the quick one included; safe from any thread, and again.
void RestoreProcess();

}  // namespace wavetally::base
