// A +3 made by the deck's factory, with its real ROMs, saving programs to a
// DSK disk: other tools read the disk file it writes (libdsk's dskid,
// cpmtools' cpmls and cpmcp), and a disk whose place will not take the file
// is neither lost nor retried every frame.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "app/deck/deck_testing.hpp"
#include "app/deck/factory.hpp"
#include "app/disk/disk_testing.hpp"
#include "app/disk/fdc.hpp"
#include "app/input/files_testing.hpp"
#include "app/machine/headless.hpp"
#include "app/typing/typing_testing.hpp"
#include "base/env_testing.hpp"
#include "base/file.hpp"
#include "base/shell_testing.hpp"
#include "base/temp_dir_testing.hpp"
#include "pkg/diskimg/diskimg.hpp"

namespace tarvo {
namespace {

namespace fs = std::filesystem;
using test::LogLines;
using test::Shell;
using test::ShellQuote;

const std::string kRoms = std::string(TARVO_SHARED_DIR) + "/roms";

bool haveROMs() {
  for (const char* f : {"48.rom", "plus3-0.rom", "plus3-1.rom", "plus3-2.rom", "plus3-3.rom"})
    if (!fs::exists(kRoms + "/" + f)) return false;
  return true;
}

#define NEED_ROMS_AND_TOOLS()                                       \
  if (!haveROMs()) GTEST_SKIP() << "no +3 ROM images in " << kRoms; \
  if (!test::HaveCommands({"dskid", "cpmls", "cpmcp"}))             \
  GTEST_SKIP() << "libdsk-utils and cpmtools are needed (scripts/setup.sh)"

// The window's machines as the program makes them: a 48K in front and a +3
// from the factory behind it, its disk ticked by the deck.
struct Window {
  machineHooks hooks;
  test::NoMedia media;
  MachineFiles files = media.files();
  std::vector<std::string> toasts;
  std::unique_ptr<machineDeck> deck;
  Tarvo* plus3 = nullptr;
  i64 turn = 0;

