#include "app/program/autoruns.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "app/input/files_testing.hpp"
#include "app/input/host_input.hpp"
#include "app/tape/tape.hpp"
#include "app/typing/typing_testing.hpp"
#include "base/temp_dir_testing.hpp"

namespace tarvo {
namespace {

// Three machines with tape players; the given models and files.
struct Machines {
  std::vector<std::unique_ptr<Tarvo>> owned;
  std::vector<Tarvo*> list;
  explicit Machines(std::size_t n) {
    for (std::size_t i = 0; i < n; i++) {
      owned.push_back(NewTarvo(kAudioBackendSilent));
      InstallTape(*owned.back());
      list.push_back(owned.back().get());
    }
  }
};

TEST(StartAutoruns, SkipsModelsWithoutALoadCommandAndArmsTheRest) {
  test::TempDir dir("autoruns");
  const std::string p = dir.Write("p.bas", "10 PRINT \"HI\"\n");
  Machines ms(4);
  const std::vector<std::string> models{"ts2068", "48k", "next", "128k"};
  const std::vector<std::string> files{p, p, "q.bas", ""};
  testing::internal::CaptureStdout();
  auto ok = startAutoruns(ms.list, models, files, stdout);
  const std::string said = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(ok) << ok.error().Message();
  EXPECT_EQ(said, "Machine 1 (ts2068): -autorun is not available on this model; " + p + " was not loaded\n" +
                      "Machine 3 (next): -autorun is not available on this model; q.bas was not loaded\n");
  const bool armed[] = {false, true, false, false};
  for (std::size_t i = 0; i < 4; i++) EXPECT_EQ(ms.list[i]->autorun != nullptr, armed[i]) << "machine " << i + 1;
}

TEST(StartAutoruns, AnArmingErrorNamesTheMachine) {
  test::TempDir dir("autoruns");
  const std::string good = dir.Write("p.bas", "10 PRINT \"HI\"\n");
  const std::string bad = dir.Write("bad.bas", "PRINT 1\n");
  Machines ms(3);
  const std::vector<std::string> models{"48k", "plus3", "48k"};
  const std::vector<std::string> files{good, bad, good};
  auto ok = startAutoruns(ms.list, models, files, stdout);
  ASSERT_FALSE(ok);
  EXPECT_EQ(ok.error().Message(), "machine 2: autorun: bad: line does not start with a line number: \"PRINT 1\"");
  EXPECT_NE(ms.list[0]->autorun, nullptr);
  EXPECT_EQ(ms.list[2]->autorun, nullptr);  // the step ended at machine 2
}

// Keys the user strikes as a 48K with an -autorun file starts up, through the
// window's input, stop the autorun: they stand alone in the editor, with no
// LOAD "" typed after them, and no tape is started.
// The 48K's edit line, from E_LINE to its ENTER.
std::string editLine(Tarvo& m) {
  std::string l;
  for (u16 a = u16(m.memory.Read(23641) | m.memory.Read(23642) << 8); m.memory.Read(a) != 0x0D; a++)
    l += char(m.memory.Read(a));
  return l;
}

TEST(StartAutoruns, TheUsersKeysStopItAndStandAlone) {
  const std::string roms = std::string(TARVO_SHARED_DIR) + "/roms";
  if (!std::filesystem::exists(roms + "/48.rom")) GTEST_SKIP() << "no 48.rom in " << roms;
  test::TempDir dir("autoruns");
  const std::string p = dir.Write("p.bas", "10 PRINT 1\n");
  Machines ms(1);
  Tarvo& m = *ms.list[0];
  ASSERT_TRUE(loadModelROMs(m, "48k", roms).loaded);
  const std::vector<std::string> models{"48k"}, files{p};
  ASSERT_TRUE(startAutoruns(ms.list, models, files, stdout));
  test::NoMedia media;
  MachineInputState mi(media.files());
  gfx::InputState in;
  for (int frame = 0; frame < 400; frame++) {
    in.BeginFrame();
    // X, C and V, struck while the ROM starts up.
    if (frame >= 20 && frame < 80 && frame % 20 == 0)
      for (const bool down : {true, false}) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.keysym.sym = "xcv"[frame / 20 - 1];
        in.Handle(e);
      }
    handleHostInput(m, mi, nullptr, in);
    m.RunFrame();
  }
  EXPECT_EQ(m.autorun, nullptr);
  EXPECT_EQ(editLine(m),
            "\xFD"
            "cv")
      << "the edit line: CLEAR (the X at the K cursor), c, v";
  EXPECT_FALSE(m.tapeControl->Playing());
  EXPECT_EQ(test::ProgramText(m), "");
}

// "123" struck through the window's input while a 48K's -autorun types its
// LOAD "" (after its LOAD, its space, its first quote, its second): the
// autorun stops, what it had typed goes from the edit line (DELETE struck
// for each character, before the user's keys), and "123" stands alone there;
// the tape's program is not loaded.
TEST(StartAutoruns, KeysStruckWhileItTypesStandAloneInTheLine) {
  const std::string roms = std::string(TARVO_SHARED_DIR) + "/roms";
  if (!std::filesystem::exists(roms + "/48.rom")) GTEST_SKIP() << "no 48.rom in " << roms;
  test::TempDir dir("autoruns");
  const std::string p = dir.Write("p.bas", "10 PRINT 1\n");
  // The edit line's bytes after which the keys are struck: LOAD is 0xEF.
  for (const std::string typed : {"\xEF", "\xEF ", "\xEF \"", "\xEF \"\""}) {
    SCOPED_TRACE(std::to_string(typed.size()) + " characters typed");
    Machines ms(1);
    Tarvo& m = *ms.list[0];
    ASSERT_TRUE(loadModelROMs(m, "48k", roms).loaded);
    const std::vector<std::string> models{"48k"}, files{p};
    ASSERT_TRUE(startAutoruns(ms.list, models, files, stdout));
    test::NoMedia media;
    MachineInputState mi(media.files());
    gfx::InputState in;
    const auto line = [&m] { return editLine(m); };
    int frame = 0;
    const auto run = [&](int frames) {
      for (int i = 0; i < frames; i++, frame++) {
        handleHostInput(m, mi, nullptr, in);
        m.RunFrame();
        in.BeginFrame();
      }
    };
    while (line() != typed && frame < 1000) run(1);
    ASSERT_EQ(line(), typed);
    for (const SDL_Keycode k : {SDLK_1, SDLK_2, SDLK_3}) {
      for (const bool down : {true, false}) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.keysym.sym = k;
        in.Handle(e);
      }
      run(2);
    }
    run(200);
    EXPECT_EQ(m.autorun, nullptr);
    EXPECT_EQ(line(), "123");
    EXPECT_EQ(test::ProgramText(m), "");
  }
}

}  // namespace
}  // namespace tarvo
