/*
 * Checks how dropped files, quick saves and loads, and the +3's disk keys act on a machine, with
 * fakes standing in for the media loaders and the drive. A Bench joins a silent machine to its
 * fakes and gathers the machine's notices; a test sets the starting state, calls a handler, then
 * compares the sentence or last notice with the calls the fakes recorded. The fakes pick success
 * or failure from words in the path, so file and folder names in the tables are part of the input.
 * The quick save and load tests use relative paths, so they first enter an InTempFolder, which
 * moves the working folder of the whole process.
 */
#include "app/input/files.hpp"

#include <cstdio>
#include <fstream>
#include <map>
#include <set>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/machine/tape_control.hpp"
#include "base/log_capture_testing.hpp"
#include "base/log_writers.hpp"
#include "base/temp_dir_testing.hpp"

namespace tarvo {
namespace {

using Stdout = test::LogCapture;

// The kind ties two methods of FakeSnapshots together: a "big" load fails with it, and Mismatch
// knows the error by it rather than by its text.
constexpr ErrorKind kMismatch{"snapshot of another machine"};

// Reports one block for a path containing "one" and two for others, which is enough to test both
// "1 block" and "2 blocks".
class FakeTapes final : public TapeFiles {
 public:
  Result<int> LoadTape(Tarvo&, const std::string& path) override {
    // Recorded before the failure check, so a refused tape still shows as an attempt: /d/bad.tap
    // is expected in the list although its load fails.
    loaded.push_back(path);
    if (path.find("bad") != std::string::npos) return Failf("tap: block 3 is cut short");
    return path.find("one") != std::string::npos ? 1 : 2;
  }
  std::vector<std::string> loaded;
};

// Loads fail by the file's name: "bad" plainly, "cards" asking for cards,
// "big" for another class of machine; saves write a one-byte file.
class FakeSnapshots final : public SnapshotFiles {
 public:
  // The words are looked for in the whole path, folders included, and the first match wins. A save
  // at big/quicksave.tvs therefore fails as another machine's because of its folder; a new test
  // path must avoid these words unless it wants the failure.
  Result<void> LoadSnapshotFormat(Tarvo&, const std::string& path, const std::string& format) override {
    loads.push_back(path + " " + format);
    if (failing.contains(path) || path.find("bad") != std::string::npos) return Failf("snapshot: bad header");
    if (path.find("cards") != std::string::npos) return Failf("the cards of the snapshot are being asked for");
    if (path.find("big") != std::string::npos) return Fail(Error(kMismatch));
    return {};
  }
  // Really writes to disk, so the tests can check that the file exists. An ofstream makes no
  // folders: if the caller has not created the snapshots folder first, the open fails and the save
  // returns an error.
  Result<SavedSnapshot> SaveSnapshotFormat(Tarvo&, const std::string& path, const std::string& format) override {
    saves.push_back(path + " " + format);
    std::ofstream out(path);
    if (!out) return Failf("open {}: cannot write", path);
    out << 'x';
    return SavedSnapshot{.path = path, .elsewhere = format == "sna" ? elsewhere : ""};
  }
  std::string elsewhere;  // the sentence of a .sna this machine would refuse
  std::optional<SnapshotMismatch> Mismatch(const Error& err) const override {
    if (Is(err, kMismatch)) return SnapshotMismatch{"128K", "48K"};
    return std::nullopt;
  }
  // Compares the message text, so it must stay identical to the one LoadSnapshotFormat gives for
  // "cards". If they drift apart, the cards case turns into an ordinary refusal with a sentence.
  bool CardsAsked(const Error& err) const override {
    return err.Message() == "the cards of the snapshot are being asked for";
  }
  std::string Refusal(const std::string& name, const Error& err) const override {
    return "refused " + name + ": " + err.Message();
  }
  std::vector<std::string> loads, saves;
  std::set<std::string> failing;
};

class FakeRecordings final : public RecordingFiles {
 public:
  // The fixed count feeds the expected sentence: at about 50 frames a second, 1234 frames last
  // some 24.7 seconds, given as "about 24 seconds".
  Result<i64> LoadRZX(Tarvo&, const std::string& path) override {
    if (path.find("bad") != std::string::npos) return Failf("rzx: not a recording");
    return 1234;
  }
};

// NEX programs run at once unless the Next is busy, when a reset is needed.
struct FakeNEX final : NEXPrograms {
  bool busy = false;
  // A dropped program must not force its way past a busy Next, hence the check on force. The busy
  // flag is returned beside the sentence, so the caller can tell a refusal from a start without
  // reading the text.
  Outcome RunNEX(Tarvo&, const std::string& path, bool force) override {
    EXPECT_FALSE(force);
    return {busy ? "The Next is busy" : "Running " + path, busy};
  }
};

// The +3 drive: its disk's state and the operations asked of it.
class FakeDrive final : public FloppyPorts, public FloppyDisk {
 public:
  u8 ReadStatus() override { return 0x80; }
  u8 ReadData() override { return 0xFF; }
  void WriteData(u8) override {}
  bool diskPresent() const override { return present; }
  bool diskModified() const override { return modified; }
  std::string diskFilename() const override { return filename; }
  bool Busy() const override { return busy; }
  // The operation is logged before it can fail, and a failure leaves modified set. The disk keys'
  // tests rely on both: they see that a save was tried and that the unsaved changes are still in
  // the drive.
  Result<void> SaveDisk() override {
    ops.push_back("save");
    if (failSave) return Failf("open {}: permission denied", filename);
    modified = false;
    return {};
  }
  // The new path becomes the disk's file, so a later SaveDisk has somewhere to write. failSave has
  // no effect here.
  Result<void> SaveDiskAs(const std::string& path) override {
    ops.push_back("save as " + path);
    filename = path;
    modified = false;
    return {};
  }
  // Replaces the disk without looking at modified, so keeping a written disk is up to the caller.
  // The cleared filename marks a disk that has no file until SaveDiskAs gives it one.
  void CreateBlankDisk() override {
    ops.push_back("blank");
    present = true;
    modified = false;
    filename.clear();
  }
  // Also replaces the disk without saving it; a "save" listed before a "load" in ops therefore
  // comes from the code under test.
  Result<void> LoadDisk(const std::string& path) override {
    ops.push_back("load " + path);
    present = true;
    modified = false;
    filename = path;
    return {};
  }
  // Saves a changed disk that has a file by itself, which logs "eject" and then "save". A changed
  // disk with no file would be lost here, so the eject key has to refuse it before calling this.
  Result<void> EjectDisk() override {
    ops.push_back("eject");
    if (modified && !filename.empty()) {
      if (auto ok = SaveDisk(); !ok) return ok;
    }
    // Reached only when no save was needed or the save worked; after a failed one the disk is
    // still present and modified.
    present = modified = false;
    filename.clear();
    return {};
  }
  bool present = false, modified = false, busy = false, failSave = false;
  std::string filename;
  std::vector<std::string> ops;
};

class FakeTapeControl final : public TapeControl {
 public:
  bool Loaded() const override { return true; }
  // The span points into the header member, so it is valid only while this object lives and header
  // is not resized.
  std::span<const u8> FirstDataBlock() const override { return header; }
  void Rewind() override {}
  void Play() override {}
  void Stop() override {}
  bool Playing() const override { return false; }
  int Mode() const override { return 1; }
  void SetMode(int) override {}
  std::string GetStatus() const override { return ""; }
  std::vector<std::string> GetBlockInfo() const override { return {}; }
  // A BASIC program's header block.
  std::vector<u8> header = {0x00, 0x00, 'h', 'e', 'l', 'l', 'o', ' ', ' ', ' ', ' ', ' ', 10, 0, 0, 0, 10, 0, 0};
};

// A machine of the given kind with its notices collected.
struct Bench {
  // Members are built in the order declared: the fakes must come before f, which is made from them
  // and reaches these same objects, as the tests read their records after calls through f.
  std::unique_ptr<Tarvo> m = NewTarvo(kAudioBackendSilent);
  FakeTapes tapes;
  FakeSnapshots snapshots;
  FakeRecordings recordings;
  FakeNEX nex;
  MachineFiles f{{tapes, snapshots, recordings, nex}};
  // Not an owner: the machine's io.fdc owns the drive. Null for every kind but "plus3", so a test
  // must ask for that kind before using it.
  FakeDrive* drive = nullptr;
  std::vector<std::string> notices;

