// The command line of the built program, run as a process.
#include <filesystem>
#include <fstream>
#include <future>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/next/boot/boot_testing.hpp"
#include "app/snapshot/multisnapshot.hpp"
#include "base/file.hpp"
#include "base/temp_dir_testing.hpp"
#include "pkg/basic/basic.hpp"
#include "pkg/fetch/archive_testing.hpp"
#include "pkg/fetch/fetch_testing.hpp"
#include "pkg/nextcard/setup_testing.hpp"
#include "pkg/tap/tap.hpp"
#include "pkg/tzx/tzx_testing.hpp"
#include "tests/process.hpp"

namespace tarvo::e2e {
namespace {

ProcessResult tarvo(const std::vector<std::string>& args) { return runProcess(TARVO_EXE, "tarvo", args); }

// Starts one run per case at once; the results come back in case order.
template <class Case>
std::vector<ProcessResult> runAll(const Case& cases) {
  std::vector<std::future<ProcessResult>> runs;
  for (const auto& c : cases) runs.push_back(std::async(std::launch::async, tarvo, c.args));
  std::vector<ProcessResult> out;
  for (auto& r : runs) out.push_back(r.get());
  return out;
}

std::string usage() { return slurp(std::string(TARVO_TESTDATA_DIR) + "/usage.txt"); }

TEST(CommandLine, ExitsWithItsCodeAndMessages) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out, err;
  };
  const Case cases[] = {
      {{"-version"}, 0, "Tarvo 0.51.1 (build 22)\n", ""},
      {{"--version"}, 0, "Tarvo 0.51.1 (build 22)\n", ""},
      // A switch takes on/off as well as true/false, in any case.
      {{"-dzrp=on", "-dzrp-break=off", "-noaudio=ON", "-dzrp-log=False", "-version"},
       0,
       "Tarvo 0.51.1 (build 22)\n",
       ""},
      // A switch given alone is on, and the option after it stays an option.
      {{"-dzrp", "-escape", "-non-standard", "-version"}, 0, "Tarvo 0.51.1 (build 22)\n", ""},
      {{"-dzrp", "yes", "-version"}, 2, "", "Error: -dzrp \"yes\": it is on or off\n"},
      {{"-version", "-dzrp=1"}, 2, "", "Error: -dzrp \"1\": it is on or off\n"},
      {{"-ns-graphics=mode-tarvo-01", "-non-standard", "-ns-storage=x"},
       1,
       "",
       "Error: invalid -ns-storage value \"x\": must be one of [storage-tarvo-posix]\n"},
      {{"-version", "-layout=zigzag"},
       2,
       "",
       "Error: -layout \"zigzag\": want single, columns, rows, grid, main-left or main-right\n"},
      {{"-version", "-next-boot-cache=x"}, 2, "", "Error: -next-boot-cache \"x\": it is auto, off or refresh\n"},
      {{"-next-setup", "-next-firmware", "check"},
       2,
       "",
       "Error: -next-setup is -next-firmware setup; it cannot be given with -next-firmware check\n"},
      {{"-next-firmware=reboot", "-version"},
       2,
       "",
       "Error: -next-firmware \"reboot\": it is one of setup, check or cleanup\n"},
      {{"-multi=33:48k"}, 2, "", "Error: -multi \"33:48k\": 33 machines; the most is 32\n"},
      {{"-multi", "2", "-listen", "65535"},
       2,
       "",
       "Error: -listen \"65535\": 2 machines from port 65535 run past 65535\n"},
      {{"-multi=3", "-autorun=a.bas,b.bas"},
       2,
       "",
       "Error: -autorun \"a.bas,b.bas\": 2 files for 3 machines; give one file, or one place for each machine\n"},
      {{"-autorun=prog.bas", "-tape=game.tzx", "-version"},
       2,
       "",
       "Error: -autorun puts its own tape in the machine and runs it from a cold start: it cannot be used with "
       "-tape or -snapshot\n"},
      {{"-multi=next/card-01", "-next-classic"},
       2,
       "",
       "Error: -multi names SD cards, but the Next's boot files are not in place (none were found); start a Next "
       "on its own once, or run with -next-firmware setup, and they are fetched\n"},
      {{"-rom-fill=rom", "-version"}, 1, "", "Error: -rom-fill needs -rom-bin, the file to build the ROM from\n"},
      {{"-rom-bin=x.bin", "-rom-at=12ab"},
       1,
       "",
       "Error: -rom-at: \"12ab\" is not an address (0x1234, $1234 or decimal)\n"},
      // The first action given wins; the others are not looked at.
      {{"-fetch", " LIST ", "-version"},
       0,
       "python   a private copy of Python, which the examples' helper programs need (installs nothing)\n",
       ""},
      {{"-fetch", "http://"}, 2, "", "Error: \"http://\" is not an address to fetch\n"},
      {{"-next-new-card=/nonexistent/x", "-next-bootable=y"},
       1,
       "",
       "Error: open /nonexistent/x.img.part: no such file or directory\n"},
      // The Next's options are applied to the first machine, after the
      // audio line.
      {{"-nextreg-log=07,100"},
       2,
       "Audio output: sdl (the built-in audio stream)\n",
       "-nextreg-log: \"100\" is not a register number in hex\n"},
      {{"-next-issue", "3"},
       2,
       "Audio output: sdl (the built-in audio stream)\n",
       "-next-issue: 3 is not a board issue Tarvo knows: use 2, 4 or 5\n"},
      // Parsing stops at the first argument that is not an option: the run
      // goes on to its start-up (here ended by a bad -non-standard) instead
      // of printing the version.
      {{"-non-standard=x", "false", "-version"},
       1,
       "",
       "Error: invalid -non-standard value \"x\": must be \"on\" or \"off\"\n"},
      {{"-non-standard=x", "--", "-version"},
       1,
       "",
       "Error: invalid -non-standard value \"x\": must be \"on\" or \"off\"\n"},
      // The joystick and mouse modes.
      {{"-joystick=bogus"},
       1,
       "",
       "Error: unknown -joystick mode \"bogus\": valid values are none, kempston, kempston2, kempston-both, sinclair "
       "(alias for sinclair1), sinclair1, sinclair2, sinclair-both, auto\n"},
      {{"-model=next", "-mouse=amx"},
       1,
       "Joystick: next (built into -model=next)\n",
       "Error: -mouse amx is not available with -model next: a Next's mouse is a Kempston mouse\n"},
      {{"-joystick=kempston", "-mouse=amx"},
       1,
       "",
       "Error: -joystick kempston (or kempston-both, which also uses the first Kempston port) and -mouse amx cannot "
       "be used together (both use port 0x1F on real hardware)\n"},
      {{"-model=plus3", "-mouse=bogus"},
       1,
       "Joystick: sinclair-both (built into -model=plus3)\n",
       "Error: unknown -mouse mode \"bogus\": valid values are none, kempston, amx\n"},
  };
  auto results = runAll(cases);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const ProcessResult& r = results[i];
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(CommandLine, UsageErrorsPrintTheirLineAndTheUsage) {
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  const Case cases[] = {
      {{"-nosuch"}, "flag provided but not defined: -nosuch"},
      {{"-noaudio=maybe"}, "invalid boolean value \"maybe\" for -noaudio: parse error"},
      {{"-scale", "big"}, "invalid value \"big\" for flag -scale: parse error"},
      {{"-scale=0x8000000000000000"}, "invalid value \"0x8000000000000000\" for flag -scale: value out of range"},
      {{"-version", "-model"}, "flag needs an argument: -model"},
      {{"---model=48k"}, "bad flag syntax: ---model=48k"},
  };
  const std::string text = usage();
  ASSERT_FALSE(text.empty());
  auto results = runAll(cases);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const ProcessResult& r = results[i];
    SCOPED_TRACE(c.line);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.line + "\n" + text);
  }
}

