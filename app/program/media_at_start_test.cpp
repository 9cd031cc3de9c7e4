/*
 * Runs the start-up step on machines built for the purpose and compares the text it prints, the
 * notes it returns and the state it leaves behind. The media, scripts and cards are small files
 * made on the spot in temporary folders, and a missing file is a path that was not written. The
 * table tests that need a machine make a new one per case, install the player, drive or Next
 * devices the case relies on, then set options and load. Console text is matched as unbroken runs
 * of lines, so the order of the steps is checked along with the wording.
 */
#include "app/program/media_at_start.hpp"

#include <cstdio>
#include <functional>

#include <gtest/gtest.h>

#include "app/card/divmmc.hpp"
#include "app/deck/factory.hpp"
#include "app/disk/fdc.hpp"
#include "app/machine/headless.hpp"
#include "app/machine/machine_test_util.hpp"
#include "app/next/boot/boot_testing.hpp"
#include "app/next/devices.hpp"
#include "app/next/video.hpp"
#include "app/tape/tape.hpp"
#include "app/typing/at_boot.hpp"
#include "app/typing/boot_watch.hpp"
#include "assets/roms/romset.hpp"
#include "base/temp_dir_testing.hpp"
#include "pkg/snapshot/machine_state.hpp"
#include "pkg/tap/tap.hpp"

