// The reports reached from a machine's keys.
#include <algorithm>

#include <gtest/gtest.h>

#include "app/bar/info_reports.hpp"
#include "app/bar/menu_bar_testing.hpp"
#include "app/deck/factory.hpp"
#include "app/input/files_testing.hpp"
#include "app/input/host_input.hpp"  // gfx input and its key codes
#include "base/log_capture_testing.hpp"
#include "base/temp_dir_testing.hpp"

namespace tarvo {
namespace {

// One frame's input with the keys pressed in it.
gfx::InputState pressed(std::initializer_list<SDL_Keycode> keys) {
  gfx::InputState in;
  // Modifiers are sent as ordinary key-down events, in the order given. No key-up follows, so
  // Shift or Alt is still held when the next key arrives.
  for (SDL_Keycode k : keys) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = k;
    in.Handle(e);
  }
  return in;
}

TEST(ReportHooks, ShiftF12WithoutAWindowPrintsTheConsoleReportInTheSameFrame) {
  auto m = NewTarvo(kAudioBackendSilent);
  test::NoMedia media;
  MachineInputState mi(media.files());
  // The window's hooks come first (a run whose menu bar could not be made
  // has them, with nothing in their cells).
  machineHooks hooks;
  installMachineHooks(hooks, *m, &mi.files);
  // A null bar makes wireReportHooks clear both callbacks that installMachineHooks may have set,
  // which leaves the console as the place for the report.
  wireReportHooks(nullptr, *m, mi);
  EXPECT_FALSE(m->OnInfo);
  EXPECT_FALSE(m->OnDiagnostics);
  // Must exist before the keys are handled, since the report is expected within that same call.
  test::LogCapture out;
  handleHostInput(*m, mi, nullptr, pressed({SDLK_LSHIFT, SDLK_F12}));
  const std::string text = out.text();
  EXPECT_TRUE(text.starts_with("\nRunning snapshot diagnostics...\n====================\nSNAPSHOT DIAGNOSTICS\n"))
      << text;
  EXPECT_TRUE(text.ends_with("\n===============\nEND DIAGNOSTICS\n===============\n")) << text;
}

// A bar wired to a machine's key hooks. media is declared before mi because members are built in
// that order and mi is made from media's files.
struct ReportHooksBar : test::BarFixture {
  test::TempDir dir{"hooks"};
  test::NoMedia media;
  MachineInputState mi{media.files()};
  void SetUp() override {
    test::BarFixture::SetUp();
    // Set before the wiring, because wireReportHooks copies the folder and would not see a later
    // change.
    mi.files.snapshotsDir = dir.Path();
    wireReportHooks(bar.get(), *m, mi);
  }
};

TEST_F(ReportHooksBar, TheKeysOpenTheReportsInTheTextWindow) {
  struct Case {
    std::initializer_list<SDL_Keycode> keys;
    std::string_view title;
    std::string text;
  } cases[] = {
      {{SDLK_F12}, "SNAPSHOT INFO", snapshotInfoText(*m, dir.Path())},
      {{SDLK_LALT, SDLK_i}, "TAPE INFO", tapeInfoText(*m)},
      {{SDLK_F3}, "DIAGNOSTICS", ""},
      {{SDLK_LSHIFT, SDLK_F12}, "DIAGNOSTICS", ""},
  };
  for (const Case& c : cases) {
    // Closes the window of the previous case, so the one found below was opened by this case's
    // keys.
    bar->activeModal.reset();
    std::fflush(out);
    // Marks the end of the output so far; the text past it is this case's echo alone.
    const long before = std::ftell(out);
    handleHostInput(*m, mi, nullptr, pressed(c.keys));
    ASSERT_NE(bar->activeModal, nullptr) << c.title;
    EXPECT_EQ(bar->activeModal->Title(), c.title);
    const std::string echoed = printed().substr(std::size_t(before));
    EXPECT_TRUE(echoed.starts_with(std::string(c.title) + "\n")) << echoed;
    // An empty text means only the title and the echo are checked.
    if (c.text.empty()) continue;
    const auto& lines = bar->activeModal->Lines();
    // A text with n line breaks has n + 1 lines, an empty last one included.
    EXPECT_EQ(lines.size(), std::size_t(std::count(c.text.begin(), c.text.end(), '\n') + 1)) << c.title;
    EXPECT_EQ(lines.front(), c.text.substr(0, c.text.find('\n'))) << c.title;
  }
}

}  // namespace
}  // namespace tarvo
