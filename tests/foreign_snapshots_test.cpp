// Foreign snapshot files of the +3 made and read by the program run as a
// process, and read by outside tools.
#include <filesystem>
#include <future>
#include <regex>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/file.hpp"
#include "base/shell_testing.hpp"
#include "base/temp_dir_testing.hpp"
#include "tests/process.hpp"

namespace tarvo::e2e {
namespace {

using test::HaveCommands;
using test::Ran;
using test::Shell;
using test::ShellQuote;

std::vector<ProcessResult> runAll(const std::vector<std::vector<std::string>>& runs, const std::string& cwd) {
  std::vector<std::future<ProcessResult>> started;
  for (const auto& args : runs)
    started.push_back(
        std::async(std::launch::async, [args, cwd] { return runProcess(TARVO_EXE, "tarvo", args, cwd); }));
  std::vector<ProcessResult> out;
  for (auto& r : started) out.push_back(r.get());
  return out;
}

// The value a script's "dump-mem ... <label>" printed, or -1.
int dumped(const std::string& out, const std::string& label) {
  std::smatch m;
  if (!std::regex_search(out, m, std::regex("\n" + label + "=([0-9]+)\n"))) return -1;
  return std::stoi(m[1]);
}

// The screen rows of each dump-screen in order, one text per dump.
std::vector<std::string> screens(const std::string& out) {
  std::vector<std::string> dumps;
  std::string cur;
  for (std::size_t at = 0; (at = out.find("screen[", at)) != std::string::npos;) {
    const std::size_t end = out.find('\n', at);
    const std::string line = out.substr(at, end - at);
    if (line.starts_with("screen[00]") && !cur.empty()) {
      dumps.push_back(cur);
      cur.clear();
    }
    cur += line + "\n";
    at = end;
  }
  if (!cur.empty()) dumps.push_back(cur);
  return dumps;
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) n++;
  return n;
}

// A +3 running a BASIC program that prints for ever, in 48 BASIC (chosen from
// its start-up menu, which pages ROM 3 through 0x1FFD and locks the paging)
// and in +3 BASIC, saved by an action script as .z80 and started again from
// that file with -snapshot: it comes back on the ROM it was saved on and the
// program goes on printing. The file holds 0x1FFD where outside readers look
// for it (byte 86 of a 55-byte extended header); snapconv reads it, and a
// .z80 that snapconv writes from it (through an .szx) loads as well. The same
// +3 saving a .sna, which has no room for 0x1FFD, is told where that file
// loads.
TEST(ForeignSnapshots, APlus3ComesBackFromItsZ80OnItsROMAndRuns) {
  const std::string roms = std::string(TARVO_SHARED_DIR) + "/roms";
  auto rom3 = ReadFile(roms + "/plus3-3.rom", 16384);
  if (!rom3) GTEST_SKIP() << "no +3 ROM images in ../shared/roms";
  // A word that tells ROM 3 from the +3's other ROMs.
  u16 at = 0;
  std::vector<std::vector<u8>> others;
  for (const char* name : {"plus3-0.rom", "plus3-1.rom", "plus3-2.rom"}) {
    auto r = ReadFile(roms + "/" + name, 16384);
    ASSERT_TRUE(r) << r.error().Message();
    others.push_back(*r);
  }
  const auto word = [](const std::vector<u8>& r, u16 a) { return r[a] | r[a + 1] << 8; };
  for (bool same = true; same; at += 2) {
    same = false;
    for (const auto& o : others) same = same || word(o, at) == word(*rom3, at);
    if (!same) break;
  }
  const int rom3Word = word(*rom3, at);
  const std::string romAt = fmt::format("0x{:04X}", at);

  test::TempDir dir("plus3-z80");
  // The program prints "hi " for ever, the scroll count kept up so that the
  // screen scrolls without asking. 48 BASIC takes its keywords as single
  // keys, +3 BASIC as words.
  struct Case {
    std::string name, menu, program, run;
    u8 port1FFD;  // as the menu leaves it, or 0xFF: as the program's ROM calls leave it
  };
  const Case cases[] = {
      {"basic48", "0 key down\n0 key down\n0 key down\n", "10 p\"hi \";:o23692,255:g10", "r", 0x04},
      {"plus3basic", "0 key down\n", "10 print \"hi \";: poke 23692,255: go to 10", "run", 0xFF},
  };
  std::vector<std::vector<std::string>> saves;
  for (const Case& c : cases) {
    // Each offset counts from the end of the keys before it.
    const std::string script = dir.Write(
        c.name + "-save.kov",
        "wait-boot\n" + c.menu + "25 key enter\n75 type " + c.program + "\n80 key enter\n90 type " + c.run +
            "\n95 key enter\nwait-screen 5 \"hi hi\" timeout=30s\n0 dump-mem " + romAt + " 16 rom\n0 snapshot-save " +
            (dir / c.name) + ".z80\n0 snapshot-save " + (dir / c.name) + ".sna\n1 quit\n");
    saves.push_back({"-noaudio", "-model=plus3", "-settings=" + dir.Path() + "/settings.json", "-script=" + script});
  }
  const auto saved = runAll(saves, dir.Path());
  std::vector<std::string> files;
  for (std::size_t i = 0; i < std::size(cases); i++) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const ProcessResult& r = saved[i];
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_NE(r.out.find(" -> snapshot-save " + (dir / c.name) + ".z80 (Z80)\n"), std::string::npos) << r.out;
    EXPECT_EQ(count(r.out, "will load on"), 1u) << r.out;
    EXPECT_NE(r.out.find(c.name + ".sna will load on a 128K, not on this +3: .tvs keeps everything\n"),
              std::string::npos)
        << r.out;
    if (c.port1FFD == 0x04) {
      EXPECT_EQ(dumped(r.out, "rom"), rom3Word) << r.out;
    }
    auto z80 = ReadFile(dir / c.name + ".z80", 1 << 20);
    ASSERT_TRUE(z80) << z80.error().Message();
    ASSERT_GT(z80->size(), 87u);
    EXPECT_EQ((*z80)[30] | (*z80)[31] << 8, 55);
    EXPECT_EQ((*z80)[34], 7) << "a +3";
    EXPECT_EQ((*z80)[36], 0);
    if (c.port1FFD != 0xFF) {
      EXPECT_EQ((*z80)[86], c.port1FFD);
    }
    files.push_back(dir / c.name + ".z80");
  }

