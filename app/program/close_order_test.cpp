// A whole start-up with everything that registers a close (sound, the
// remote-debug service, a link, the menu bar with its deck, the overlay, the
// mount drawer, the window), ended by an action script's quit, in a child
// process with a window of SDL's offscreen driver.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "app/program/run_gui.hpp"
#include "app/program/startup.hpp"
#include "base/log_writers.hpp"
#include "base/temp_dir_testing.hpp"
#include "pkg/scr/scr.hpp"
#include "pkg/tcp/tcp.hpp"

namespace tarvo {
namespace {

namespace fs = std::filesystem;

bool haveROMs() { return fs::exists(fs::path(TARVO_SHARED_DIR) / "roms" / "48.rom"); }

// A port on the loopback that nobody listens on just now.
int freePort() {
  auto probe = tcp::Listener::Listen("127.0.0.1:0");
  if (!probe) return 0;
  const std::string a = probe->Addr();
  return std::atoi(a.c_str() + a.rfind(':') + 1);
}

// Runs the program's start-up on args in the folder dir and prints the names
// of the closes, in the order shutdown ran them, on standard error; exits
// with the run's code.
[[noreturn]] void runAndTellCloses(const std::vector<std::string>& args, const std::string& dir) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  if (::chdir(dir.c_str()) != 0) std::exit(20);
  std::FILE* out = std::fopen("out.txt", "w");
  const ConsoleStreams io{stdin, out, out};
  pointLogWriters(out, out);
  scr::RegisterFormats();
  auto checked = checkCommandLine(args, "tarvo", io, builtinCardChecks());
  if (!std::holds_alternative<StartPlan>(checked)) std::exit(21);
  StartPlan& plan = std::get<StartPlan>(checked);
  std::string closes;
  plan.closeWatch = [&closes](std::string_view name) {
    if (!closes.empty()) closes += ", ";
    closes += name;
  };
  const int code = startAndRun(plan, io);
  std::fclose(out);
  std::fprintf(stderr, "closes: %s.\n", closes.c_str());
  std::exit(code);
}

// The closes run last opened first: the sound, the remote-debug service, the
// links, the deck, the menu bar, the overlay, the mount drawer's cache and
// the window, with the play button's and the tape deck's drawing caches
// (made after the links) between the service and the links.
TEST(CloseOrder, ShutdownClosesWhatStartUpOpenedInReverse) {
  if (!haveROMs()) GTEST_SKIP() << "no ROM images in ../shared/roms";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // SDL keeps some memory to the end of the process.
  setenv("LSAN_OPTIONS", "detect_leaks=0", 1);
  test::TempDir dir("closes");
  std::ofstream(dir.Path() + "/quit.kov") << "5 quit\n";
  const int port = freePort();
  ASSERT_GT(port, 0);
  const std::vector<std::string> args{"-settings=" + dir.Path() + "/settings.json",
                                      "-model=48k",
                                      "-dzrp=on",
                                      "-dzrp-port=0",
                                      "-listen=" + std::to_string(port),
                                      "-script",
                                      "quit.kov"};
  EXPECT_EXIT(runAndTellCloses(args, dir.Path()), ::testing::ExitedWithCode(0),
              "closes: sound, remote-debug service, tape deck, play button, links, deck, menu bar, overlay, drawer "
              "cache, window\\.\n");
  // Without sound its close is never registered.
  std::vector<std::string> quiet = args;
  quiet.push_back("-noaudio");
  EXPECT_EXIT(runAndTellCloses(quiet, dir.Path()), ::testing::ExitedWithCode(0),
              "closes: remote-debug service, tape deck, play button, links, deck, menu bar, overlay, drawer cache, "
              "window\\.\n");
}

}  // namespace
}  // namespace tarvo