namespace tarvo {
namespace {

// What fn printed on its stream.
template <class Fn>
std::string captured(Fn fn) {
  // A temporary file stands in for the console stream, as the code under test writes to a FILE*.
  // Results other than the text leave fn through its reference captures, so callers declare those
  // variables before the call.
  std::FILE* f = std::tmpfile();
  fn(f);
  // Going from writing to reading on one stream needs a reposition in between; without it the read
  // would also start at the end, behind the text.
  std::rewind(f);
  std::string s;
  // c is an int so that EOF stays distinct from a byte of value 0xFF; the conversion to char comes
  // after the test.
  for (int c; (c = std::fgetc(f)) != EOF;) s += char(c);
  std::fclose(f);
  return s;
}

// A model's own set, a Spanish model's stand-in (said on the console and in
// the notice), its built-in set in place of files of the folder it cannot
// take, or the defaults (with the reason for a known model, whose place the
// fallback's model then takes).
TEST(StartROMs, TheModelsOwnSetOrTheDefaults) {
  // The expected text for the Spanish 48K says that its ROM is not in the embedded set, which
  // holds only for a build without that ROM.
  if (BuiltInROM("rom/48-spanish.rom")) GTEST_SKIP() << "the Spanish 48K's ROM is built in";
  RomFolder roms;
  // The file is there but has 100 bytes where 16384 are wanted, so the loader refuses it for its
  // size and not for being absent. The "got 100" in the expected text comes from here.
  roms.write("ts2068-0.rom", std::vector<u8>(100, 0));
  const std::string es =
      "The Spanish 48K runs the ROMs of the 48K: its own could not be loaded (48-spanish.rom: not "
      "found on disk at " +
      roms.path + "/48-spanish.rom, and not in the embedded set)";
  // Only the reason. The table adds the ending: on the console a new line naming the set that
  // loaded, in the notice ": its built-in ROMs run" or ": the 128K (Sinclair) runs in its place".
  const std::string ts =
      "The ROMs of the TS2068 (Home + Extension) could not be loaded (ts2068-0.rom: TS2068 Home ROM must be 16384 "
      "bytes, got 100)";
  // out holds the mode line and the loader's lines together. An empty notice means that no notice
  // may arrive, and an empty fallback that the model asked for runs.
  struct Case {
    const char* model;
    StartROMs want;
    std::string out, notice, fallback;
  };
  // The TS2068 row is picked when the test runs, since its result depends on the build: with both
  // built-in files the model keeps its own set, and if either is absent the 128K takes over and
  // its key "128k" is reported. The unknown "foo" also ends on the 128K but gives no notice,
  // because there is no known model whose ROMs failed.
  const Case cases[] = {
      {"48k", StartROMs::own, "48K mode\nLoaded 48K ROM\n", "", ""},
      {"plus3", StartROMs::own, "+3 mode enabled (4 ROM banks)\nLoaded Spectrum +3 ROM\n", "", ""},
      {"spanish48k", StartROMs::own, "48K mode\n" + es + "\n", es, ""},
      // A file of the folder that cannot be used gives way to the model's
      // built-in set; without one, the defaults run.
      BuiltInROM("rom/ts2068-0.rom") && BuiltInROM("rom/ts2068-1.rom")
          ? Case{"ts2068", StartROMs::own, ts + "\nLoaded TS2068 ROM (Home + Extension) (built-in)\n",
                 ts + ": its built-in ROMs run", ""}
          : Case{"ts2068", StartROMs::fallback, ts + "\nLoaded 128K ROM (default)\n",
                 ts + ": the 128K (Sinclair) runs in its place", "128k"},
      {"foo", StartROMs::fallback,
       "Unknown model: foo\nValid models: 48k, 128k, plus2, plus2a, plus3, spanish48k, spanish128k, spanishplus2, "
       "spanishplus3, ts2068, next\nLoaded 128K ROM (default)\n",
       "", "128k"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    auto m = NewTarvo(kAudioBackendSilent);
    std::vector<std::string> notices;
    // Set before the load, because the notices come during it. The call below passes no notes
    // list, which is what sends the reason to the machine's notice.
    m->OnNotice = [&notices](std::string_view t) { notices.emplace_back(t); };
    StartROMs got{};
    std::string fallback;
    // The machine's loaders print their mode line on the standard output.
    testing::internal::CaptureStdout();
    const std::string out = captured([&](std::FILE* f) { got = loadStartROMs(*m, c.model, roms.path, f, &fallback); });
    const std::string modeLines = testing::internal::GetCapturedStdout();
    EXPECT_EQ(got, c.want);
    // The two parts come from different streams, so they are joined with the mode line first: "48K
    // mode" from the standard output, then "Loaded 48K ROM" from f. How the streams interleave in
    // a real run is not checked.
    EXPECT_EQ(modeLines + out, c.out);
    EXPECT_EQ(notices, c.notice.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.notice});
    EXPECT_EQ(fallback, c.fallback);
  }
}

// The lines after the first two, for a folder and the state of the built-in set.
std::string noROMsTail(const std::string& folder, const std::string& folderState, const std::string& set) {
  // The folder goes in twice, as the place searched and as the place to put files, so a caller
  // passes it in the absolute, tidied form the program prints. folderState and set fill the two
  // brackets.
  return "Looked in " + folder + " (" + folderState + ") and in the ROM set built into the program (" + set +
         ")\n"
         "To give it ROMs, either:\n"
         "  - put 48.rom, or 128-0.rom and 128-1.rom (16384 bytes each), in " +
         folder +
         "\n"
         "  - or build it again with ROM files in ../shared/roms beside the sources, in /usr/share/spectrum-roms "
         "(Debian's spectrum-roms package), or in a folder named by cmake -DTARVO_ROM_DIR=<folder>\n";
}
// Ends with a line break, so a tail from noROMsTail can be appended directly to give the whole
// text.
const std::string kNoROMsHead =
    "Error: No ROM files found in ./rom/ or embedded in the binary\nPlease ensure ROM files are present\n";

// To reach the none result both sources must be empty: the ROM files that could serve are removed
// from the folder, and a build with any built-in ROM skips the test. The folder itself stays,
// which is why the text says "none usable there" and not "no such folder".
TEST(StartROMs, NoSetAtAllIsReported) {
  RomFolder empty;
  for (const char* name : {"48.rom", "128-0.rom", "128-1.rom"}) std::filesystem::remove(empty.path + "/" + name);
  if (!BuiltInROMPaths().empty())
    GTEST_SKIP() << "this build carries built-in ROMs (from " << BuiltInROMFolder() << ")";
  auto m = NewTarvo(kAudioBackendSilent);
  StartROMs got{};
  const std::string out = captured([&](std::FILE* f) { got = loadStartROMs(*m, "48k", empty.path, f); });
  EXPECT_EQ(got, StartROMs::none);
  EXPECT_EQ(out, kNoROMsHead + noROMsTail(empty.path, "none usable there",
                                          "empty: the build found no ROM files in " + std::string(BuiltInROMFolder())));
}

// Calls noROMsText directly with a made-up built-in set, so unlike the test above it gives the
// same result whatever ROMs the build carries.
TEST(StartROMs, NoSetTellsWhereItLookedAndHowToGiveROMs) {
  RomFolder present;  // a folder that exists, whatever it holds
  const std::string cwd = std::filesystem::current_path().string();
  struct Case {
    std::string folder;
    std::vector<std::string_view> builtIn;
    std::string builtFrom;
    std::string want;
  };
  // The second row shows the tidying: a folder given with "/./" at its end is printed without it,
  // and "rom/ts2068-0.rom" is listed as "ts2068-0.rom". That set is not empty, yet it has no ROMs
  // a fallback could use, so the text names what it holds.
  const Case cases[] = {
      {"/nonexistent/tarvo/rom",
       {},
       "/usr/share/spectrum-roms",
       kNoROMsHead + noROMsTail("/nonexistent/tarvo/rom", "no such folder",
                                "empty: the build found no ROM files in /usr/share/spectrum-roms")},
      {present.path + "/./",
       {"rom/ts2068-0.rom", "rom/ts2068-1.rom"},
       "/opt/roms",
       kNoROMsHead + noROMsTail(present.path, "none usable there",
                                "taken from /opt/roms by the build, it holds only ts2068-0.rom, ts2068-1.rom")},
      // The run's own folder is relative to where it started.
      {"no-such-rom-folder",
       {},
       "/usr/share/spectrum-roms",
       kNoROMsHead + noROMsTail(cwd + "/no-such-rom-folder", "no such folder",
                                "empty: the build found no ROM files in /usr/share/spectrum-roms")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(noROMsText(c.folder, c.builtIn, c.builtFrom), c.want);
  }
}

// -script reads the file into a scheduler for the first machine, with shots
// in the working folder under the prefix "tarvo" and the model's key; a file
// that does not parse ends the run after the registered shutdown steps.
TEST(ScriptAtStart, ReadsTheScriptOrEndsTheRun) {
  RomFolder roms;
  test::TempDir dir{"script"};
  auto m = NewTarvo(kAudioBackendSilent);
  CommandLine o;
  // The line starting with # is a remark and does not count, which leaves the two actions expected
  // below, one with a time offset and one that waits.
  o.script = dir.Write("good.kov", "# two actions\n0 shot\nwait-boot\n");
  MediaOutcome good;
  // f is given as both the output and the error stream, so a check on the text holds whichever of
  // the two a line goes to.
  std::string out = captured([&](std::FILE* f) { good = loadROMsAndMedia(*m, o, "48k", roms.path, f, f); });
  EXPECT_NE(out.find("Loaded script: " + o.script + " (2 actions)\n"), std::string::npos) << out;
  EXPECT_FALSE(good.stop);
  ASSERT_TRUE(good.script);
  EXPECT_EQ(good.script->script.Actions.size(), 2u);
  EXPECT_EQ(good.script->cfg.ShotDir, ".");
  EXPECT_EQ(good.script->cfg.ShotPrefix, "tarvo");
  EXPECT_EQ(good.script->cfg.Model, "48k");

  o.script = dir.Write("bad.kov", "-1 shot\n");
  MediaOutcome bad;
  out = captured([&](std::FILE* f) { bad = loadROMsAndMedia(*m, o, "48k", roms.path, f, f); });
  EXPECT_NE(out.find("Error parsing script: " + o.script + ":1: negative offset \"-1\"\n"), std::string::npos) << out;
  EXPECT_TRUE(bad.stop);
  EXPECT_EQ(bad.code, 1);
  // A script that does not parse differs from a bad ROM switch or DivMMC pair here: the caller
  // still has to run the registered shutdown steps before it ends with code 1.
  EXPECT_TRUE(bad.runShutdown);
  EXPECT_FALSE(bad.script);
}

}  // namespace
}  // namespace tarvo

namespace tarvo {
namespace {

// -tape and -tapemode: the mode words, the autoload, the block list, and
// the file noted among the recent tapes once it loaded.
TEST(StartTape, LoadsSetsTheModeAndListsTheBlocks) {
  RomFolder roms;
  test::TempDir dir{"tapes"};
  // The five blocks carry 0 to 4 data bytes, so each has its own length and a wrong order would
  // show. The list counts two bytes more than the data: the first block, with none, appears as
  // "Data 2 bytes".
  std::vector<u8> five;
  for (int i = 0; i < 5; i++) {
    const std::vector<u8> b = tap::dataBlock(std::vector<u8>(std::size_t(i), 0x11));
    five.insert(five.end(), b.begin(), b.end());
  }
  const std::string path = dir.Write("five.tap", five);
  // The list stops after three blocks and sums up the rest, here 5 - 3 = 2 more.
  const std::string list =
      "Found 5 blocks:\n    0: Data 2 bytes\n    1: Data 3 bytes\n    2: Data 4 bytes\n  ... and 2 more blocks\n";
  // The rows cover a mode word in capitals, which is accepted, and the unknown word "slow", which
  // ends as Fast. In the "fast" row autoload is true but a snapshot is given too, and the autoload
  // line must then be absent between the mode and the block list.
  struct Case {
    std::string tapemode, snapshot;
    bool autoload;
    TapeMode mode;
    std::string lines;
  } cases[] = {
      {"TURBO", "", false, kTapeTurbo, "Loaded tape: " + path + "\nTape mode: Turbo\n" + list},
      {"accurate", "", true, kTapeAccurate,
       "Loaded tape: " + path + "\nTape mode: Accurate\nTape autoload: the machine is typing the load command\n" +
           list},
      {"fast", "x.sna", true, kTapeFast, "Loaded tape: " + path + "\nTape mode: Fast\n" + list},
      {"slow", "", false, kTapeFast, "Loaded tape: " + path + "\nTape mode: Fast\n" + list},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tapemode);
    auto m = NewTarvo(kAudioBackendSilent);
    // The player has to be in the machine before the load, and the reference lets the test read
    // its state afterwards.
    TapePlayer& tape = InstallTape(*m);
    CommandLine o;
    o.tape = path;
    o.tapemode = c.tapemode;
    o.snapshot = c.snapshot;
    std::vector<std::string> noted;
    // Catches the mode line that the machine's loaders write to the standard output, only to keep
    // it out of the test log; the text is dropped after the call.
    testing::internal::CaptureStdout();
    const std::string out = captured([&](std::FILE* f) {
      (void)loadROMsAndMedia(
          *m, o, "48k", roms.path, f, f, [&] { return c.autoload; }, {},
          [&](const std::string& p) { noted.push_back(p); });
    });
    (void)testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(c.lines), std::string::npos) << out;
    EXPECT_EQ(tape.st.Mode, c.mode);
    EXPECT_TRUE(tape.st.Loaded);
    // Comparing the whole list checks that the path was reported once, not merely that it was
    // reported.
    EXPECT_EQ(noted, std::vector<std::string>{path});
  }
  // A file that does not load leaves the tape empty.
  auto m = NewTarvo(kAudioBackendSilent);
  TapePlayer& tape = InstallTape(*m);
  CommandLine o;
  o.tape = dir.Path() + "/none.tap";
  std::vector<std::string> noted;
  testing::internal::CaptureStdout();
  const std::string out = captured([&](std::FILE* f) {
    (void)loadROMsAndMedia(*m, o, "48k", roms.path, f, f, {}, {}, [&](const std::string& p) { noted.push_back(p); });
  });
  (void)testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Error loading tape " + o.tape + ": open " + o.tape + ": no such file or directory\n"),
            std::string::npos)
      << out;
  EXPECT_FALSE(tape.st.Loaded);
  EXPECT_TRUE(noted.empty());
}

