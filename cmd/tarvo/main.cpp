// Tarvo's entry point. On this platform the process keeps the standard
// streams it was started with, so a run from a shell prints to that shell.
#include <cstdio>
#include <string>
#include <vector>

#include "app/program/run_gui.hpp"

int main(int argc, char** argv) {
  // Report lines reach a file or a pipe as they are printed, so that a run
  // that is stopped (or killed) keeps what it has said.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return tarvo::RunGUI(args, argc > 0 ? argv[0] : "tarvo", tarvo::ConsoleStreams{});
}
