#include "app/program/media_at_start.hpp"

#include <gtest/gtest.h>

#include <cstdio>

#include "app/machine/machine_test_util.hpp"
#include "app/machine/rom_sources.hpp"

namespace tarvo {
namespace {

// What fn printed on its stream.
template <class Fn>
std::string captured(Fn fn) {
  std::FILE* f = std::tmpfile();
  fn(f);
  std::rewind(f);
  std::string s;
  for (int c; (c = std::fgetc(f)) != EOF;) s += char(c);
  std::fclose(f);
  return s;
}

TEST(StartROMs, TheModelsOwnSetOrTheDefaults) {
  RomFolder roms;
  struct Case {
    const char* model;
    startROMs want;
    std::string out;
  };
  const Case cases[] = {
      {"48k", startROMs::own, "48K mode\nLoaded 48K ROM\n"},
      {"plus3", startROMs::own, "+3 mode enabled (4 ROM banks)\nLoaded Spectrum +3 ROM\n"},
      {"foo", startROMs::fallback,
       "Unknown model: foo\nValid models: 48k, 128k, plus2, plus2a, plus3, spanish48k, spanish128k, spanishplus2, "
       "spanishplus3, ts2068, next\nLoaded 128K ROM (default)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    auto m = NewTarvo(kAudioBackendSilent);
    startROMs got{};
    // The machine's loaders print their mode line on the standard output.
    testing::internal::CaptureStdout();
    const std::string out = captured([&](std::FILE* f) { got = loadStartROMs(*m, c.model, roms.path, f); });
    const std::string modeLines = testing::internal::GetCapturedStdout();
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(modeLines + out, c.out);
  }
}

TEST(StartROMs, NoSetAtAllIsReported) {
  RomFolder empty;
  for (const char* name : {"48.rom", "128-0.rom", "128-1.rom"}) std::filesystem::remove(empty.path + "/" + name);
  if (resolveROMBytes("48.rom", empty.path) || resolveROMBytes("128-0.rom", empty.path))
    GTEST_SKIP() << "this build carries a built-in ROM set, so a run always finds one";
  auto m = NewTarvo(kAudioBackendSilent);
  startROMs got{};
  const std::string out = captured([&](std::FILE* f) { got = loadStartROMs(*m, "48k", empty.path, f); });
  EXPECT_EQ(got, startROMs::none);
  EXPECT_EQ(out, "Error: No ROM files found in ./rom/ or embedded in the binary\nPlease ensure ROM files are present\n");
}

}  // namespace
}  // namespace tarvo