// The program counter tells whether a snapshot reached the machine: the good file sets it to
// 0x8765, and after a failed load it must still be 0, as after the reset. The loading step runs no
// frames, so nothing else moves it.
TEST(SnapshotAtStart, LoadsTheFileOrSaysWhyNot) {
  RomFolder roms;
  test::TempDir dir{"snaps"};
  snapshot::MachineState st;
  st.CPU.PC = 0x8765;
  const std::string good = dir.Write("game.z80", snapshot::EncodeZ80v3(st));
  const std::string bad = dir.Write("bad.z80", std::vector<u8>(12, 1));
  // Neither the extension nor the content gives the format away, so the loader says that it tries
  // TVS and then fails. The expected line stops after the path and leaves the reason open.
  const std::string odd = dir.Write("odd.xyz", std::vector<u8>{});
  struct Case {
    std::string path, format, line;
    u16 pc;  // 0: reset
  };
  const Case cases[] = {
      {good, "auto", "Loaded Z80 snapshot: " + good + "\n", 0x8765},
      {good, "z80", "Loaded Z80 snapshot: " + good + "\n", 0x8765},
      {bad, "auto", "Error loading snapshot " + bad + ": decode .z80: .z80 too short (12 bytes)\n", 0},
      {odd, "auto", "Cannot detect format for " + odd + ", trying TVS\nError loading snapshot " + odd, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto m = NewTarvo(kAudioBackendSilent);
    CommandLine o;
    o.snapshot = c.path;
    o.format = c.format;
    testing::internal::CaptureStdout();
    const std::string out = captured([&](std::FILE* f) { (void)loadROMsAndMedia(*m, o, "48k", roms.path, f, f); });
    (void)testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(c.line), std::string::npos) << out;
    EXPECT_EQ(m->cpu.PC, c.pc);
  }
}

}  // namespace
}  // namespace tarvo