  // snapconv reads the file as a +3's and writes it back through an .szx.
  if (HaveCommands({"snapconv", "snapdump"})) {
    for (std::size_t i = 0; i < std::size(cases); i++) {
      const std::string own = dir / cases[i].name, outside = dir / (cases[i].name + "-outside");
      const u8 port1FFD = (*ReadFile(own + ".z80", 1 << 20))[86];
      const Ran dump = Shell("snapdump " + ShellQuote(own + ".z80"));
      EXPECT_EQ(dump.status, 0) << dump.out;
      EXPECT_NE(dump.out.find("machine: Spectrum +3\n"), std::string::npos) << dump.out;
      EXPECT_NE(dump.out.find(fmt::format("+3 mem: 0x{:02x}\n", port1FFD)), std::string::npos) << dump.out;
      const Ran toSZX = Shell("snapconv " + ShellQuote(own + ".z80") + " " + ShellQuote(own + ".szx"));
      ASSERT_EQ(toSZX.status, 0) << toSZX.out;
      const Ran back = Shell("snapconv " + ShellQuote(own + ".szx") + " " + ShellQuote(outside + ".z80"));
      ASSERT_EQ(back.status, 0) << back.out;
      auto z80 = ReadFile(outside + ".z80", 1 << 20);
      ASSERT_TRUE(z80) << z80.error().Message();
      ASSERT_GT(z80->size(), 87u);
      EXPECT_EQ((*z80)[30] | (*z80)[31] << 8, 55) << "snapconv's +3 .z80";
      EXPECT_EQ((*z80)[86], port1FFD) << "the same 0x1FFD";
      files.push_back(outside + ".z80");
    }
  } else {
    ADD_FAILURE() << "snapconv and snapdump (fuse-emulator-utils, scripts/setup.sh) are needed";
  }

  std::vector<std::vector<std::string>> loads;
  for (const std::string& f : files) {
    const std::string script = dir.Write(std::filesystem::path(f).stem().string() + "-load.kov",
                                         "0 dump-mem " + romAt + " 16 rom\n5 dump-screen\n50 dump-screen\n51 quit\n");
    loads.push_back({"-noaudio", "-model=plus3", "-settings=" + dir.Path() + "/settings.json", "-snapshot=" + f,
                     "-script=" + script});
  }
  const auto loaded = runAll(loads, dir.Path());
  for (std::size_t i = 0; i < files.size(); i++) {
    SCOPED_TRACE(files[i]);
    const ProcessResult& r = loaded[i];
    ASSERT_EQ(r.code, 0) << r.err;
    const int savedRom = dumped(saved[i % std::size(cases)].out, "rom");
    EXPECT_EQ(dumped(r.out, "rom"), savedRom) << "the ROM it was saved on\n" << r.out;
    const auto shown = screens(r.out);
    ASSERT_EQ(shown.size(), 2u) << r.out;
    for (const auto& s : shown) {
      EXPECT_GE(count(s, "hi hi hi"), 3u) << s;
      EXPECT_EQ(s.find("Amstrad"), std::string::npos) << s;
    }
    EXPECT_NE(shown[0], shown[1]) << "the program goes on printing";
  }
}

}  // namespace
}  // namespace tarvo::e2e
