// Keys struck before a machine restarts (F1, the Machine menu's Reset, a
// model switch, a snapshot, a tape that loads by itself) never reach the
// machine it starts again as: only the keys struck after it do.
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/deck/factory.hpp"
#include "app/deck/model_switch.hpp"
#include "app/input/files_testing.hpp"
#include "app/input/host_input.hpp"
#include "app/snapshot/own.hpp"
#include "app/tape/tape.hpp"
#include "app/typing/typist.hpp"
#include "base/log_capture_testing.hpp"
#include "pkg/tap/tap.hpp"

namespace tarvo {
namespace {

const std::string kRestartROMs = std::string(TARVO_SHARED_DIR) + "/roms";

// The window's side of a machine: each frame its key events reach the
// machine as the frame loop hands them over (handleHostInput, or
// releaseHostKeys while a menu has the keyboard), then the machine runs the
// frame.
struct KeyWindow {
  Tarvo& m;
  test::NoMedia media;
  MachineInputState mi{media.files()};
  gfx::InputState in;
  // The Spectrum keys seen down on the matrix, by row and column.
  std::set<std::pair<int, int>> seen;

  void frame(const std::vector<std::pair<SDL_Keycode, bool>>& keys = {}, bool menu = false) {
    in.BeginFrame();
    for (const auto& [k, down] : keys) {
      SDL_Event e{};
      e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
      e.key.keysym.sym = k;
      in.Handle(e);
    }
    if (menu)
      releaseHostKeys(m, mi.keyboard, in);
    else
      handleHostInput(m, mi, nullptr, in);
    for (int r = 0; r < 8; r++)
      for (int c = 0; c < 5; c++)
        if (!(m.io.keyboard[std::size_t(r)] >> c & 1)) seen.insert({r, c});
    m.RunTurboAwareFrame(false);
  }
  void run(int frames, bool menu = false) {
    for (int i = 0; i < frames; i++) frame({}, menu);
  }
};

// Taps of the keys of a text, all in one frame: a typing tool's burst, which
// the ROM takes some two and a half frames a key.
std::vector<std::pair<SDL_Keycode, bool>> strokesOf(std::string_view text) {
  std::vector<std::pair<SDL_Keycode, bool>> out;
  for (char c : text) {
    const SDL_Keycode k = c == '\n' ? SDLK_RETURN : SDL_Keycode(c);
    out.push_back({k, true});
    out.push_back({k, false});
  }
  return out;
}

TEST(KeyRestarts, KeysStruckBeforeARestartNeverReachTheMachine) {
  if (!std::filesystem::exists(kRestartROMs + "/48.rom")) GTEST_SKIP() << "no 48.rom in " << kRestartROMs;
  test::LogCapture quiet;
  struct Case {
    const char* name;
    // Restarts the machine, given the state it had at the editor, and
    // forgets the keys seen down until then.
    std::function<void(KeyWindow&, const std::vector<u8>& image)> restart;
    std::vector<std::pair<int, int>> after;  // the keys that reach the machine after it
  };
  const Case cases[] = {
      {"F1",
       [](KeyWindow& w, const std::vector<u8>&) {
         w.seen.clear();
         w.frame({{SDLK_F1, true}, {SDLK_F1, false}});
       },
       {}},
      // The keys struck after F1 in the same frame are the new machine's.
      {"F1 with a key after it in the same frame",
       [](KeyWindow& w, const std::vector<u8>&) {
         w.seen.clear();
         w.frame({{SDLK_e, true}, {SDLK_e, false}, {SDLK_F1, true}, {SDLK_F1, false}, {SDLK_1, true}, {SDLK_1, false}});
       },
       {{3, 0}}},
      // The menu has the keyboard a few frames before and after its Reset.
      {"the Machine menu's Reset",
       [](KeyWindow& w, const std::vector<u8>&) {
         w.run(3, true);
         w.m.Reset();
         w.seen.clear();
         w.run(3, true);
       },
       {}},
      {"a model switch",
       [](KeyWindow& w, const std::vector<u8>&) {
         w.run(3, true);
         ASSERT_TRUE(switchModelLive(w.m, "48k", kRestartROMs));
         w.seen.clear();
         w.run(3, true);
       },
       {}},
      {"a snapshot opened",
       [](KeyWindow& w, const std::vector<u8>& image) {
         ASSERT_TRUE(LoadSnapshotData(w.m, image));
         w.m.paused = false;
         w.seen.clear();
       },
       {}},
      {"a tape that loads by itself",
       [](KeyWindow& w, const std::vector<u8>&) {
         w.run(3, true);
         ASSERT_TRUE(AutoloadTape(w.m, w.m.tapeControl, kDefaultTypistRunAhead));
         w.seen.clear();
         w.run(3, true);
       },
       {}},
  };
  // 10 POKE 16384,255
  const std::vector<u8> poke{0x00, 0x0A, 23,  0x00, 0xF4, '1', '6',  '3',  '8',  '4',  0x0E, 0x00, 0x00, 0x00,
                             0x40, 0x00, ',', '2',  '5',  '5', 0x0E, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x0D};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = NewTarvo(kAudioBackendSilent);
    ASSERT_TRUE(loadModelROMs(*m, "48k", kRestartROMs).loaded);
    TapePlayer& tape = InstallTape(*m);
    ASSERT_TRUE(tape.loadTAP(tap::EncodeProgram("poke", poke, 10)));
    tape.st.Loaded = true;
    tape.SetMode(kTapeFast);
    KeyWindow w{*m};
    w.run(250);
    auto image = SnapshotBytes(*m);
    ASSERT_TRUE(image);
    // A line struck at once: the ROM has taken a few of its keys when the
    // machine restarts.
    w.frame(strokesOf("10 rem bookkeeper committee\n"));
    w.run(5);
    c.restart(w, *image);
    w.run(300);
    EXPECT_EQ(std::vector(w.seen.begin(), w.seen.end()), c.after) << "the keys down on the matrix after the restart";
    if (std::string(c.name) == "a tape that loads by itself") {
      EXPECT_EQ(m->memory.Read(0x4000), 0xFF) << "the program typed in, loaded and run";
    }
  }
}

}  // namespace
}  // namespace tarvo
