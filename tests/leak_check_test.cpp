// The sanitizer build's leak check: leaks inside outside libraries are
// suppressed by the suppressions built into every binary
// (scripts/leak_suppressions.txt), so the program started by hand, with no
// sanitizer options in its environment, ends its clean quit with status 0,
// while a leak of ours still fails its run.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/temp_dir_testing.hpp"
#include "base/types.hpp"
#include "tests/process.hpp"
#include "tests/xserver.hpp"

namespace tarvo::e2e {
namespace {

namespace fs = std::filesystem;

#ifdef __SANITIZE_ADDRESS__
constexpr bool kLeakChecked = true;
#else
constexpr bool kLeakChecked = false;
#endif

// The environment a test gives its child: its own without the sanitizers'
// options (so the leak checker is on, with only its built-in suppressions),
// plus the drivers given.
std::vector<std::string> childEnvironment(const std::vector<std::string>& drivers) {
  return environmentWithout({"SDL_VIDEODRIVER", "SDL_AUDIODRIVER", "ASAN_OPTIONS", "LSAN_OPTIONS"}, drivers);
}

// Run by ALeakOfOursStillFails only, as a process of its own.
TEST(LeakCheck, DISABLED_ALeakOfOurs) {
  u8* kept = new u8[4096];
  kept[0] = 0x5A;
  EXPECT_EQ(kept[0], 0x5A);
  kept = nullptr;
}

TEST(LeakCheck, ALeakOfOursStillFails) {
  if (!kLeakChecked) GTEST_SKIP() << "not a sanitizer build";
  const std::vector<std::string> env = childEnvironment({});
  const ProcessResult r =
      runProcess("/proc/self/exe", "e2e_test",
                 {"--gtest_also_run_disabled_tests", "--gtest_filter=LeakCheck.DISABLED_ALeakOfOurs"}, "", &env);
  EXPECT_NE(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("ERROR: LeakSanitizer: detected memory leaks"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Direct leak of 4096 byte(s) in 1 object(s)"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("leak_check_test.cpp"), std::string::npos) << r.err;
}

// The program started as a user starts it, then quit by its action script:
// on the offscreen driver, and on the X display when there is one (where SDL
// opens D-Bus, which keeps a buffer it never frees).
TEST(LeakCheck, TheProgramsCleanQuitExitsZero) {
  if (!kLeakChecked) GTEST_SKIP() << "not a sanitizer build";
  std::vector<std::string> drivers = {"offscreen"};
  if (const char* display = std::getenv("DISPLAY"); display && *display) drivers.push_back("x11");
  for (const std::string& driver : drivers) {
    SCOPED_TRACE(driver);
    test::TempDir dir("leak-check");
    const fs::path root = dir.Path();
    std::ofstream(root / "quit.kov") << "100 quit\n";
    const std::vector<std::string> env = childEnvironment({"SDL_VIDEODRIVER=" + driver, "SDL_AUDIODRIVER=dummy"});
    const ProcessResult r = runProcess(
        TARVO_EXE, "tarvo",
        {"-settings=" + (root / "settings.json").string(), "-noaudio", "-script", (root / "quit.kov").string()},
        root.string(), &env);
    EXPECT_NE(r.out.find("script: frame 100 -> quit\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err.find("LeakSanitizer"), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace tarvo::e2e