TEST(CommandLine, HelpPrintsTheUsageOfEveryOption) {
  const std::string text = usage();
  for (const char* flag : {"-h", "-help", "--help"}) {
    SCOPED_TRACE(flag);
    auto r = tarvo({flag, "-version"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, text);
  }
  int options = 0;
  for (std::size_t at = text.find("\n  -"); at != std::string::npos; at = text.find("\n  -", at + 1)) ++options;
  EXPECT_EQ(options, 86);
}

// A 128K snapshot given to a run: without -model the run starts as a 128K
// and loads it; with -model=48k the load is refused, and the line says how
// to start a run that takes it. A .sna of no snapshot's size (27 bytes more
// than a 128K's) is refused for its size, with or without -model.
TEST(CommandLine, ASnapshotOfAnotherModelSaysHowToRunIt) {
  if (!std::filesystem::exists(std::string(TARVO_SHARED_DIR) + "/roms/48.rom"))
    GTEST_SKIP() << "no ROM images in ../shared/roms";
  test::TempDir dir("snapshot-model");
  const std::string sna = dir.Path() + "/game128.sna", big = dir.Path() + "/big.sna", script = dir.Path() + "/quit.kov";
  std::ofstream(sna, std::ios::binary) << std::string(131103, '\0');
  std::ofstream(big, std::ios::binary) << std::string(131130, '\0');
  std::ofstream(script) << "1 quit\n";
  const std::string size = ": decode .sna: .sna size 131130 is not a 128K snapshot (want 131103)\n";
  struct Case {
    std::vector<std::string> args;
    std::string file, line, mode;
  };
  const Case cases[] = {
      {{"-model=48k"},
       sna,
       "Error loading snapshot " + sna +
           ": the snapshot is of a 128K and this machine is a 48K: start the run with -model=128k\n",
       "48k"},
      {{}, sna, "Loaded SNA snapshot: " + sna + "\n", "128k"},
      {{"-model=48k"}, big, "Error loading snapshot " + big + size, "48k"},
      {{}, big, "Error loading snapshot " + big + size, "48k"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args) + " " + c.file);
    std::vector<std::string> args = {"-noaudio", "-settings=" + dir.Path() + "/settings.json", "-snapshot=" + c.file,
                                     "-script=" + script};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProcessResult r = runProcess(TARVO_EXE, "tarvo", args, dir.Path());
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Tarvo Started - " + c.mode + " mode\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("script: frame 1 -> quit\n"), std::string::npos) << r.out;
  }
}

