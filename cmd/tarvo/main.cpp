// Tarvo's entry point. On this platform the process keeps the standard
// streams it was started with, so a run from a shell prints to that shell.
#include <string>
#include <vector>

#include "app/program/run_gui.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return tarvo::RunGUI(args, argc > 0 ? argv[0] : "tarvo", tarvo::ConsoleStreams{});
}
