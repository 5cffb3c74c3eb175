// Instavo: the console tool the installer runs at install and uninstall
// time. It prints nothing and always exits with 0.
#include <string>
#include <vector>

#include "install_actions.h"
#include "paths/paths.h"

int main(int argc, char** argv) {
  try {
    std::vector<std::string> arguments(argv, argv + argc);
    lumi::instavo::ToolEnvironment env = lumi::instavo::LoadToolEnvironment(lumi::DirectoryOf(lumi::ProgramPath()));
    lumi::instavo::RunInstavo(arguments, env);
  } catch (...) {
    // The installer only ever sees success.
  }
  return 0;
}
