// What the platform needs set for the whole process before it runs.
#pragma once

namespace wavetally::base {

// Call first thing in main, before any output. On Windows: standard output
// and error in binary mode (the same bytes as elsewhere, LF line ends) and
// a 1 ms system timer so that waits and the ping spacing are not rounded up
// to the 15.6 ms tick. Elsewhere nothing. It changes nothing outside the
// process (the console's code page stays the shell's), so nothing needs
// undoing on the way out, however the process ends.
void SetUpProcess();

}  // namespace wavetally::base