// An action script on a 128K in its own BASIC: the editor runs in a ROM with
// no character set and prints through the BASIC ROM, whose set the screen
// reader takes, so a wait for the report ends on it and the dump shows it.
TEST(CommandLine, AScriptReadsTheScreenOfThe128KsEditor) {
  if (!std::filesystem::exists(std::string(TARVO_SHARED_DIR) + "/roms/128-0.rom"))
    GTEST_SKIP() << "no ROM images in ../shared/roms";
  test::TempDir dir("screen-128k");
  const std::string script =
      dir.Write("report.kov", std::string_view("wait-boot\n0 key down\n1s key enter\n4s type print 1\n201f key enter\n"
                                               "wait-screen 23 \"0 OK, 0:1\" timeout=5s\n0 dump-screen\n1 quit\n"));
  const ProcessResult r = runProcess(
      TARVO_EXE, "tarvo",
      {"-noaudio", "-model=128k", "-settings=" + dir.Path() + "/settings.json", "-script=" + script}, dir.Path());
  EXPECT_EQ(r.code, 0) << r.err;
  for (const char* line : {"script: wait-screen matched \"0 OK, 0:1\" on row 23", "screen[00]: \"print 1\"\n",
                           "screen[01]: \"1\"\n", "screen[23]: \"0 OK, 0:1\"\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
}

// A run in a folder whose rom/48.rom is 100 bytes long: the file is passed
// over with a line that says why, and the 48K runs on its built-in ROM (its
// start screen shows its own copyright line), as the start line says.
TEST(CommandLine, AROMFileThatCannotBeUsedGivesWayToTheBuiltInOne) {
  if (!std::filesystem::exists(std::string(TARVO_SHARED_DIR) + "/roms/48.rom"))
    GTEST_SKIP() << "no ROM images in ../shared/roms";
  test::TempDir dir("bad-rom");
  std::filesystem::create_directory(dir / "rom");
  (void)dir.Write("rom/48.rom", std::vector<u8>(100, 0xC9));
  const std::string script = dir.Write(
      "copyright.kov", std::string_view("wait-screen 23 \"1982 Sinclair\" timeout=10s\n0 dump-screen 23\n1 quit\n"));
  const ProcessResult r = runProcess(
      TARVO_EXE, "tarvo", {"-noaudio", "-settings=" + dir.Path() + "/settings.json", "-script=" + script}, dir.Path());
  EXPECT_EQ(r.code, 0) << r.err;
  const std::string lines =
      "The ROMs of the 48K could not be loaded (48.rom: ROM image must be 16384 bytes, got 100)\n"
      "48K mode\nLoaded 48K ROM (built-in)\n";
  EXPECT_NE(r.out.find(lines), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Tarvo Started - 48k mode\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("(default)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("screen[23]: \"\\x7f 1982 Sinclair Research Ltd\"\n"), std::string::npos) << r.out;
}

// A tape played in the turbo mode: a loader, the top third of a loading
// screen (TURBO on its first row, in the ROM's letters), 24 bytes of code at
// 0x8000 that load a 1,000-byte block to 0x9000, then that block. The machine
// runs on flat copies of its memory while the tape plays; its own memory
// catches up as each block ends, a TAP as a TZX, so an action script reads
// the loading screen before the code comes and a snapshot saved after the
// code's block and before the tape's end holds the screen and the code.
TEST(CommandLine, ATurboTapeShowsEachBlockAsItEnds) {
  const std::string roms = std::string(TARVO_SHARED_DIR) + "/roms";
  auto rom = ReadFile(roms + "/48.rom", 16384);
  if (!rom) GTEST_SKIP() << "no ROM images in ../shared/roms";
  std::vector<u8> third(2048, 0);
  const std::string_view word = "TURBO";
  for (std::size_t col = 0; col < word.size(); col++)
    for (std::size_t k = 0; k < 8; k++) third[k * 256 + col] = (*rom)[0x3D00 + std::size_t(word[col] - 32) * 8 + k];
  // LD IX,0x9000 ; LD DE,1000 ; LD A,0xFF ; SCF ; CALL LD-BYTES ; JR $
  std::vector<u8> code = {0xDD, 0x21, 0x00, 0x90, 0x11, 0xE8, 0x03, 0x3E, 0xFF, 0x37, 0xCD, 0x56, 0x05, 0x18, 0xFE};
  code.resize(24, 0xA5);
  std::vector<u8> after(1000);
  for (std::size_t i = 0; i < after.size(); i++) after[i] = u8(i * 13 + 5);
  auto tape = basic::BasicTape("loader", "10 LOAD \"\"CODE : LOAD \"\"CODE : RANDOMIZE USR 32768\n");
  ASSERT_TRUE(tape) << tape.error().Message();
  for (const auto& b :
       {tap::headerBlock(3, tap::sinclairName("screen"), 2048, 16384, 32768), tap::dataBlock(third),
        tap::headerBlock(3, tap::sinclairName("code"), 24, 32768, 32768), tap::dataBlock(code), tap::dataBlock(after)})
    tape->insert(tape->end(), b.begin(), b.end());
  // The same blocks as standard-speed blocks of a TZX image.
  std::vector<u8> tzx = tzx::testing::Image({});
  for (std::size_t at = 0; at + 2 <= tape->size();) {
    const std::size_t n = (*tape)[at] | (*tape)[at + 1] << 8;
    const auto block =
        tzx::testing::Standard(1000, std::vector<u8>(tape->begin() + long(at) + 2, tape->begin() + long(at + 2 + n)));
    tzx.insert(tzx.end(), block.begin(), block.end());
    at += 2 + n;
  }

  test::TempDir dir("turbo-tape");
  struct Run {
    std::string kind;
    std::span<const u8> image;
  };
  const Run kinds[] = {{"tap", *tape}, {"tzx", tzx}};
  std::vector<std::future<ProcessResult>> runs;
  for (const Run& k : kinds) {
    // Frames of the script: the screen's block ends near frame 1,290, the
    // code's near 1,745 and the last block's near 2,190.
    const std::string script =
        dir.Write(k.kind + ".kov", "1500 dump-screen 0\n1970 snapshot-save " + (dir / k.kind) + ".sna\n1971 quit\n");
    const std::string image = dir.Write("lk." + k.kind, k.image);
    runs.push_back(std::async(std::launch::async, [&dir, script, image] {
      return runProcess(TARVO_EXE, "tarvo",
                        {"-noaudio", "-model=48k", "-settings=" + dir.Path() + "/settings.json", "-tapemode=turbo",
                         "-tape=" + image, "-script=" + script},
                        dir.Path());
    }));
  }
  for (std::size_t i = 0; i < std::size(kinds); i++) {
    SCOPED_TRACE(kinds[i].kind);
    const ProcessResult r = runs[i].get();
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("Tape mode: Turbo\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("screen[00]: \"TURBO\"\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Tape: End of tape reached"), std::string::npos) << "the snapshot came after the tape\n"
                                                                          << r.out;
    auto sna = ReadFile(dir / (kinds[i].kind + ".sna"), 1 << 20);
    ASSERT_TRUE(sna) << sna.error().Message() << "\n" << r.out;
    ASSERT_EQ(sna->size(), 49179u);
    const auto ram = [&](u16 a) { return (*sna)[27 + a - 0x4000]; };
    const u16 sp = u16((*sna)[23] | (*sna)[24] << 8);
    const u16 pc = u16(ram(sp) | ram(u16(sp + 1)) << 8);
    EXPECT_LT(pc, 0x4000) << "the ROM loads the last block";
    // The screen's first row (the ROM prints "Bytes: code" further down).
    for (std::size_t k = 0; k < 8; k++)
      for (std::size_t col = 0; col < 32; col++)
        ASSERT_EQ(ram(u16(0x4000 + k * 256 + col)), third[k * 256 + col]) << "line " << k << ", column " << col;
    for (std::size_t a = 0; a < code.size(); a++) ASSERT_EQ(ram(u16(0x8000 + a)), code[a]) << "code byte " << a;
    EXPECT_EQ(ram(u16(0x9000 + after.size() - 1)), 0) << "the last block's end has not come";
  }
}

// A run that a stuck program might never end: killed after the seconds
// given (exit code 124); env as runProcess takes it.
ProcessResult tarvoAtMost(int seconds, const std::vector<std::string>& args, const std::string& cwd,
                          const std::vector<std::string>* env = nullptr) {
  std::vector<std::string> all = {std::to_string(seconds), TARVO_EXE};
  all.insert(all.end(), args.begin(), args.end());
  return runProcess("/usr/bin/timeout", "timeout", all, cwd, env);
}
ProcessResult tarvoAtMost2Minutes(const std::vector<std::string>& args, const std::string& cwd) {
  return tarvoAtMost(120, args, cwd);
}

// -tape starts a loader (typed in by the phantom typist) whose code never
// comes back to BASIC: DI, a border and a mark at 0x9000, then JR $. A
// script's wait-boot that begins as the machine starts ends when its
// start-up is seen, before the typist types over it, in every tape mode; the
// script then waits for the code's mark and reads the stuck processor.
TEST(CommandLine, AScriptsWaitBootEndsAtTheStartUpOfATapesRun) {
  if (!std::filesystem::exists(std::string(TARVO_SHARED_DIR) + "/roms/48.rom"))
    GTEST_SKIP() << "no ROM images in ../shared/roms";
  // DI ; LD A,5 ; OUT (0xFE),A ; LD (0x9000),A ; JR $ (at 0x8008)
  const std::vector<u8> code = {0xF3, 0x3E, 0x05, 0xD3, 0xFE, 0x32, 0x00, 0x90, 0x18, 0xFE};
  auto tape = basic::BasicTape("loader", "10 LOAD \"\"CODE : RANDOMIZE USR 32768\n");
  ASSERT_TRUE(tape) << tape.error().Message();
  for (const auto& b :
       {tap::headerBlock(3, tap::sinclairName("code"), u16(code.size()), 32768, 32768), tap::dataBlock(code)})
    tape->insert(tape->end(), b.begin(), b.end());
  test::TempDir dir("boot-tape");
  const std::string image = dir.Write("stuck.tap", *tape);
  const std::string script = dir.Write(
      "boot.kov", std::string_view("wait-boot\n0 dump-screen 23\nwait-mem 9000 == 5 timeout=60s\n0 debug regs\n"
                                   "1 quit\n"));
  const std::string modes[] = {"fast", "accurate", "turbo"};
  std::vector<std::future<ProcessResult>> runs;
  for (const std::string& mode : modes)
    runs.push_back(std::async(std::launch::async, [&dir, &image, &script, mode] {
      return tarvoAtMost2Minutes({"-noaudio", "-model=48k", "-settings=" + dir.Path() + "/settings.json",
                                  "-tape=" + image, "-tapemode=" + mode, "-script=" + script},
                                 dir.Path());
    }));
  for (std::size_t i = 0; i < std::size(modes); i++) {
    SCOPED_TRACE(modes[i]);
    const ProcessResult r = runs[i].get();
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Tape autoload: the machine is typing the load command\n"), std::string::npos) << r.out;
    // The start-up screen, with nothing typed yet.
    EXPECT_NE(r.out.find("script: boot ready at frame "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("screen[23]: \"\\x7f 1982 Sinclair Research Ltd\"\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("script: wait-mem matched 9000 (0x9000) == 5 (value 5)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" PC=8008 "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("(DI)"), std::string::npos) << r.out;
  }
}

// A script's debug run on a 48K whose program, EI; HALT; JR -3, a bin put
// at 0x8000 with its start: the run stops at the HALT, said as the
// debugger's help promises, with the PC after it, within the frame it
// began in; run again on the halted processor, it answers at once.
TEST(CommandLine, AScriptsDebugRunStopsAtAHalt) {
  if (!std::filesystem::exists(std::string(TARVO_SHARED_DIR) + "/roms/48.rom"))
    GTEST_SKIP() << "no ROM images in ../shared/roms";
  test::TempDir dir("run-halt");
  const std::string bin = dir.Write("halt.bin", std::vector<u8>{0xFB, 0x76, 0x18, 0xFD});
  const std::string script =
      dir.Write("halt.kov", "wait-boot\n0 bin " + bin + " 8000 8000\n0 debug regs\n0 debug run\n0 debug run\n1 quit\n");
  const ProcessResult r = tarvoAtMost2Minutes(
      {"-noaudio", "-model=48k", "-settings=" + dir.Path() + "/s.json", "-script=" + script}, dir.Path());
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  const std::size_t first = r.out.find(" stopped: halted\n PC=8002 ");
  ASSERT_NE(first, std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" stopped: halted\n PC=8002 ", first + 1), std::string::npos) << r.out;
  std::vector<u64> cycles;
  for (std::size_t at = r.out.find("cyc="); at != std::string::npos; at = r.out.find("cyc=", at + 1))
    cycles.push_back(std::strtoull(r.out.c_str() + at + 4, nullptr, 10));
  ASSERT_EQ(cycles.size(), 3u) << r.out;
  // The frame's interrupt, due as the run begins, then EI and HALT: within
  // the frame.
  EXPECT_LT(cycles[1] - cycles[0], 69888u) << r.out;
  EXPECT_EQ(cycles[2], cycles[1]) << "nothing run on the halted processor";
}

// A card given at start that cannot be opened ends the run with an error
// line and exit code 1, in the second slot of a Next that boots from its
// boot files as in the DivMMC's slot.
TEST(CommandLine, ACardThatCannotBeUsedAtStartEndsTheRun) {
  if (!std::filesystem::exists(std::string(TARVO_SHARED_DIR) + "/roms/plus3-0.rom"))
    GTEST_SKIP() << "no ROM images in ../shared/roms";
  test::TempDir dir("bad-card");
  const std::string boot = dir.Path() + "/boot";
  test::writeBootFiles(boot);
  // Quits a run that went on regardless.
  const std::string script = dir.Write("quit.kov", std::string_view("50 quit\n"));
  const std::string missing = "/nonexistent/x.img";
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  const Case cases[] = {
      {{"-sdcard2", missing},
       "Error: the second SD card could not be used: open " + missing + ": no such file or directory\n"},
      {{"-sdcard", missing, "-divmmc-rom", boot + "/enNxtmmc.rom"},
       "Error opening -sdcard " + missing + ": open " + missing + ": no such file or directory\n"},
  };
  std::vector<std::future<ProcessResult>> runs;
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-noaudio", "-model=next", "-next-files=" + boot,
                                     "-settings=" + dir.Path() + "/s.json", "-script=" + script};
    args.insert(args.end(), c.args.begin(), c.args.end());
    runs.push_back(std::async(std::launch::async, [args, &dir] { return tarvoAtMost2Minutes(args, dir.Path()); }));
  }
  for (std::size_t i = 0; i < std::size(cases); i++) {
    SCOPED_TRACE(cases[i].args[0]);
    const ProcessResult r = runs[i].get();
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_NE(r.out.find(cases[i].line), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Tarvo Started"), std::string::npos) << r.out;
  }
}

// A binary that leaves the program counter alone, in a page or at an
// address, is said to wait for the ROM's start-up (which clears the memory),
// goes in once the start-up has been seen and is said to be loaded then: a
// script reads it back after its wait-boot. A page the model does not have
// is refused at once.
TEST(CommandLine, ABinaryThatLeavesThePCAloneGoesInAfterTheStartUp) {
  if (!std::filesystem::exists(std::string(TARVO_SHARED_DIR) + "/roms/128-0.rom"))
    GTEST_SKIP() << "no ROM images in ../shared/roms";
  test::TempDir dir("boot-bin");
  std::vector<u8> bytes;
  for (u8 b = 0xA0; b < 0xAA; b++) bytes.push_back(b);
  const std::string bin = dir.Write("b10.bin", bytes);
  struct Case {
    std::string model, addr;
    std::vector<std::string> more;
    std::string line;
    std::string first, last;  // where the script reads the bytes back; empty: the load was refused
  };
  const std::string paged = "Loaded binary: " + bin + ": 10 bytes loaded in bank 6 at 0x0010\n";
  const std::string pcKept = "Loaded binary: " + bin + " at 0x8000 (PC unchanged)\n";
  const Case cases[] = {
      {"128k", "6:0010", {}, paged, "6:0010", "6:0018"},
      {"128k", "0x8000", {"-binstart=-1"}, pcKept, "8000", "8008"},
      {"48k", "0x8000", {"-binstart=-1"}, pcKept, "8000", "8008"},
      {"48k",
       "6:0010",
       {},
       "Error loading binary " + bin + ": this model has no paged memory: its RAM is where the CPU sees it\n",
       "",
       ""},
  };
  std::vector<std::future<ProcessResult>> runs;
  for (std::size_t i = 0; i < std::size(cases); i++) {
    const Case& c = cases[i];
    const std::string reads =
        c.first.empty() ? "" : "0 dump-mem " + c.first + " 16 first\n0 dump-mem " + c.last + " 16 last\n";
    const std::string script = dir.Write(fmt::format("read{}.kov", i), "wait-boot\n" + reads + "1 quit\n");
    std::vector<std::string> args = {"-noaudio",    "-model=" + c.model,  "-settings=" + dir.Path() + "/s.json",
                                     "-bin=" + bin, "-binaddr=" + c.addr, "-script=" + script};
    args.insert(args.end(), c.more.begin(), c.more.end());
    runs.push_back(std::async(std::launch::async, [args, &dir] { return tarvoAtMost2Minutes(args, dir.Path()); }));
  }
  for (std::size_t i = 0; i < std::size(cases); i++) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.model + " " + c.addr);
    const ProcessResult r = runs[i].get();
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    const std::size_t line = r.out.find(c.line), banner = r.out.find("Tarvo Started"),
                      booted = r.out.find("script: boot ready at frame ");
    ASSERT_NE(line, std::string::npos) << r.out;
    ASSERT_NE(booted, std::string::npos) << r.out;
    if (c.first.empty()) {
      // Refused before the run began; nothing goes in later.
      EXPECT_LT(line, banner) << r.out;
      EXPECT_EQ(r.out.find("Loaded binary"), std::string::npos) << r.out;
      continue;
    }
    // Said to wait before the run began, and to be loaded when the bytes
    // went in: after the run began, by the time the script's wait-boot ends.
    EXPECT_LT(r.out.find("Binary " + bin + " will be loaded once the machine has started up from its ROM\n"), banner)
        << r.out;
    EXPECT_GT(line, banner) << r.out;
    EXPECT_LT(line, booted) << r.out;
    EXPECT_NE(r.out.find("first=41376\nlast=43432\n"), std::string::npos) << r.out;  // A1A0, A9A8
  }
}