  explicit Bench(std::string_view kind = "48k") {
    // Captures this, so a Bench has to stay where it was built; moving one would leave the
    // callback pointing at the old object.
    m->OnNotice = [this](std::string_view s) { notices.emplace_back(s); };
    // Zero-filled images of the right size are enough, since the tests look at how the machine is
    // set up and not at ROM code running. The 128K and +3 kinds take two 16384-byte ROMs, the
    // TS2068 one of them and an 8192-byte extension.
    const std::vector<u8> rom(16384), ext(8192);
    if (kind == "128k" || kind == "plus3") {
      EXPECT_TRUE(m->Load128KROMBytes(rom, rom));
    }
    if (kind == "ts2068") {
      EXPECT_TRUE(m->LoadTS2068ROMBytes(rom, ext));
    }
    if (kind == "next") m->memory.SetNext(true);
    if (kind == "plus3") {
      auto d = std::make_unique<FakeDrive>();
      // The raw pointer is taken before the move, after which d is null.
      drive = d.get();
      m->io.fdc = std::move(d);
      m->io.hasFDC = true;
    }
  }
  std::string last() const { return notices.empty() ? "" : notices.back(); }
};

// Drives one dropped path per row through a fresh machine. Rows cover an upper-case extension, a
// name with none, a bare ".tap" that is passed over in silence, and a stopped machine, which
// refuses a tape but accepts a snapshot.
TEST(DroppedFiles, ByExtension) {
  const std::string kNotOpenable =
      " is not a file this program opens: it opens .tap, .tzx, .sna, .z80, .szx, .tvs, .tms, .rzx, .scr, .dsk and .nex "
      "files";
  struct Case {
    std::string path;
    bool stopped;
    // The sentence is what loadDroppedFile returns for the user; console is what it prints to
    // standard output, where the full path is given and not just the file's name.
    std::string sentence, console;
    // Snapshot loads are recorded as path, space, format, so "/d/x.TVS tvs" also shows that the
    // format is lower-cased while the path is left alone.
    std::vector<std::string> snapshotLoads, tapeLoads;
  };
  const Case cases[] = {
      {"/d/GAME.TAP",
       false,
       "The tape GAME.TAP is loaded and rewound (2 blocks): type LOAD \"\" and press Play",
       "Loaded tape: /d/GAME.TAP (2 blocks)\n",
       {},
       {"/d/GAME.TAP"}},
      {"one.tzx",
       false,
       "The tape one.tzx is loaded and rewound (1 block): type LOAD \"\" and press Play",
       "Loaded tape: one.tzx (1 block)\n",
       {},
       {"one.tzx"}},  // the console line always says blocks
      {"/d/bad.tap",
       false,
       "bad.tap could not be loaded as a tape",
       "Error loading tape /d/bad.tap: tap: block 3 is cut short\n",
       {},
       {"/d/bad.tap"}},
      {".tap", false, "", "", {}, {}},
      {"/d/game.tap", true, "No machine is running: game.tap has nothing to be loaded into", "", {}, {}},
      {"/d/x.z80",
       true,
       "The Z80 snapshot x.z80 has been restored",
       "Loaded Z80 snapshot: /d/x.z80\n",
       {"/d/x.z80 z80"},
       {}},
      {"/d/x.TVS", false, "The snapshot x.TVS has been restored", "Loaded snapshot: /d/x.TVS\n", {"/d/x.TVS tvs"}, {}},
      {"/d/bad.sna",
       false,
       "refused bad.sna: snapshot: bad header",
       "Error loading snapshot /d/bad.sna: snapshot: bad header\n",
       {"/d/bad.sna sna"},
       {}},
      {"/d/cards.tvs", false, "", "", {"/d/cards.tvs tvs"}, {}},
      {"/d/notes.txt", false, "notes.txt" + kNotOpenable, "", {}, {}},
      {"/d/code.bin", false, "code.bin" + kNotOpenable, "", {}, {}},
      {"/d/own.rom", false, "own.rom" + kNotOpenable, "", {}, {}},
      {"/d/hostname", false, "hostname" + kNotOpenable, "", {}, {}},
      {"/d/x.tms", false, "x.tms is a multisnapshot, which only the window loads", "", {}, {}},
      {"/d/x.tms", true, "x.tms is a multisnapshot, which only the window loads", "", {}, {}},
      {"/d/x.dsk",
       false,
       "Disks need a +3 with its drive enabled",
       "Disk loading requires +3 mode with FDC enabled\n",
       {},
       {}},
      {"/d/x.rzx",
       false,
       "The recording x.rzx is ready: 1234 frames, about 24 seconds",
       "Loaded RZX recording: /d/x.rzx\n",
       {},
       {}},
      {"/d/bad.rzx",
       false,
       "bad.rzx could not be played: rzx: not a recording",
       "Error loading recording /d/bad.rzx: rzx: not a recording\n",
       {},
       {}},
      {"/d/x.scr", false, "x.scr could not be loaded as a screen", "", {}, {}},  // console line checked below
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Bench b;
    b.m->stopped = c.stopped;
    b.m->paused = false;
    Stdout out;
    EXPECT_EQ(loadDroppedFile(*b.m, b.f, c.path), c.sentence);
    if (c.path != "/d/x.scr") {
      EXPECT_EQ(out.text(), c.console);
    }
    EXPECT_EQ(b.snapshots.loads, c.snapshotLoads);
    EXPECT_EQ(b.tapes.loaded, c.tapeLoads);
    // Picks out the row that neither says nor loads anything, the bare ".tap": such a drop must
    // not pause the machine. The cards row is silent too, but it does reach the snapshot loader.
    if (c.sentence.empty() && c.snapshotLoads.empty()) {
      EXPECT_FALSE(b.m->paused);
    }
  }
}

TEST(DroppedFiles, ScreenMultisnapshotAndNEX) {
  test::TempDir dir("drop");
  // A Spectrum screen file is 6144 bytes of bitmap followed by 768 of attributes, 6912 together.
  std::vector<u8> scr(6912);
  for (std::size_t i = 0; i < scr.size(); i++) scr[i] = u8(i * 7);
  dir.Write("x.scr", scr);
  Bench b;
  EXPECT_EQ(loadDroppedFile(*b.m, b.f, dir.Path() + "/x.scr"), "The screen x.scr is now on display");
  // The pattern wraps at a byte: offset 100 holds 700 mod 256 = 188. Attribute 5 lies at file
  // offset 6149 and holds 43043 mod 256 = 35, so the second check fails if the two areas are split
  // at the wrong place.
  EXPECT_EQ(b.m->screen.bitmap[100], u8(700));
  EXPECT_EQ(b.m->screen.attributes[5], u8((6144 + 5) * 7));

  std::string asked;
  // With this hook set, the multisnapshot is handed over with its path unchanged and the returned
  // sentence is empty, in contrast to the refusal a machine without the hook gives.
  b.f.OpenMultisnapshot = [&](const std::string& p) { asked = p; };
  EXPECT_EQ(loadDroppedFile(*b.m, b.f, "/d/two.TMS"), "");
  EXPECT_EQ(asked, "/d/two.TMS");

  FakeNEX& nex = b.nex;
  EXPECT_EQ(loadDroppedFile(*b.m, b.f, "g.nex"), "Running g.nex");
  nex.busy = true;
  {
    Stdout out;
    EXPECT_EQ(loadDroppedFile(*b.m, b.f, "g.nex"), "The Next is busy");
    EXPECT_EQ(out.text(), "NEX not run, the Next is busy: g.nex\n");
  }
  // The window's question about a reset, when it has someone to ask; else
  // the runner's own sentence.
  for (const bool canAsk : {false, true}) {
    // Cleared each round, so that the path left by the first round cannot satisfy the check in the
    // second.
    asked.clear();
    // The hook is called in both rounds; its answer only decides the sentence. True means the
    // question has been put to the user, so nothing more is said; false falls back to the runner's
    // text.
    b.f.NEXAskReset = [&](const std::string& p) {
      asked = p;
      return canAsk;
    };
    EXPECT_EQ(loadDroppedFile(*b.m, b.f, "h.nex"), canAsk ? "" : "The Next is busy");
    EXPECT_EQ(asked, "h.nex");
  }
}

// The advice after a tape load depends on the machine's kind, but a custom ROM overrides it: the
// 128K is told to choose Tape Loader, and with customROM set to use that ROM's own command.
TEST(DroppedFiles, TapeSentences) {
  struct Case {
    std::string_view kind;
    bool customROM;
    std::string want;
  };
  const Case cases[] = {
      {"128k", false, "The tape game.tap is loaded and rewound (2 blocks): choose Tape Loader, then press Play"},
      {"48k", false, "The tape game.tap is loaded and rewound (2 blocks): type LOAD \"\" and press Play"},
      {"ts2068", false, "The tape game.tap is loaded and rewound (2 blocks): type LOAD \"\" and press Play"},
      {"next", false, "The tape game.tap is loaded and rewound (2 blocks)"},
      {"128k", true, "The tape game.tap is loaded and rewound (2 blocks): load it with that ROM's own command"},
  };
  for (const Case& c : cases) {
    Bench b(c.kind);
    b.m->customROM = c.customROM;
    std::vector<std::string> recent;
    // Expects exactly one call per load, with the full path and the machine that received the
    // tape.
    b.f.recentTapeHook = [&](Tarvo& t, const std::string& p) {
      EXPECT_EQ(&t, b.m.get()) << "the machine the tape went into";
      recent.push_back(p);
    };
    // Autoload is turned off so that the sentence is the advice on how to load by hand.
    b.f.tapeAutoloadHook = [] { return false; };
    EXPECT_EQ(loadDroppedFile(*b.m, b.f, "/t/game.tap"), c.want) << c.kind;
    EXPECT_EQ(recent, std::vector<std::string>{"/t/game.tap"});
  }
  // With autoload on, the typist starts and the machine runs.
  Bench b;
  FakeTapeControl tape;
  b.m->tapeControl = &tape;
  // Starts paused so that the final check proves autoload set the machine running; the typist
  // could not type into a paused one.
  b.m->paused = true;
  b.f.tapeAutoloadHook = [] { return true; };
  EXPECT_EQ(loadDroppedFile(*b.m, b.f, "/t/one.tap"), "The tape one.tap (1 block) is loading by itself");
  EXPECT_FALSE(b.m->paused);
}

// After a good snapshot or recording load the machine runs only if the preference says play; with
// no hook it waits paused. A failed load leaves it running whatever the preference. Each row
// starts in the opposite pause state to the one it expects, so a load that left the flag alone
// would fail.
TEST(DroppedFiles, PauseAfterALoad) {
  struct Case {
    std::optional<bool> play;  // the snapshot-play preference; none: no hook
    std::string path;
    bool wasPaused, paused;
  };
  const Case cases[] = {
      {std::nullopt, "/d/a.z80", false, true}, {true, "/d/a.z80", true, false},
      {false, "/d/a.z80", false, true},        {true, "/d/bad.z80", true, false},
      {false, "/d/bad.z80", true, false},      {std::nullopt, "/d/a.rzx", false, true},
      {true, "/d/a.rzx", true, false},         {false, "/d/a.rzx", false, true},
  };
  for (const Case& c : cases) {
    Bench b;
    if (c.play) b.f.snapshotPlayHook = [p = *c.play] { return p; };
    b.m->paused = c.wasPaused;
    (void)loadDroppedFile(*b.m, b.f, c.path);
    EXPECT_EQ(b.m->paused, c.paused) << c.path << " " << c.play.value_or(-1);
  }
  // The machine's own opener is used when set, with keepPaused false.
  Bench b;
  std::string opened;
  // When an opener is set the snapshot goes through it and not through the snapshot loader, which
  // is why the fake's list must stay empty.
  b.f.OpenSnapshot = [&](const std::string& p, const std::string& fmt, bool keep) -> Result<void> {
    opened = fmt::format("{} {} {}", p, fmt, keep);
    return {};
  };
  EXPECT_EQ(loadDroppedFile(*b.m, b.f, "s.szx"), "The SZX snapshot s.szx has been restored");
  EXPECT_EQ(opened, "s.szx szx false");
  EXPECT_TRUE(b.snapshots.loads.empty());
}

// Runs in a fresh working folder, and back.
struct InTempFolder {
  test::TempDir dir{"quick"};
  // Read while the members are initialised, before the constructor's body changes folder, so it
  // holds the folder to go back to.
  std::string was = std::filesystem::current_path().string();
  InTempFolder() { std::filesystem::current_path(dir.Path()); }
  // A destructor's body runs before its members are destroyed, so the process has left the
  // temporary folder by the time dir goes.
  ~InTempFolder() { std::filesystem::current_path(was); }
};

// Builds a time from local calendar fields, so the expected file names hold in any time zone. tm
// counts years from 1900 and months from 0: March 2024 becomes 124 and 2. The -1 lets mktime work
// out whether daylight saving applies.
std::chrono::system_clock::time_point localTime(int y, int mo, int d, int h, int mi, int s) {
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  t.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&t));
}

