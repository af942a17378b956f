// wmain (with -municode): the arguments as UTF-16, which hold any text. The
// narrow argv of main would be in the ANSI code page, where most of it has
// no place, and not the UTF-8 the program reads.
#include <string>
#include <vector>

#include "base/output.hpp"
#include "cli/arguments_windows.hpp"
#include "cli/program.hpp"

int wmain(int argc, wchar_t** argv) {
  using namespace wavetally;
  auto args = cli::Utf8Arguments(argc, argv);
  if (!args) {
    base::WriteAll(base::StdStream::Err, args.error().text() + "\n");
    return 2;  // as for any other command line refused
  }
  std::vector<const char*> narrow;
  for (const std::string& arg : *args)
    narrow.push_back(arg.c_str());
  narrow.push_back(nullptr);
  return cli::RunProgram(argc, narrow.data());
}