// The environment of this run with its boot-file search and caches inside
// dir: no Next boot files are found unless a run names them.
std::vector<std::string> ownPlaces(const std::string& dir) {
  const std::vector<std::string> mine = {"HOME=" + dir + "/home", "XDG_CONFIG_HOME=" + dir + "/config",
                                         "TARVO_NEXT_CACHE=" + dir + "/cache", "NEXT_FILES=" + dir + "/no-files"};
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string kv = *e;
    if (!std::ranges::any_of(mine,
                             [&kv](const std::string& m) { return kv.starts_with(m.substr(0, m.find('=') + 1)); }))
      env.push_back(kv);
  }
  env.insert(env.end(), mine.begin(), mine.end());
  return env;
}

// A machine that starts running has started: a 48K snapshot of DI and JR $
// over a blank screen, and a binary given to run at 0x8000. A script's
// wait-boot ends at once and says why; the processor is read at the loop.
TEST(CommandLine, AScriptsWaitBootEndsAtOnceOnAMachineThatStartsRunning) {
  if (!std::filesystem::exists(std::string(TARVO_SHARED_DIR) + "/roms/48.rom"))
    GTEST_SKIP() << "no ROM images in ../shared/roms";
  test::TempDir dir("boot-running");
  const std::vector<u8> code = {0xF3, 0x18, 0xFE};  // DI ; JR $ (at 0x8001)
  // A 48K .sna: the header with SP at 0xFEFE, where the PC (0x8000) waits,
  // then the 48 KB of RAM from 0x4000 with the code at 0x8000.
  std::vector<u8> sna(27 + 0xC000, 0);
  sna[23] = 0xFE, sna[24] = 0xFE;
  sna[27 + 0xFEFE - 0x4000 + 1] = 0x80;
  std::copy(code.begin(), code.end(), sna.begin() + 27 + 0x4000);
  // Five frames on, the processor is at the loop.
  const std::string script = dir.Write("boot.kov", std::string_view("wait-boot\n5 debug regs\n6 quit\n"));
  struct Case {
    std::vector<std::string> args;
    std::string ready;
  };
  const Case cases[] = {
      {{"-snapshot=" + dir.Write("di.sna", sna)},
       "script: boot ready at frame 0 (the machine started from a snapshot: no start-up of its ROM to wait for); "
       "rebasing timeline\n"},
      {{"-bin=" + dir.Write("di.bin", code), "-binaddr=0x8000"},
       "script: boot ready at frame 0 (the machine started running the code it was given: no start-up of its ROM to "
       "wait for); rebasing timeline\n"},
  };
  std::vector<std::future<ProcessResult>> runs;
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-noaudio", "-model=48k", "-settings=" + dir.Path() + "/s.json",
                                     "-script=" + script};
    args.insert(args.end(), c.args.begin(), c.args.end());
    runs.push_back(std::async(std::launch::async, [args, &dir] { return tarvoAtMost(60, args, dir.Path()); }));
  }
  for (std::size_t i = 0; i < std::size(cases); i++) {
    SCOPED_TRACE(cases[i].args.front());
    const ProcessResult r = runs[i].get();
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(cases[i].ready), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("script: waiting for boot"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" PC=8001 "), std::string::npos) << r.out;
  }
}

