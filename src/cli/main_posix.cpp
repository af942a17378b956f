// POSIX hands over the arguments as bytes (UTF-8 under a UTF-8 locale); they
// go on as they are.
#include "cli/program.hpp"

int main(int argc, char** argv) {
  return wavetally::cli::RunProgram(argc, argv);
}