namespace tarvo {
namespace {

// The floppy controller and -disk by model and flags.
TEST(StartDisk, TheControllerAndTheDiskByModel) {
  RomFolder roms;
  test::TempDir dir{"disks"};
  // The smallest disk that serves: one track on one side with a single sector of 512 bytes.
  // Serialize turns it into an image the drive accepts, while the four bytes of "junk" give the
  // "(size: 4)" in the refusals.
  Disk small;
  small.NumTracks = 1;
  small.NumSides = 1;
  small.Tracks.resize(1);
  small.Tracks[0].Sectors.push_back(DiskSector{0, 0, 1, 2, 0, 0, std::vector<u8>(512, 0xE5)});
  const std::string good = dir.Write("good.dsk", *small.Serialize());
  const std::string bad = dir.Write("bad.dsk", "junk");
  const std::string missing = dir.Path() + "/none.dsk";
  const std::string blank = "No -disk given: created a blank formatted disk so +3DOS's drive detection doesn't hang\n";
  const std::string keys =
      "\nDisk Operations:\n  F4: Save disk | F5: Insert blank | F6: Eject | F7: How to load | F8: "
      "Save as\n";
  // For file, "-" stands for an empty drive or no controller at all, and the empty string for a
  // disk without a file behind it, which is the blank a Next gets when no -disk is given. A +3 in
  // the same position keeps its drive empty. keys tells whether the disk key help is printed: with
  // a drive on a +3 or Spanish +3, but not on a Next even though its controller is attached.
  struct Case {
    std::string model, disk;
    bool nofdc, debugfdc;
    std::string lines;
    bool attached;     // hasFDC afterwards
    std::string file;  // the drive's disk file ("-" for an empty drive)
    bool keys;
  } cases[] = {
      {"plus3", "", false, false, "Loaded Spectrum +3 ROM\nFDC emulation enabled for +3\nTarvo Started", true, "-",
       true},
      {"plus3", "", true, false, "Loaded Spectrum +3 ROM\nFDC emulation disabled\nTarvo Started", false, "-", false},
      {"plus3", bad, true, false,
       "FDC emulation disabled\nWarning: Failed to load disk " + bad + ": unsupported disk format (size: 4)\n", false,
       "-", false},
      {"plus3", good, false, true,
       "FDC debug output enabled\nFDC emulation enabled for +3\nLoaded disk image: " + good + "\n", true, good, true},
      {"next", "", false, false, "Z80N CPU + Next extended MMU enabled\n" + blank, true, "", false},
      {"next", good, false, false, "Z80N CPU + Next extended MMU enabled\nLoaded disk: " + good + "\n", true, good,
       false},
      {"next", missing, false, false,
       "Error loading disk " + missing + ": open " + missing + ": no such file or directory\n", true, "-", false},
      // A -disk file no drive takes is refused as a disk opened from the
      // menu is; the Spanish +3 takes one as the +3 does.
      {"next", good, true, false,
       "Z80N CPU + Next extended MMU enabled\nDisk loading requires +3 mode with FDC enabled\nTarvo Started", false,
       "-", false},
      {"48k", good, false, false, "Loaded 48K ROM\nDisk loading requires +3 mode with FDC enabled\nTarvo Started",
       false, "-", false},
      {"spanishplus3", good, false, false, "Loaded disk image: " + good + "\nTarvo Started", true, good, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model + " " + c.disk + (c.nofdc ? " -nofdc" : "") + (c.debugfdc ? " -debugfdc" : ""));
    auto m = NewTarvo(kAudioBackendSilent);
    InstallDrive(*m);
    CommandLine o;
    o.disk = c.disk;
    o.nofdc = c.nofdc;
    o.debugfdc = c.debugfdc;
    o.nextClassic = true;  // the Next's boot chain is not looked for here
    testing::internal::CaptureStdout();
    const std::string out = captured([&](std::FILE* f) { (void)loadROMsAndMedia(*m, o, c.model, roms.path, f, f); });
    (void)testing::internal::GetCapturedStdout();
    // Rows whose text runs on into "Tarvo Started" also check that nothing is printed between the
    // last disk line and the banner.
    EXPECT_NE(out.find(c.lines), std::string::npos) << out;
    EXPECT_EQ(out.find(keys) != std::string::npos, c.keys) << out;
    EXPECT_EQ(m->io.hasFDC, c.attached);
    // f may be null when the model has no controller or -nofdc took it away, so the checks on the
    // disk and on the debug flag look at the pointer first.
    FDC765* f = fdcOf(m->io);
    if (c.file == "-") {
      EXPECT_TRUE(!f || !f->diskPresent_);
    } else {
      ASSERT_NE(f, nullptr);
      EXPECT_TRUE(f->diskPresent_);
      EXPECT_EQ(f->DiskFile(), c.file);
    }
    if (f) {
      EXPECT_EQ(f->debug, c.debugfdc);
    }
  }
}

// Every file given at start that the machine cannot use keeps its line on
// the console and becomes a start-up note, in the words of a file opened
// from the menu with the reason; a file that loads makes none.
TEST(RefusedAtStart, EveryFileThatDoesNotLoadIsANote) {
  RomFolder roms;
  test::TempDir dir{"refused"};
  // The eight signature bytes and the two version bytes are valid, so the file is recognised as a
  // TZX. The first block id then sits at offset 8 + 2 = 10, and 0xFF is not one the reader
  // supports, hence "0 block(s)" and "offset 10" in the reason.
  const std::string tzx =
      dir.Write("invalid.tzx", std::vector<u8>{'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20, 0xFF});
  const std::string z80 = dir.Write("bad.z80", std::vector<u8>(12, 1));
  const std::string dsk = dir.Write("bad.dsk", "junk");
  const std::string bin = dir.Write("code.bin", std::vector<u8>(16, 0xC9));
  const std::string tap = dir.Write("one.tap", tap::dataBlock(std::vector<u8>(4, 0x11)));
  const std::string none = dir.Path() + "/none";
  const std::string tzxWhy = "TZX file loaded partially (0 block(s)): unsupported TZX block id 0xFF at offset 10";
  const auto noFile = [](const std::string& p) { return "open " + p + ": no such file or directory"; };
  // give sets the options of one row on a fresh CommandLine. It captures the paths by reference,
  // which is fine as they live until the end of the test.
  struct Case {
    std::string name, model;
    std::function<void(CommandLine&)> give;
    std::string line;                // printed on the console
    std::vector<std::string> notes;  // for the window
  };
  // The console line has the full path, while the note has just the file's name followed by the
  // same reason. The disk on a 48K is the exception: the refusal is about the model, so its note
  // names no file.
  const Case cases[] = {
      {"tape",
       "48k",
       [&](CommandLine& o) { o.tape = tzx; },
       "Error loading tape " + tzx + ": " + tzxWhy + "\n",
       {"invalid.tzx could not be loaded as a tape: " + tzxWhy}},
      {"snapshot",
       "48k",
       [&](CommandLine& o) { o.snapshot = z80; },
       "Error loading snapshot " + z80 + ": decode .z80: .z80 too short (12 bytes)\n",
       {"bad.z80 could not be loaded as a snapshot: decode .z80: .z80 too short (12 bytes)"}},
      {"disk on a +3",
       "plus3",
       [&](CommandLine& o) { o.disk = dsk; },
       "Warning: Failed to load disk " + dsk + ": unsupported disk format (size: 4)\n",
       {"bad.dsk could not be loaded as a disk: unsupported disk format (size: 4)"}},
      {"disk on a Next",
       "next",
       [&](CommandLine& o) { o.disk = none + ".dsk"; },
       "Error loading disk " + none + ".dsk: " + noFile(none + ".dsk") + "\n",
       {"none.dsk could not be loaded as a disk: " + noFile(none + ".dsk")}},
      {"disk on a 48K",
       "48k",
       [&](CommandLine& o) { o.disk = dsk; },
       "Disk loading requires +3 mode with FDC enabled\n",
       {"Disks need a +3 with its drive enabled"}},
      {"memory image",
       "48k",
       [&](CommandLine& o) {
         o.bin = none + ".bin";
         o.binaddr = "8000";
       },
       "Error loading binary " + none + ".bin: " + noFile(none + ".bin") + "\n",
       {"none.bin could not be loaded as a memory image: " + noFile(none + ".bin")}},
      {"memory image at a bad address",
       "48k",
       [&](CommandLine& o) {
         // The image itself exists here and the address is what fails; the row before has it the
         // other way round, a good address with a missing file. Together they tell the two reasons
         // apart.
         o.bin = bin;
         o.binaddr = "zz";
       },
       "Invalid -binaddr \"zz\" or -binpage \"\": address \"zz\": not a base-16 number\n",
       {"code.bin could not be loaded as a memory image: invalid -binaddr \"zz\" or -binpage \"\": address \"zz\": "
        "not a base-16 number"}},
      {"screen",
       "48k",
       [&](CommandLine& o) { o.scr = none + ".scr"; },
       "Error loading screen " + none + ".scr: " + noFile(none + ".scr") + "\n",
       {"none.scr could not be loaded as a screen: " + noFile(none + ".scr")}},
      {"a tape that loads", "48k", [&](CommandLine& o) { o.tape = tap; }, "Loaded tape: " + tap + "\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = NewTarvo(kAudioBackendSilent);
    InstallTape(*m);
    InstallDrive(*m);
    CommandLine o;
    o.nextClassic = true;  // the Next's boot chain is not looked for here
    c.give(o);
    MediaOutcome got;
    testing::internal::CaptureStdout();
    const std::string out = captured([&](std::FILE* f) { got = loadROMsAndMedia(*m, o, c.model, roms.path, f, f); });
    (void)testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(c.line), std::string::npos) << out;
    // The whole list is compared, so a second note from another step would fail the test, and the
    // tape that loads must leave the list empty.
    EXPECT_EQ(got.notes, c.notes);
  }
}

// -sdcard with -divmmc-rom: the DivMMC attached, or the run ends with code 1.
TEST(StartDivMMC, CardAndROMTogether) {
  RomFolder roms;
  test::TempDir dir{"cards"};
  const std::string card = dir.Write("card.img", std::vector<u8>(4096, 0x5A));
  // Filled with one byte, 0xD0, so that a single read at address 0 shows whether this ROM or the
  // machine's own is mapped there.
  const std::string rom = dir.Write("div.rom", std::vector<u8>(8192, 0xD0));
  const std::string none = dir.Path() + "/none";
  // stop covers the whole outcome of a row: when it is set the run ends with code 1 and no DivMMC
  // is attached, otherwise the code is 0 and the device is there. Either option without the other
  // counts as an error, not as a request to go without the device.
  struct Case {
    std::string sdcard, divmmcROM;
    bool readOnly;
    bool stop;
    std::string line;
  } cases[] = {
      {card, rom, false, false,
       "DivMMC attached: rom=" + rom + " sdcard=" + card + " (4096 bytes, write-protected: false)\n"},
      {card, rom, true, false,
       "DivMMC attached: rom=" + rom + " sdcard=" + card + " (4096 bytes, write-protected: true)\n"},
      {card, "", false, true, "Error: -sdcard and -divmmc-rom must both be given together\n"},
      {"", rom, false, true, "Error: -sdcard and -divmmc-rom must both be given together\n"},
      {none, rom, false, true, "Error opening -sdcard " + none + ": open " + none + ": no such file or directory\n"},
      {card, none, false, true,
       "Error reading -divmmc-rom " + none + ": open " + none + ": no such file or directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto m = NewTarvo(kAudioBackendSilent);
    CommandLine o;
    o.sdcard = c.sdcard;
    o.divmmcROM = c.divmmcROM;
    o.sdcardReadonly = c.readOnly;
    MediaOutcome got;
    testing::internal::CaptureStdout();
    const std::string out = captured([&](std::FILE* f) { got = loadROMsAndMedia(*m, o, "48k", roms.path, f, f); });
    (void)testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(c.line), std::string::npos) << out;
    EXPECT_EQ(out.find("Warning:"), std::string::npos) << out;
    EXPECT_EQ(got.stop, c.stop);
    EXPECT_EQ(got.code, c.stop ? 1 : 0);
    EXPECT_EQ(m->io.hasDivMMC, !c.stop);
    if (!c.stop) {
      EXPECT_EQ(m->memory.Read(0x0000), 0xC3);  // the overlay is out until CONMEM
      // Bit 7 of port 0xE3 is CONMEM, which maps the DivMMC's ROM over address 0. The same read
      // that gave 0xC3 from the machine's ROM must now give 0xD0 from div.rom.
      m->io.WritePort(0x00E3, 0x80);
      EXPECT_EQ(m->memory.Read(0x0000), 0xD0);
    }
  }
}

// The start of a Next without a menu bar: the chain from the boot files,
// the second card, or the hint when there are none.
TEST(StartNextChain, AttachesTheChainAndTheSecondCardOrGivesTheHint) {
  RomFolder roms;
  test::EmptySearch search;
  const std::string boot = search.dir() / "boot";
  test::writeBootFiles(boot);
  const std::string chainLine = "Next boot chain attached from " + boot +
                                ": nextboot.rom, enNxtmmc.rom, next-card.img (write-protected: false)\n";
  // ownCard puts a tarvo-card.img beside the boot files before the start. It goes into slot 2 by
  // itself when sdcard2 is empty, and "none" keeps it out.
  struct Case {
    const char* name;
    std::string nextFiles, sdcard2;
    bool ownCard;
    std::string want;  // the lines after the ROM line and before the banner
    bool stop;
  };
  const Case cases[] = {
      {"the chain", boot, "", false, chainLine, false},
      {"with the own card", boot, "", true,
       chainLine + "Second SD card: " + boot + "/tarvo-card.img (write-protected: false)\n", false},
      {"slot 2 kept empty", boot, "none", true, chainLine, false},
      // A card Tarvo cannot read goes in with a line that says so.
      {"a second card that is no card", boot, search.dir() / "junk.img", false,
       chainLine + "Second SD card: " + search.dir() / "junk.img" +
           " (write-protected: false)\nWarning: The card in slot 2, junk.img, is not a FAT32 card Tarvo can read: the "
           "image has no partition table; it is in the slot all the same\n",
       false},
      {"a second card that cannot be opened", boot, search.dir() / "no.img", false,
       chainLine + "Error: the second SD card could not be used: open " + search.dir() / "no.img" +
           ": no such file or directory\n",
       true},
      {"no boot files", "", "", false,
       "No usable Next boot files found (nextboot.rom, enNxtmmc.rom, next-card.img): the Next runs with the +3's "
       "ROMs.\n  To download them once into " +
           search.dir() / "config/tarvo/next" +
           " and boot NextZXOS from then on:  tarvo-headless -next-firmware setup\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The boot folder is shared by all rows, so a card made for an earlier one has to go; left
    // there, it would turn up in slot 2 of a row that expects none.
    std::filesystem::remove(boot + "/tarvo-card.img");
    if (c.ownCard) {
      nextcard::Node root = nextcard::NewDir("");
      ASSERT_TRUE(nextcard::NewCard(boot + "/tarvo-card.img", static_cast<i64>(nextcard::kOwnCardBytes), root));
    }
    (void)search.dir().Write("junk.img", std::vector<u8>(4096, 0x5A));
    auto made = NewHeadlessMachine("next", roms.path);
    ASSERT_TRUE(made);
    Tarvo& m = **made;
    AttachNext(m);
    CommandLine o;
    o.nextFiles = c.nextFiles;
    o.sdcard2 = c.sdcard2;
    MediaOutcome got;
    const std::string out = captured([&](std::FILE* f) { got = loadROMsAndMedia(m, o, "next", roms.path, f, f); });
    const std::string from = "Z80N CPU + Next extended MMU enabled\n";
    // Has to stop the test here: with the line absent, find gives npos and the substr below would
    // cut at a meaningless place.
    ASSERT_NE(out.find(from), std::string::npos) << out;
    const std::string middle = out.substr(out.find(from) + from.size());
    EXPECT_EQ(middle.substr(0, c.want.size()), c.want) << out;
    EXPECT_EQ(got.stop, c.stop);
    if (c.stop) continue;
    // What follows the expected lines must be the banner at once. This is how the row with "none"
    // shows that no line about a second card was printed. A row that stops has no banner and has
    // left the loop body by now.
    const std::string next = middle.substr(c.want.size());
    EXPECT_TRUE(next.starts_with("Tarvo Started")) << next;
    // Traced for the rows that go on: the own card with no -sdcard2 gives its path, the junk image
    // gives the path it was passed as, and "none" fits neither test and gives an empty path, even
    // with the own card on disk.
    EXPECT_EQ(SecondCardPath(m), c.ownCard && c.sdcard2.empty()    ? boot + "/tarvo-card.img"
                                 : c.sdcard2.ends_with("junk.img") ? c.sdcard2
                                                                   : "");
    if (c.nextFiles.empty()) {
      EXPECT_EQ(m.next, nullptr);
      continue;
    }
    // The fresh Next runs the boot ROM from address 0.
    m.memory.Write(test::kBootMarker, 0);
    RunFrames(m, 2);
    EXPECT_EQ(m.memory.Read(test::kBootMarker), 1);
  }
}

// With the chain to boot, the ROM switches wait for the firmware.
TEST(StartNextChain, ROMSwitchesWaitForTheFirmware) {
  RomFolder roms;
  test::EmptySearch search;
  const std::string boot = search.dir() / "boot";
  test::writeBootFiles(boot);
  const std::string rom0 = search.dir().Write("mine.rom", std::vector<u8>(16384, 0x77));
  // The same -rom0 file is used with and without boot files. With them the firmware is going to
  // load the ROMs, so the switch is put off with a warning; with an empty path no chain is found
  // and the file goes in during the call.
  for (const std::string& files : {boot, std::string()}) {
    SCOPED_TRACE(files);
    auto m = NewTarvo(kAudioBackendSilent);
    AttachNext(*m);
    CommandLine o;
    o.nextFiles = files;
    o.rom0 = rom0;
    // The warning belongs to the error stream, so that stream gets a file of its own here and the
    // check would fail if the line went to the normal output.
    std::FILE* err = std::tmpfile();
    const std::string out = captured([&](std::FILE* f) { (void)loadROMsAndMedia(*m, o, "next", roms.path, f, err); });
    std::rewind(err);
    std::string errText;
    for (int ch; (ch = std::fgetc(err)) != EOF;) errText += char(ch);
    std::fclose(err);
    const bool waits = !files.empty();
    EXPECT_EQ(errText.find("Warning: a Next loads its ROMs from its card") != std::string::npos, waits) << errText;
    // Byte 0 of ROM 0 is 0x77 only if mine.rom was installed, which must be the case exactly when
    // the switch does not wait.
    EXPECT_EQ(m->memory.rom[0][0] == 0x77, !waits);
  }
}

// -scr with a Timex screen on machines the deck's factory makes: a Next
// takes both halves into bank 5 and the mode through its Timex port once it
// has started up (until then its ROM draws in its own mode); a 48K refuses
// the hi-res one at once.
TEST(ScreenAtStart, ATimexScreenOnANext) {
  RomFolder roms;
  // The factory's configuration keeps a pointer to hooks and a function that refers to roms, so
  // both are declared outside the loop and outlive the machines made in it.
  machineHooks hooks;
  machineFactoryConfig fc;
  fc.hooks = &hooks;
  fc.romDir = [&roms] { return roms.path; };
  test::TempDir dir{"scr"};
  // Two halves of 6144 bytes, 12288 together, and one more byte that a hi-res picture has for its
  // colours.
  std::vector<u8> picture(12289);
  // i * 7 alone repeats every 256 bytes, and 6144 is a multiple of 256, so both halves would be
  // equal and a swap would go unnoticed. Adding i / 251 parts them: byte 0 is 0, while byte 6144
  // is 0 + 24 = 24.
  for (size_t i = 0; i < picture.size(); i++) picture[i] = u8(i * 7 + i / 251);
  picture[12288] = 0x28;  // the hi-res colour bits 3-5
  struct Case {
    std::string model, name;
    size_t size;
    std::string said;  // the line after the ROM lines
    u8 mode;           // the Next's Timex mode
  };
  // The expected mode of the hi-res file is its colour byte joined with the hi-res bits, 0x28 |
  // 0x06 = 0x2E. The hi-colour file is the same picture cut to 12288 bytes, without the colour
  // byte, and gives 0x02. Mode 0 marks the row where the screen is refused.
  const Case cases[] = {
      {"next", "t.hires.scr", 12289, "Loaded screen: ", 0x2E},
      {"next", "t.hicol.scr", 12288, "Loaded screen: ", 0x02},
      {"48k", "t.hires.scr", 12289, "Error loading screen ", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model + " " + c.name);
    auto m = makeMachineFactory(fc)(c.model);
    CommandLine o;
    o.scr = dir.Write(c.name, std::span<const u8>(picture).first(c.size));
    const std::string out = captured([&](std::FILE* f) { (void)loadROMsAndMedia(*m, o, c.model, roms.path, f, f); });
    if (c.mode == 0) {
      EXPECT_NE(out.find(c.said + o.scr + ": this machine has no Timex hi-res mode, which this screen is in\n"),
                std::string::npos)
          << out;
      continue;
    }
    EXPECT_NE(out.find(c.said + o.scr + "\n"), std::string::npos) << out;
    NextDevices* nx = NextOf(*m);
    ASSERT_NE(nx, nullptr);
    // The console already says that the screen is loaded, but on a Next it is only held in atBoot
    // until the start-up is over. The Timex bits of register 0x69, the low six, must therefore
    // still be 0 at this point.
    ASSERT_NE(dynamic_cast<heldForBoot*>(m->atBoot.get()), nullptr) << "the screen went in before the machine started";
    auto* watch = dynamic_cast<bootWatch*>(m->bootWatch.get());
    ASSERT_NE(watch, nullptr);
    EXPECT_EQ(nx->nextRegs.regs[0x69] & 0x3F, 0);
    // Marks the start-up as finished by hand, which spares the test from running a real one. The
    // next frame then has to release the held screen, and atBoot becomes null.
    watch->boot.ready = true;  // as the watch finds the start-up settled
    m->RunFrame();
    EXPECT_EQ(m->atBoot, nullptr);
    // Bank 5 is 16K and the pages are 8K, so it consists of pages 5 * 2 = 10 and 11. Each half of
    // the picture starts at the beginning of its page and fills 6144 bytes of it.
    auto first = m->memory.PeekPage(10, 0, 6144), second = m->memory.PeekPage(11, 0, 6144);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(std::equal(first->begin(), first->end(), picture.begin()));
    EXPECT_TRUE(std::equal(second->begin(), second->end(), picture.begin() + 6144));
    EXPECT_EQ(nx->nextRegs.regs[0x69] & 0x3F, c.mode);
    ASSERT_NE(nx->video, nullptr);
    // The mode is kept in two places, the register and the video device that draws from it; both
    // have to agree.
    EXPECT_EQ(nx->video->timex, c.mode);
  }
}

}  // namespace
}  // namespace tarvo