#ifdef TARVO_FIRMWARE_ROM
// A Next started from its settled boot cache has started: the first run,
// from the firmware (a stand-in that comes to rest in the Browser's idle
// loop), makes the cache; the second starts from it, and its script's
// wait-boot ends at once.
TEST(CommandLine, AScriptsWaitBootEndsAtOnceOnANextStartedFromItsSettledCache) {
  test::TempDir dir("boot-cache");
  const std::string boot = dir.Path() + "/boot";
  test::writeBootFiles(boot, test::firmwareBootROM());
  const std::vector<std::string> env = ownPlaces(dir.Path());
  const auto run = [&](std::string_view name, std::string_view script) {
    return tarvoAtMost(60,
                       {"-noaudio", "-model=next", "-next-files=" + boot, "-settings=" + dir.Path() + "/s.json",
                        "-script=" + dir.Write(std::string(name), script)},
                       dir.Path(), &env);
  };
  const ProcessResult first = run("first.kov", "600 quit\n");
  ASSERT_EQ(first.code, 0) << first.out << first.err;
  ASSERT_NE((first.out + first.err).find("Next boot cache (settled) made at frame "), std::string::npos)
      << first.out << first.err;
  const ProcessResult second = run("second.kov", "wait-boot\n0 debug regs\n1 quit\n");
  EXPECT_EQ(second.code, 0) << second.out << second.err;
  EXPECT_NE((second.out + second.err).find("Next started from the settled cache: "), std::string::npos)
      << second.out << second.err;
  EXPECT_NE(second.out.find("script: boot ready at frame 0 (the machine started from its settled boot cache: no "
                            "start-up of its ROM to wait for); rebasing timeline\n"),
            std::string::npos)
      << second.out;
}
#endif