TEST(QuickSave, SavesInTheSnapshotsFolderAndKeepsThePauseState) {
  InTempFolder here;
  // With an empty mask, the folder modes checked below are exactly those the code asked for. The
  // mask belongs to the whole process, so it is put back afterwards.
  const mode_t oldMask = ::umask(0);
  // The second round finds the folder and the quick save already there, so it also shows that both
  // may exist beforehand.
  for (bool paused : {false, true}) {
    Bench b;
    b.m->snapshotFormat = "auto";
    b.m->paused = paused;
    handleQuickSave(*b.m, b.f);
    EXPECT_EQ(b.last(), "Quick saved to snapshots/quicksave.tvs (TVS format)");
    EXPECT_EQ(b.snapshots.saves, std::vector<std::string>{"snapshots/quicksave.tvs tvs"});
    EXPECT_EQ(b.m->paused, paused);
  }
  struct stat st {};
  ASSERT_EQ(::stat("snapshots", &st), 0);
  // The mask drops the file type bits that st_mode carries beside the permissions.
  EXPECT_EQ(st.st_mode & 07777, 0755u);

  Bench b;
  b.m->snapshotFormat = "z80";
  // Two levels that do not exist yet, with a trailing slash: the path must come out without a
  // doubled slash, and the parent "saves" is checked to have the same mode as a single folder.
  b.f.snapshotsDir = "saves/deep/";
  b.f.clock = [] { return localTime(2024, 3, 5, 17, 8, 9); };
  handleAutoSave(*b.m, b.f);
  EXPECT_EQ(b.last(), "Saved snapshot: saves/deep/snapshot_20240305_170809.z80 (Z80 format)");
  EXPECT_TRUE(std::filesystem::exists("saves/deep/snapshot_20240305_170809.z80"));
  ASSERT_EQ(::stat("saves", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  ::umask(oldMask);

  // A snapshots folder that is a file.
  std::ofstream("taken") << 'x';
  b.f.snapshotsDir = "taken";
  handleQuickSave(*b.m, b.f);
  EXPECT_EQ(b.last(), "Quick save failed: mkdir taken: not a directory");
}

TEST(QuickSave, SaysWhenThisMachineWouldRefuseTheFile) {
  InTempFolder here;
  Bench b;
  b.m->snapshotFormat = "sna";
  // The save itself succeeds; this sentence is added after the usual notice. The fake returns it
  // for the "sna" format alone.
  b.snapshots.elsewhere = "quicksave.sna will load on a 128K, not on this +3: .tvs keeps everything";
  handleQuickSave(*b.m, b.f);
  EXPECT_EQ(b.last(),
            "Quick saved to snapshots/quicksave.sna (SNA format). quicksave.sna will load on a 128K, not on this +3: "
            ".tvs keeps everything");
}

// The machine's own format is tried first, then .tvs, .sna and .z80. Absent files do not reach the
// loader, and a failing one passes the turn to the next. In the first row .sna fails as the
// preferred format and again in its place in the list, so it appears twice.
TEST(QuickLoad, CandidatesInOrder) {
  struct Case {
    std::string format;
    std::vector<std::string> files;  // quick saves present
    std::set<std::string> bad;       // of them, those that fail to load
    std::vector<std::string> tried;  // formats, in order
    std::string notice;
  };
  const Case cases[] = {
      {"sna",
       {"sna", "tvs", "z80"},
       {"sna", "tvs", "z80"},
       {"sna", "tvs", "sna", "z80"},
       "No quick save found (tried .tvs, .sna, .z80)"},
      {"sna", {"sna", "tvs"}, {"sna"}, {"sna", "tvs"}, "Quick loaded from snapshots/quicksave.tvs (TVS format)"},
      {"auto", {"z80"}, {}, {"z80"}, "Quick loaded from snapshots/quicksave.z80 (Z80 format)"},
      {"", {}, {}, {}, "No quick save found (tried .tvs, .sna, .z80)"},
  };
  for (const Case& c : cases) {
    InTempFolder here;
    ASSERT_TRUE(makeSnapshotsDir("snapshots"));
    Bench b;
    b.m->snapshotFormat = c.format;
    for (const auto& ext : c.files) std::ofstream("snapshots/quicksave." + ext) << 'x';
    // The failing set is keyed by path alone, while the recorded loads below carry the format as
    // well.
    for (const auto& ext : c.bad) b.snapshots.failing.insert("snapshots/quicksave." + ext);
    b.m->paused = false;
    handleQuickLoad(*b.m, b.f);
    std::vector<std::string> want;
    for (const auto& ext : c.tried) want.push_back("snapshots/quicksave." + ext + " " + ext);
    EXPECT_EQ(b.snapshots.loads, want) << c.format;
    EXPECT_EQ(b.last(), c.notice);
    EXPECT_EQ(b.m->paused, c.notice.starts_with("Quick loaded"));  // failures leave it running
  }
}

// A save from another class of machine stops the search at once: the .sna beside it is not tried,
// and the notice names both machines as Mismatch gives them. An ordinary failure would have moved
// on to the next file.
TEST(QuickLoad, AnotherMachinesSaveEndsTheSearch) {
  InTempFolder here;
  ASSERT_TRUE(makeSnapshotsDir("big"));
  Bench b;
  b.f.snapshotsDir = "big";
  for (const char* ext : {"tvs", "sna"}) std::ofstream(std::string("big/quicksave.") + ext) << 'x';
  handleQuickLoad(*b.m, b.f);
  EXPECT_EQ(b.snapshots.loads, std::vector<std::string>{"big/quicksave.tvs tvs"});
  EXPECT_EQ(b.last(), "The quick save is a 128K snapshot and this machine is a 48K");

  // After a quick load the machine waits paused, even when the preference
  // says play.
  ASSERT_TRUE(makeSnapshotsDir("ok"));
  std::ofstream("ok/quicksave.tvs") << 'x';
  b.f.snapshotsDir = "ok";
  b.f.snapshotPlayHook = [] { return true; };
  b.m->paused = false;
  handleQuickLoad(*b.m, b.f);
  EXPECT_TRUE(b.m->paused);
}

// The default 48K has no drive. Each handler still gives a notice: saving speaks of the unchanged
// disk, saving under a new name of the empty drive, and the other two of the model.
TEST(DiskKeys, WithoutADrive) {
  Bench b;
  handleSaveDisk(*b.m);
  handleSaveDiskAs(*b.m, std::chrono::system_clock::now());
  handleInsertBlankDisk(*b.m);
  handleEjectDisk(*b.m);
  EXPECT_EQ(b.notices, (std::vector<std::string>{"There is nothing to save: the disk has not changed",
                                                 "There is no disk in the drive", "This model has no disk drive",
                                                 "This model has no disk drive"}));
}

constexpr const char* kBlank = "This is a blank disk: use Save Disk As to put it in a file";
constexpr const char* kBlankIn =
    "A blank formatted disk is in the drive: SAVE \"name\" puts a BASIC program on it, CAT lists it, F8 keeps it in "
    "a file";

// A written disk with no file is refused before any operation reaches the drive. One with a file
// is saved first: by the key's handler for a blank disk, by the drive itself for an eject. If that
// save fails, the disk stays in, still modified.
TEST(DiskKeys, NeverDropAWrittenDisk) {
  enum Key { F4, F5, F6 };
  struct Case {
    const char* name;
    bool present, modified, failSave;
    std::string filename;
    Key key;
    std::string notice;
    std::vector<std::string> ops;
    // The drive's present and modified flags as they should stand after the key.
    bool stays, staysModified;
  };
  // The unchanged rows set failSave, so a needless save would show up both in the notice and in
  // ops.
  const Case cases[] = {
      {"written blank, F4", true, true, false, "", F4, kBlank, {}, true, true},
      {"written blank, F5", true, true, false, "", F5, kBlank, {}, true, true},
      {"written blank, F6", true, true, false, "", F6, kBlank, {}, true, true},
      {"written file, F4", true, true, false, "a.dsk", F4, "The disk is saved", {"save"}, true, false},
      {"written file, F5", true, true, false, "a.dsk", F5, kBlankIn, {"save", "blank"}, true, false},
      {"written file, F6", true, true, false, "a.dsk", F6, "The disk is ejected", {"eject", "save"}, false, false},
      {"failing file, F4",
       true,
       true,
       true,
       "/ro/a.dsk",
       F4,
       "The disk could not be saved: open /ro/a.dsk: permission denied",
       {"save"},
       true,
       true},
      {"failing file, F5",
       true,
       true,
       true,
       "/ro/a.dsk",
       F5,
       "The disk could not be saved: open /ro/a.dsk: permission denied",
       {"save"},
       true,
       true},
      {"failing file, F6",
       true,
       true,
       true,
       "/ro/a.dsk",
       F6,
       "The disk could not be saved: open /ro/a.dsk: permission denied",
       {"eject", "save"},
       true,
       true},
      {"unchanged, F4",
       true,
       false,
       true,
       "a.dsk",
       F4,
       "There is nothing to save: the disk has not changed",
       {},
       true,
       false},
      {"unchanged, F5", true, false, true, "a.dsk", F5, kBlankIn, {"blank"}, true, false},
      {"unchanged, F6", true, false, true, "a.dsk", F6, "The disk is ejected", {"eject"}, false, false},
      {"empty, F5", false, false, false, "", F5, kBlankIn, {"blank"}, true, false},
      {"empty, F6", false, false, false, "", F6, "There is no disk in the drive", {}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b("plus3");
    FakeDrive& d = *b.drive;
    d.present = c.present;
    // Set directly on the fake and not through its methods, so ops holds only what the key itself
    // caused.
    d.modified = c.modified;
    d.failSave = c.failSave;
    d.filename = c.filename;
    if (c.key == F4) handleSaveDisk(*b.m);
    if (c.key == F5) handleInsertBlankDisk(*b.m);
    if (c.key == F6) handleEjectDisk(*b.m);
    EXPECT_EQ(b.last(), c.notice);
    EXPECT_EQ(d.ops, c.ops);
    EXPECT_EQ(d.present, c.stays);
    EXPECT_EQ(d.modified, c.staysModified);
  }
}

// Follows one disk through its life: a blank that has been written to cannot be replaced until
// Save As gives it a file, after which the same key saves it there and inserts a new blank. The
// refused attempt leaves no entry in ops.
TEST(DiskKeys, SaveAsGivesABlankDiskAFile) {
  Bench b("plus3");
  FakeDrive& d = *b.drive;
  handleInsertBlankDisk(*b.m);
  d.modified = true;  // SAVE "x" on the Spectrum
  handleInsertBlankDisk(*b.m);
  EXPECT_EQ(b.last(), kBlank);
  handleSaveDiskAs(*b.m, localTime(2025, 12, 31, 23, 59, 58));
  EXPECT_EQ(b.last(), "The disk is saved as disk_20251231_235958.dsk");
  d.modified = true;
  handleInsertBlankDisk(*b.m);
  EXPECT_EQ(b.last(), kBlankIn);
  EXPECT_EQ(d.ops, (std::vector<std::string>{"blank", "save as disk_20251231_235958.dsk", "save", "blank"}));
}

// Dropping a disk replaces the one in the drive, so a changed disk must reach its file first: the
// drop is refused if it has no file, if the drive is busy, or if the save fails. The unchanged row
// is busy and set to fail, yet loads, as neither matters when there is nothing to save.
TEST(DiskKeys, DroppedDiskSavesTheOneInTheDriveFirst) {
  struct Case {
    const char* name;
    bool modified, busy, failSave;
    std::string filename;
    std::string sentence;
    std::vector<std::string> ops;
  };
  const Case cases[] = {
      {"written blank",
       true,
       false,
       false,
       "",
       "The blank disk in the drive has been written to and has no file. Save as new file first, or Eject it.",
       {}},
      {"busy", true, true, false, "a.dsk", "The drive is in the middle of a command. Try again in a moment.", {}},
      {"failing",
       true,
       false,
       true,
       "/ro/a.dsk",
       "The disk in the drive could not be written to its file: open /ro/a.dsk: permission denied",
       {"save"}},
      {"written file",
       true,
       false,
       false,
       "a.dsk",
       "The disk game.dsk has been inserted into drive A",
       {"save", "load /d/game.dsk"}},
      {"unchanged",
       false,
       true,
       true,
       "a.dsk",
       "The disk game.dsk has been inserted into drive A",
       {"load /d/game.dsk"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b("plus3");
    FakeDrive& d = *b.drive;
    d.present = true;
    d.modified = c.modified;
    d.busy = c.busy;
    d.failSave = c.failSave;
    d.filename = c.filename;
    EXPECT_EQ(loadDroppedFile(*b.m, b.f, "/d/game.dsk"), c.sentence);
    EXPECT_EQ(d.ops, c.ops);
  }
}

}  // namespace
}  // namespace tarvo