  Window() {
    hooks.toast = [this](std::string_view s) { toasts.emplace_back(s); };
    machineFactoryConfig c;
    c.hooks = &hooks;
    c.romDir = [] { return kRoms; };
    c.noaudio = true;
    MachineFactory made = makeMachineFactory(c);
    deck = newMachineDeck(made("48k"), "48k", nullptr, nullptr, made, files);
    deck->devices = deckDevices();
    plus3 = deck->machines[static_cast<size_t>(deck->add("plus3"))]->zx.get();
    toasts.clear();
  }
  // Turns of the window loop up to and including last, with the +3 behind.
  void runTo(i64 last) {
    while (turn < last) deck->runBehind(++turn, kAutoCommitFrames);
  }
};

// A formatted +3 disk: 40 tracks of nine 512-byte sectors, all 0xE5.
std::vector<u8> blankDisk() {
  Disk d = test::plus3Disk();
  for (DiskTrack& t : d.Tracks)
    for (DiskSector& s : t.Sectors) std::fill(s.Data.begin(), s.Data.end(), 0xE5);
  return *d.Serialize();
}

// From the start-up menu to +3 BASIC.
void toBasic(Tarvo& m) {
  RunFrames(m, 150);
  test::PressKey(m, "down");
  test::TypeText(m, "\n");
}

// The names cpmls lists on the disk file, one a line (without the heading
// of user 0 that it gives some listings).
std::string listed(const std::string& dsk) {
  const auto r = Shell("cpmls -f pcw -T edsk " + ShellQuote(dsk));
  if (r.status != 0) return "cpmls failed: " + r.out;
  return r.out.starts_with("0:\n") ? r.out.substr(3) : r.out;
}

// A file copied out of the disk file with cpmcp.
std::vector<u8> copiedOut(const std::string& dsk, const std::string& name, const test::TempDir& dir) {
  const std::string out = dir / ("out-" + name);
  const auto r = Shell("cpmcp -f pcw -T edsk " + ShellQuote(dsk) + " 0:" + name + " " + ShellQuote(out));
  EXPECT_EQ(r.status, 0) << r.out;
  return ReadFile(out, 1 << 20).value_or(std::vector<u8>{});
}

u32 le(std::span<const u8> b, std::size_t at, int n) {
  u32 v = 0;
  for (int i = n - 1; i >= 0; i--) v = v << 8 | b[at + static_cast<std::size_t>(i)];
  return v;
}

TEST(Plus3DiskFiles, WhatAPlus3SavedIsReadByOtherTools) {
  NEED_ROMS_AND_TOOLS();
  test::TempDir dir("plus3-tools");
  const std::string dsk = dir.Write("game.dsk", blankDisk());
  Window w;
  Tarvo& m = *w.plus3;
  ASSERT_TRUE(LoadDisk(m.io, dsk).has_value());
  toBasic(m);
  std::vector<u8> code(100);
  for (std::size_t i = 0; i < code.size(); i++) code[i] = static_cast<u8>(i * 37 + 11);
  for (std::size_t i = 0; i < code.size(); i++) m.memory.Write(static_cast<u16>(0x8000 + i), code[i]);
  test::TypeText(m, "10 print 1\n");
  test::TypeText(m, "save \"basic\"\n", 400);
  test::TypeText(m, " ", 50);  // the first key after a report only redraws
  test::TypeText(m, "save \"bytes\" code 32768,100\n", 400);
  ASSERT_TRUE(fdcOf(m.io)->diskModified_);

  // The deck's tick writes the disk back once the drive has been quiet.
  LogLines log;
  w.runTo(kAutoCommitFrames);
  EXPECT_TRUE(log.has("Disk auto-committed: " + dsk));
  EXPECT_FALSE(fdcOf(m.io)->diskModified_);

  const auto id = Shell("dskid " + ShellQuote(dsk));
  ASSERT_EQ(id.status, 0) << id.out;
  EXPECT_NE(id.out.find("Driver:      Extended .DSK driver"), std::string::npos) << id.out;
  EXPECT_EQ(listed(dsk), "basic\nbytes\n");

  // The code file: its +3DOS header, then the bytes from memory.
  const std::vector<u8> bytes = copiedOut(dsk, "bytes", dir);
  ASSERT_GE(bytes.size(), 228u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "PLUS3DOS");
  EXPECT_EQ(le(bytes, 11, 4), 228u);    // the whole file's length
  EXPECT_EQ(bytes[15], 3);              // code
  EXPECT_EQ(le(bytes, 16, 2), 100u);    // its length
  EXPECT_EQ(le(bytes, 18, 2), 32768u);  // its address
  EXPECT_EQ(std::vector<u8>(bytes.begin() + 128, bytes.begin() + 228), code);

  // The program reads the same through cpmcp and through the program's own
  // +3DOS library.
  const std::vector<u8> prog = copiedOut(dsk, "basic", dir);
  auto img = diskimg::LoadFromFile(dsk);
  ASSERT_TRUE(img) << img.error().Message();
  auto f = img->OpenFile("BASIC", false);
  ASSERT_TRUE(f) << f.error().Message();
  ASSERT_TRUE(f->isHeadered);
  std::vector<u8> ours(static_cast<std::size_t>(f->size));
  ASSERT_TRUE(f->ReadAt(ours, 0));
  ASSERT_GE(prog.size(), ours.size());
  EXPECT_EQ(std::vector<u8>(prog.begin(), prog.begin() + static_cast<long>(ours.size())), ours);
  EXPECT_EQ(prog[15], 0);  // a BASIC program
}

// The file size limit makes every file larger than it fail to be written,
// as on a full disk; SIGXFSZ is ignored so that the write reports it.
class FullDisk {
 public:
  FullDisk() {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    oldSignal_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old_;
    small.rlim_cur = 64 * 1024;
    ::setrlimit(RLIMIT_FSIZE, &small);
  }
  ~FullDisk() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, oldSignal_);
  }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

 private:
  rlimit old_{};
  sighandler_t oldSignal_ = SIG_DFL;
};