// A wait-boot ends once the start-up the machine runs has reached its menu,
// whose rainbow the machine's picture may still hold from the start-up
// before: after the script's reset on the +2A, the +3 and a Next without
// boot files (which runs the +3's ROMs), after a Next's reset through its
// registers, and on the Spanish +3 that runs the +3's ROMs for want of its
// own. A binary put in after the wait, by the script or held from the
// command line, is still there 200 frames later.
TEST(CommandLine, AScriptsWaitBootEndsOnTheMenuOfTheStartUpTheMachineRuns) {
  if (!std::filesystem::exists(std::string(TARVO_SHARED_DIR) + "/roms/plus3-0.rom"))
    GTEST_SKIP() << "no ROM images in ../shared/roms";
  test::TempDir dir("boot-menu");
  std::vector<u8> bytes;
  for (u8 b = 0xA0; b < 0xAA; b++) bytes.push_back(b);
  const std::string bin = dir.Write("b10.bin", bytes);
  // NEXTREG 0x02,0x01 (a soft reset) ; JR $
  const std::string nextReset = dir.Write("reset.bin", std::vector<u8>{0xED, 0x91, 0x02, 0x01, 0x18, 0xFE});
  const std::string reads = "0 dump-screen\n0 bin " + bin + " 6:0010\n200 dump-mem 6:0010 16 later\n201 quit\n";
  const std::string afterReset = "wait-boot\n0 reset\nwait-boot\n" + reads;
  struct Case {
    std::string model, script;
    std::vector<std::string> more;
  };
  const Case cases[] = {
      {"plus2a", afterReset, {}},
      {"plus3", afterReset, {}},
      {"next", afterReset, {}},
      {"next", "wait-boot\n0 bin " + nextReset + " 8000 8000\n2 debug regs\nwait-boot\n" + reads, {}},
      {"spanishplus3",
       "wait-boot\n0 dump-screen\n200 dump-mem 6:0010 16 later\n201 quit\n",
       {"-bin=" + bin, "-binaddr=6:0010"}},
  };
  const std::vector<std::string> env = ownPlaces(dir.Path());
  std::vector<std::future<ProcessResult>> runs;
  for (std::size_t i = 0; i < std::size(cases); i++) {
    const Case& c = cases[i];
    std::vector<std::string> args = {"-noaudio", "-model=" + c.model, "-settings=" + dir.Path() + "/s.json",
                                     "-script=" + dir.Write(fmt::format("s{}.kov", i), c.script)};
    args.insert(args.end(), c.more.begin(), c.more.end());
    runs.push_back(
        std::async(std::launch::async, [args, &dir, &env] { return tarvoAtMost(120, args, dir.Path(), &env); }));
  }
  for (std::size_t i = 0; i < std::size(cases); i++) {
    const Case& c = cases[i];
    SCOPED_TRACE(fmt::format("{}: {}", c.model, c.script));
    const ProcessResult r = runs[i].get();
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    // The screen read as the last wait ends shows the menu.
    const std::size_t ready = r.out.rfind("script: boot ready at frame ");
    ASSERT_NE(ready, std::string::npos) << r.out;
    EXPECT_NE(r.out.find("48 BASIC", ready), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("later=41376\n"), std::string::npos) << r.out;  // A1A0
  }
}

// The program's own multisnapshot given to -snapshot, under its name or
// another, is said to be one, with the machines it holds and where it opens;
// the run goes on with a fresh machine.
TEST(CommandLine, AMultisnapshotGivenAsASnapshotSaysWhereItOpens) {
  if (!std::filesystem::exists(std::string(TARVO_SHARED_DIR) + "/roms/48.rom"))
    GTEST_SKIP() << "no ROM images in ../shared/roms";
  test::TempDir dir("snapshot-multi");
  const std::string script = dir.Write("quit.kov", std::string_view("1 quit\n"));
  const multiManifest manifest{.layout = "Side by Side", .front = 0, .machines = {{.model = "48k"}, {.model = "128k"}}};
  for (const std::string name : {"pair.tms", "pair.z80"}) {
    SCOPED_TRACE(name);
    const std::string path = dir.Path() + "/" + name;
    ASSERT_TRUE(writeMultiSnapshot(path, {{1, 2, 3}, {4, 5, 6}}, manifest));
    const ProcessResult r =
        runProcess(TARVO_EXE, "tarvo",
                   {"-noaudio", "-settings=" + dir.Path() + "/settings.json", "-snapshot=" + path, "-script=" + script},
                   dir.Path());
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("Error loading snapshot " + path +
                         ": it is a multisnapshot of 2 machines (48k and 128k), which Snapshot > Load "
                         "Multisnapshot... opens, as does dropping it on the window\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("script: frame 1 -> quit\n"), std::string::npos) << r.out;
  }
}

// The environment of a run whose boot-file search and caches stay inside dir.
std::vector<std::string> isolated(const std::string& dir) {
  return {"HOME=" + dir + "/home", "XDG_CONFIG_HOME=" + dir + "/config", "TARVO_NEXT_CACHE=" + dir + "/cache",
          "PATH=/usr/bin:/bin"};
}

TEST(NextFirmware, SetupDownloadsBuildsAndVerifiesThenKeepsWhatIsThere) {
  test::TempDir dir("next-setup");
  const std::string files = dir.Path() + "/files";
  fetch::test::Server srv;
  nextcard::test::DistributionCard(dir.Path() + "/tbblue.img");
  nextcard::test::WriteZip(dir.Path() + "/dist.zip", {{"cspect/enNxtmmc.rom", std::vector<u8>(8192, 0x21)},
                                                      {"cspect/tbblue.img", dir.Path() + "/tbblue.img"}});
  srv.Serve("/dist.zip", slurp(dir.Path() + "/dist.zip"));
  srv.Serve("/boot.rom", std::string(8192, 'B'));
  const std::vector<std::string> args = {"-next-firmware",     "setup",
                                         "-next-files",        files,
                                         "-next-distribution", srv.URL("/dist.zip"),
                                         "-next-bootrom-url",  srv.URL("/boot.rom")};
  const std::vector<std::string> env = isolated(dir.Path());
  ProcessResult r = runProcess(TARVO_EXE, "tarvo", args, dir.Path(), &env);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("Next boot files: nextboot.rom, enNxtmmc.rom and next-card.img, kept in " + files +
                                "\n  distribution (about 70 MB): " + srv.URL("/dist.zip") +
                                "\n  boot ROM: " + srv.URL("/boot.rom") +
                                "\n  what is already there is kept; about 2.2 GB of disk is used while the card is "
                                "built, 1.1 GB afterwards\n"))
      << r.err;
  for (std::string_view stage : {"Downloading the boot ROM...\n", "Downloading the distribution...\n",
                                 "Unpacking the card image...\n", "Building the SD card...\n", "Verifying...\n"}) {
    const size_t at = r.err.find(stage);
    ASSERT_NE(at, std::string::npos) << stage;
    EXPECT_EQ(r.err.find(stage, at + 1), std::string::npos) << stage;
    // At most eleven percentage lines follow the stage's name.
    size_t next = at + stage.size(), count = 0;
    while (r.err.compare(next, 2, "  ") == 0) {
      count++;
      next = r.err.find('\n', next) + 1;
    }
    EXPECT_LE(count, 11u) << stage;
  }
  EXPECT_NE(r.err.find("Verified. -model=next now boots NextZXOS from " + files + "\n"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(files + "/distribution.zip"));
  auto card = nextcard::OpenImage(files + "/next-card.img");
  ASSERT_TRUE(card);
  auto vol = nextcard::Open(**card);
  ASSERT_TRUE(vol);
  auto config = vol->ReadFile(*vol->Root.Find("machines/next/config.ini"));
  ASSERT_TRUE(config);
  EXPECT_EQ(std::string(config->begin(), config->end()), "timing=0\nscandoubler=1\n");
  auto zx81 = vol->ReadFile(*vol->Root.Find("machines/next/zx81.rom"));
  ASSERT_TRUE(zx81);
  const std::vector<u8> once = nextcard::test::ZX81ROM();
  std::vector<u8> twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(*zx81, twice);

  const size_t requests = srv.Requests().size();
  EXPECT_EQ(requests, 2u);
  r = runProcess(TARVO_EXE, "tarvo", args, dir.Path(), &env);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(srv.Requests().size(), requests);
}

TEST(NextFirmware, SetupWithoutABootROMAddressAsksForOneAndSendsNothing) {
  test::TempDir dir("next-setup");
  fetch::test::Server srv;
  const std::vector<std::string> env = isolated(dir.Path());
  ProcessResult r = runProcess(
      TARVO_EXE, "tarvo",
      {"-next-firmware", "setup", "-next-files", dir.Path() + "/files", "-next-distribution", srv.URL("/dist.zip")},
      dir.Path(), &env);
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(
      r.err.ends_with("  boot ROM: none given\n  what is already there is kept; about 2.2 GB of disk is "
                      "used while the card is built, 1.1 GB afterwards\nError: the boot ROM: there is no "
                      "address to download it from (-next-bootrom-url, or the Boot ROM field of the "
                      "first-start window, names one)\n"))
      << r.err;
  EXPECT_TRUE(srv.Requests().empty());
}

TEST(NextFirmware, TheCheckWithNoBootFilesFailsAndCleanupFindsNothing) {
  test::TempDir dir("next-check");
  const std::vector<std::string> env = isolated(dir.Path());
  ProcessResult r =
      runProcess(TARVO_EXE, "tarvo", {"-next-firmware", " CHECK ", "-next-files", dir.Path() + "/f"}, dir.Path(), &env);
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.out.ends_with("A download would put them in " + dir.Path() + "/f (-next-firmware setup)\n")) << r.out;
  EXPECT_EQ(r.err, "Error: no folder holds Next boot files that a Next can start from\n");
  r = runProcess(TARVO_EXE, "tarvo", {"-next-firmware", "cleanup", "-next-files", dir.Path() + "/f"}, dir.Path(), &env);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(r.err.starts_with("Nothing to clean up in " + dir.Path() + "/f\n")) << r.err;
}