// When the folder's contents last changed: each try to write the disk makes
// and removes a temporary file there.
i64 changedAt(const std::string& folder) {
  struct stat st {};
  ::stat(folder.c_str(), &st);
  return static_cast<i64>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

// Lets the file system's clock move on, so that a change is seen.
void tick() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

TEST(Plus3DiskFiles, ADiskThatCannotBeSavedIsToldOnceRetriedLaterAndNeverLost) {
  NEED_ROMS_AND_TOOLS();
  test::TempDir dir("plus3-full");
  test::EnvSet config("XDG_CONFIG_HOME", dir / "config");
  test::EnvSet temp("TMPDIR", dir / "tmp");
  fs::create_directory(dir / "place");
  const std::string dsk = dir.Write("place/game.dsk", blankDisk());
  const std::vector<u8> before = *ReadFile(dsk, 1 << 20);
  Window w;
  Tarvo& m = *w.plus3;
  FDC765& f = *fdcOf(m.io);
  ASSERT_TRUE(LoadDisk(m.io, dsk).has_value());
  toBasic(m);
  test::TypeText(m, "10 print 1\n");
  test::TypeText(m, "save \"basic\"\n", 400);
  ASSERT_TRUE(f.diskModified_);
  m.paused = true;  // nothing more happens on the +3 while its disk is ticked

  const std::string said =
      "The disk game.dsk could not be saved: write " + dsk +
      ": file too large. Its changes are kept while the machine runs: Save Disk As (F8) puts them in another file";
  const std::string logged = "Disk not auto-committed: " + dsk + " could not be written: write " + dsk +
                             ": file too large. The changes are kept in memory; Save Disk As writes them to "
                             "another file.";
  {
    // The disk's place is full: the user is told at once, and once.
    FullDisk full;
    LogLines log;
    w.runTo(kAutoCommitFrames);
    EXPECT_EQ(w.toasts, std::vector<std::string>{said});
    EXPECT_EQ(log.lines, std::vector<std::string>{logged});
    // No further try for 250 frames, then one, which fails without a word.
    tick();
    const i64 quiet = changedAt(dir / "place");
    w.runTo(kAutoCommitFrames + kRetryFirstFrames - 1);
    EXPECT_EQ(changedAt(dir / "place"), quiet) << "tried again too soon";
    tick();
    w.runTo(kAutoCommitFrames + kRetryFirstFrames);
    EXPECT_NE(changedAt(dir / "place"), quiet) << "no second try";
    EXPECT_EQ(w.toasts.size(), 1u);
    EXPECT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(*ReadFile(dsk, 1 << 20), before);
    EXPECT_TRUE(f.diskModified_);

    // Closing while nothing takes the file: the changes are lost and closing
    // says so (the run then ends as a failure).
    EXPECT_FALSE(w.deck->closeAll());
    ASSERT_EQ(log.starting("Error: ").size(), 1u);
    EXPECT_TRUE(log.starting("Error: ")[0].starts_with("Error: the disk's changes could not be saved to " + dsk +
                                                       ": write " + dsk +
                                                       ": file too large, nor kept in a file of their own: "))
        << log.starting("Error: ")[0];
  }
  // Room again: the next try, twice as late, writes the disk.
  {
    LogLines log;
    tick();
    const i64 quiet = changedAt(dir / "place");
    w.runTo(kAutoCommitFrames + 3 * kRetryFirstFrames - 1);
    EXPECT_EQ(changedAt(dir / "place"), quiet) << "the wait did not double";
    w.runTo(kAutoCommitFrames + 3 * kRetryFirstFrames);
    EXPECT_TRUE(log.has("Disk auto-committed: " + dsk));
    EXPECT_FALSE(f.diskModified_);
    EXPECT_EQ(listed(dsk), "basic\n");
  }

  // Another program, and the disk's folder is gone when the machine closes:
  // the changes go to the folder for unsaved disks, and the user is told.
  m.paused = false;
  test::TypeText(m, " ", 50);
  test::TypeText(m, "save \"two\"\n", 400);
  ASSERT_TRUE(f.diskModified_);
  fs::rename(dir / "place", dir / "away");
  w.toasts.clear();
  LogLines log;
  EXPECT_TRUE(w.deck->closeAll());
  const std::string unsaved = dir / "config/tarvo/unsaved-disks";
  std::vector<std::string> kept;
  for (const auto& e : fs::directory_iterator(unsaved)) kept.push_back(e.path().string());
  ASSERT_EQ(kept.size(), 1u);
  const std::string text = "the disk's changes could not be saved to " + dsk + ": open " + dsk +
                           ": no such file or directory. They are kept in " + kept[0];
  EXPECT_EQ(log.starting("Warning: "), std::vector<std::string>{"Warning: " + text});
  EXPECT_EQ(w.toasts, std::vector<std::string>{"When the machine closed, " + text});
  EXPECT_EQ(listed(kept[0]), "basic\ntwo\n");

  // The changes are still in the drive: Save Disk As puts them elsewhere.
  const std::string other = dir / "other.dsk";
  ASSERT_TRUE(SaveDiskAs(m.io, other).has_value());
  EXPECT_FALSE(f.diskModified_);
  EXPECT_EQ(listed(other), "basic\ntwo\n");
}

}  // namespace
}  // namespace tarvo