TEST(Fetch, AnAddressIsSavedOrUnpacked) {
  test::TempDir dir("fetch-address");
  fetch::test::Server srv;
  const std::string arc = dir.Path() + "/made.tar.gz";
  ASSERT_TRUE(fetch::test::WriteArchive(arc, fetch::test::TarGz, {{.name = "tool/bin/run", .data = "run"}}));
  srv.Serve("/a.tar.gz", slurp(arc));
  srv.Serve("/dir/", "folder");
  srv.Serve("/", "root");
  const std::string work = dir.Path() + "/work";
  std::filesystem::create_directories(work);

  ProcessResult r = runProcess(TARVO_EXE, "tarvo",
                               {"-fetch", srv.URL("/a.tar.gz"), "-fetch-unpack", "out", "-fetch-strip", "1"}, work);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(r.err.starts_with("Downloading a.tar.gz...\n")) << r.err;
  EXPECT_TRUE(r.err.ends_with("Unpacked into out\n")) << r.err;
  EXPECT_EQ(slurp(work + "/out/bin/run"), "run");
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(work)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"out"});

  r = runProcess(TARVO_EXE, "tarvo", {"-fetch", srv.URL("/a.tar.gz"), "-fetch-unpack", "out2", "-fetch-to", "kept.tgz"},
                 work);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(slurp(work + "/kept.tgz"), slurp(arc));
  EXPECT_EQ(slurp(work + "/out2/tool/bin/run"), "run");

  r = runProcess(TARVO_EXE, "tarvo", {"-fetch", srv.URL("/dir/")}, work);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(r.err.starts_with("Downloading dir...\n")) << r.err;
  EXPECT_TRUE(r.err.ends_with("  100%  0.0 of 0.0 MB\nSaved as dir\n")) << r.err;
  EXPECT_EQ(slurp(work + "/dir"), "folder");
  r = runProcess(TARVO_EXE, "tarvo", {"-fetch", "http://127.0.0.1:" + std::to_string(srv.Port())}, work);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(r.err.ends_with("Saved as download\n")) << r.err;
  EXPECT_EQ(slurp(work + "/download"), "root");
}

TEST(Fetch, PythonPrivateCopyOnceThenAlreadyThere) {
  test::TempDir dir("fetch-python");
  fetch::test::Server srv;
  const std::string arc = dir.Path() + "/py.tar.gz";
  ASSERT_TRUE(fetch::test::WriteArchive(
      arc, fetch::test::TarGz, {{.name = "python/bin/python3", .data = "#!/bin/sh\necho 3.12\n", .mode = 0755}}));
  srv.Serve("/py.tar.gz", slurp(arc));
  const std::string sha = fetch::sumOf(arc)->SHA256;
  const std::string target = dir.Path() + "/T";
  const std::vector<std::string> args = {
      "-fetch",        "python", "-fetch-how", "private", "-fetch-url", srv.URL("/py.tar.gz"),
      "-fetch-sha256", sha,      "-fetch-to",  target};
  ProcessResult r = runProcess(TARVO_EXE, "tarvo", args, dir.Path());
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Ready: " + target + "/bin/python3\n");
  EXPECT_TRUE(r.err.starts_with("Downloading Python 3.12.16...\n")) << r.err;
  EXPECT_NE(r.err.find("Unpacking Python 3.12.16...\n"), std::string::npos) << r.err;
  const size_t requests = srv.Requests().size();

  r = runProcess(TARVO_EXE, "tarvo", args, dir.Path());
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Already there: " + target + "/bin/python3\n");
  EXPECT_EQ(srv.Requests().size(), requests);

  std::vector<std::string> again = args;
  again.push_back("-fetch-force");
  r = runProcess(TARVO_EXE, "tarvo", again, dir.Path());
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Ready: " + target + "/bin/python3\n");
  EXPECT_GT(srv.Requests().size(), requests);

  // Standard input is not a terminal: nobody is asked.
  r = runProcess(TARVO_EXE, "tarvo", {"-fetch", "python", "-fetch-to", dir.Path() + "/other"}, dir.Path());
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(r.err.starts_with("Error: nobody is here to ask how: give -fetch-how (")) << r.err;
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace tarvo::e2e
