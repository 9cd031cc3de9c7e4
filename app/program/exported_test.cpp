/*
 * Tests the framing, export and start-up of programs carried at the end of an executable. Most
 * framing cases start from sample and exported, which put a small payload behind the 40-byte kExe,
 * and then read it back or damage chosen bytes. Where a wrong field must get past the checksum,
 * body and withPayload build the payload by hand and hash it afterwards. The Export fixture works
 * on real files in a temporary folder and looks for leftover temporary files, and a few cases
 * capture machines from ModelMachine.
 */
#include "app/program/exported.hpp"

#include <filesystem>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/bar/export_ask.hpp"
#include "app/machine/machine.hpp"
#include "app/machine/machine_test_util.hpp"
#include "app/snapshot/own.hpp"
#include "base/file.hpp"
#include "base/temp_dir_testing.hpp"
#include "base/version.hpp"

namespace tarvo {
namespace {

namespace fs = std::filesystem;

std::vector<u8> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

// A stand-in executable: bytes that carry no trailer.
const std::vector<u8> kExe = bytesOf(
    "\x7f"
    "ELF pretend executable, 40 bytes long..");

// readProgram does not look inside the snapshot, so nine arbitrary bytes serve. Behind kExe the
// default sample makes a file of 40 + 111 + 24 = 175 bytes.
Program sample(std::string model = "128k") {
  Program p;
  p.Model = std::move(model);
  p.Title = "game";
  p.Version = std::string(kVersion);
  p.Snapshot = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  return p;
}

// On a failed payload the expectation is recorded and the bare executable returned, so the
// caller's checks still run.
std::vector<u8> exported(const Program& p, const std::vector<u8>& exe = kExe) {
  std::vector<u8> out = exe;
  auto payload = p.payload();
  EXPECT_TRUE(payload.has_value());
  if (payload) out.insert(out.end(), payload->begin(), payload->end());
  return out;
}

// The reader only refers to file, which lives through the call.
Result<FoundProgram> read(const std::vector<u8>& file) { return readProgram(readerOf(file), file.size()); }

// Gives a fixed text on success, so a case that wrongly reads fails its comparison instead of
// touching an absent error.
std::string errorOf(const std::vector<u8>& file) {
  auto r = read(file);
  return r ? std::string("no error") : r.error().Message();
}

// Overwrites bytes in place, unlike the appending helper in the code under test; the range must
// already exist in b.
void putLE(std::vector<u8>& b, std::size_t at, u64 v, int width) {
  for (int i = 0; i < width; i++) b[at + std::size_t(i)] = u8(v >> (8 * i));
}

// A file whose payload is given whole (from the magic to just before the
// digest); the digest and the trailer are made right for it.
std::vector<u8> withPayload(std::vector<u8> body) {
  std::vector<u8> file = kExe;
  file.insert(file.end(), body.begin(), body.end());
  std::array<u8, 32> d{};
  unsigned len = 0;
  EVP_Digest(body.data(), body.size(), d.data(), &len, EVP_sha256(), nullptr);
  file.insert(file.end(), d.begin(), d.end());
  // The digest counts toward L but the trailer does not.
  const u64 L = body.size() + 32;
  // Makes room first, because putLE only overwrites.
  file.resize(file.size() + 8);
  putLE(file, file.size() - 8, L, 8);
  file.insert(file.end(), kProgramTag.begin(), kProgramTag.end());
  return file;
}

// The payload body of a description and snapshot, with the lengths given.
std::vector<u8> body(std::string_view description, std::vector<u8> snapshot, std::optional<u64> n = {},
                     std::optional<u64> m = {}) {
  // n and m default to the true lengths; passing others makes a length field that disagrees with
  // the contents while the digest still matches.
  std::vector<u8> b = bytesOf("ZXPROGRM");
  // The magic fills bytes 0 to 7, and n goes into bytes 8 to 11.
  b.resize(12);
  putLE(b, 8, n.value_or(description.size()), 4);
  b.insert(b.end(), description.begin(), description.end());
  b.resize(b.size() + 8);
  putLE(b, b.size() - 8, m.value_or(snapshot.size()), 8);
  b.insert(b.end(), snapshot.begin(), snapshot.end());
  return b;
}

TEST(ReadProgram, AFileWithoutTheTagCarriesNoProgram) {
  const std::vector<u8> good = exported(sample());
  // Lengths 23 and 0 are too short for a trailer; the last 23 bytes of a good file hold the whole
  // tag but still lack one byte of the trailer.
  std::vector<std::vector<u8>> files = {std::vector<u8>(23, 0), {}, std::vector<u8>(good.end() - 23, good.end())};
  for (std::size_t i = 0; i < 16; i++) {
    std::vector<u8> f = good;
    // Each of the 16 tag bytes is changed by one bit in turn, the closing zeros and the 1
    // included.
    f[f.size() - 16 + i] ^= 0x01;
    files.push_back(f);
  }
  for (const auto& f : files) {
    auto r = read(f);
    ASSERT_FALSE(r) << f.size();
    EXPECT_TRUE(Is(r.error(), errNoProgram));
    EXPECT_EQ(r.error().Message(), "the file carries no program");
  }
  // The unchanged file reads, so the failures above come from the changes.
  EXPECT_TRUE(read(good));
}

TEST(ReadProgram, ALengthOutsideItsLimitsIsDamage) {
  const std::vector<u8> good = exported(sample());
  // 51 is one below the least payload, 0x10000001 one above the greatest, and size - 23 one more
  // than the bytes before the trailer. The largest u64 would wrap around if the check added to L
  // instead of comparing it.
  for (u64 L : {u64(0), u64(51), u64(0x10000001), u64(good.size() - 23), ~u64(0)}) {
    std::vector<u8> f = good;
    putLE(f, f.size() - 24, L, 8);
    EXPECT_EQ(errorOf(f), fmt::format("the program's machine is damaged (its length is {})", L));
  }
  // The whole file as payload (no executable part) is still allowed.
  std::vector<u8> whole(good.begin() + std::ptrdiff_t(kExe.size()), good.end());
  // Here L equals size - 24 exactly, 135 - 24 = 111, so start is 0.
  auto r = read(whole);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->start, 0u);
}

TEST(ReadProgram, AnyChangedPayloadByteIsAWrongChecksum) {
  Program p = sample();
  p.View = ProgramView{.Border = false, .FPS = true};
  const std::vector<u8> good = exported(p);
  const std::size_t payloadEnd = good.size() - 24;
  // The loop stops before the trailer, whose damage gives other errors. The magic, both lengths
  // and the digest are covered, and all report the checksum since it is tested first.
  for (std::size_t i = kExe.size(); i < payloadEnd; i++) {
    std::vector<u8> f = good;
    // Flipping 0x20 turns a letter into its other case, so parts of the description would still
    // parse as JSON and the digest has to notice.
    f[i] ^= 0x20;
    EXPECT_EQ(errorOf(f), "the program's machine is damaged (its checksum is wrong)") << "byte " << i;
  }
}

TEST(ReadProgram, EachDamageInsideAPayloadWithARightDigestHasItsMessage) {
  const std::string desc = R"({"model":"48k"})";
  const std::vector<u8> snap = {9, 8, 7};
  std::vector<u8> badMagic = body(desc, snap);
  badMagic[0] = 'Y';
  // The description's length runs one byte into the snapshot's length field.
  const u64 L0 = 52 + desc.size();  // with an empty snapshot
  // The description is 15 bytes, so L0 is 67 and the second case claims n = 16 where 67 - 52 = 15
  // is the most. The next two claim 2 and 4 for a 3-byte snapshot, one short and one over. The
  // last three are well formed, so they fail on the model alone, quoted with its newline escaped.
  struct Case {
    std::vector<u8> file;
    std::string want;
  } cases[] = {
      {withPayload(badMagic), "the program's machine is damaged (it does not begin as a machine does)"},
      {withPayload(body(desc, {}, L0 - 51)), "the program's machine is damaged (its description is short)"},
      {withPayload(body(desc, snap, {}, 2)), "the program's machine is damaged (its snapshot is the wrong length)"},
      {withPayload(body(desc, snap, {}, 4)), "the program's machine is damaged (its snapshot is the wrong length)"},
      {withPayload(body(R"({"model":"pentagon"})", snap)),
       "the program's machine is a \"pentagon\", which this Tarvo does not know"},
      {withPayload(body(R"({"model":"ts2068"})", snap)),
       "the program's machine is a \"ts2068\", which this Tarvo does not know"},
      {withPayload(body("{\"model\":\"a\\nb\"}", snap)),
       "the program's machine is a \"a\\nb\", which this Tarvo does not know"},
  };
  for (const auto& c : cases) EXPECT_EQ(errorOf(c.file), c.want);
}

TEST(ReadProgram, ADescriptionLengthThatFillsThePayloadGivesAnEmptySnapshot) {
  // The unknown key must not stop decoding. n equals L - 52 here, the greatest allowed, which
  // leaves m = 0.
  const std::string desc = R"({"model":"plus3","extra":[1,2]})";
  auto r = read(withPayload(body(desc, {}, desc.size())));
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->program.Model, "plus3");
  EXPECT_TRUE(r->program.Snapshot.empty());
  EXPECT_EQ(r->start, kExe.size());
}

TEST(ReadProgram, ADescriptionThatIsNoProgramNamesTheDecodersComplaint) {
  // These parse as JSON but have the wrong types, so the expected text is taken from the decoder
  // itself rather than fixed here.
  for (std::string_view desc : {R"({"model":5})", R"({"model":"48k","view":{"border":"yes"}})", R"([1])"}) {
    auto decoded = jsonrecord::Decode<Program>(nlohmann::ordered_json::parse(desc));
    ASSERT_FALSE(decoded) << desc;
    EXPECT_EQ(errorOf(withPayload(body(desc, {1}))),
              "the program's machine is damaged (" + decoded.error().Message() + ")");
  }
  // These fail in the JSON parser: an open brace, no text at all, and text after a complete value.
  // Its wording belongs to the library, so just the frame is compared.
  for (std::string_view desc : {"{", "", "{\"model\":\"48k\"} x"}) {
    const std::string e = errorOf(withPayload(body(desc, {1})));
    EXPECT_TRUE(e.starts_with("the program's machine is damaged (") && e.ends_with(")")) << e;
    // The two searches rule out the checksum and length errors, which have the same frame.
    EXPECT_EQ(e.find("checksum"), std::string::npos) << e;
    EXPECT_EQ(e.find("short"), std::string::npos) << e;
  }
}

TEST(ProgramPayload, ReadsBackAsItWasWritten) {
  const auto settings = settingsconfig::parseAndValidate(settingsconfig::DefaultDocument, {"Spectrum"}, {"Spleen"});
  ASSERT_TRUE(settings);
  std::vector<Program> programs = {sample("48k"), sample("spanishplus3")};
  programs[0].View = ProgramView{.Settings = *settings, .Border = true, .FPS = true};
  // An empty title and version are left out of the description and must come back empty.
  programs[1].Title.clear();
  programs[1].Version.clear();
  for (const Program& p : programs) {
    auto r = read(exported(p));
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(r->start, kExe.size());
    EXPECT_EQ(r->program.Model, p.Model);
    EXPECT_EQ(r->program.Title, p.Title);
    EXPECT_EQ(r->program.Version, p.Version);
    EXPECT_EQ(r->program.View, p.View);
    EXPECT_EQ(r->program.Snapshot, p.Snapshot);
  }
}

TEST(ProgramPayload, TheDescriptionIsCompactWithItsKeysInOrder) {
  Program p = sample();
  p.View = ProgramView{.Border = false, .FPS = false};
  auto payload = p.payload();
  ASSERT_TRUE(payload);
  // fps is false and left out, while model and border are written always. Keys follow the order of
  // Fields. The version is spelled out, so this line must change with kVersion.
  const std::string want = R"({"model":"128k","title":"game","version":"0.51.1","view":{"border":false}})";
  ASSERT_GT(payload->size(), 12 + want.size());
  EXPECT_EQ(std::string(payload->begin(), payload->begin() + 8), "ZXPROGRM");
  EXPECT_EQ(std::string(payload->begin() + 12, payload->begin() + 12 + std::ptrdiff_t(want.size())), want);
  EXPECT_EQ(payload->size(), 52 + want.size() + p.Snapshot.size() + 24);

  p.View->FPS = true;
  p.Title.clear();
  p.Version.clear();
  p.Snapshot.clear();
  payload = p.payload();
  ASSERT_TRUE(payload);
  const std::string want2 = R"({"model":"128k","view":{"border":false,"fps":true}})";
  EXPECT_EQ(std::string(payload->begin() + 12, payload->begin() + 12 + std::ptrdiff_t(want2.size())), want2);
  EXPECT_EQ(payload->size(), 52 + want2.size() + 24);
}

TEST(ProgramPayload, ReadsThroughAnOpenFile) {
  test::TempDir dir("exported");
  const std::string path = dir.Write("game.exe", exported(sample("plus2a")));
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  auto r = readProgram(readerOf(f), fs::file_size(path));
  std::fclose(f);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->program.Model, "plus2a");
  EXPECT_EQ(r->start, kExe.size());
}

// ---- exporting ----

class Export : public testing::Test {
 protected:
  test::TempDir dir{"exported"};
  std::string exe = dir.Write("tarvo", kExe);

  // Names the files an export failed to remove; the prefix must match the one ExportProgram gives
  // to mkstemp.
  [[nodiscard]] std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.Path()))
      if (e.path().filename().string().starts_with(".export-")) names.push_back(e.path().filename().string());
    return names;
  }
  // An unreadable file gives an empty vector, which differs from the nonempty contents expected in
  // these tests.
  static std::vector<u8> contents(const std::string& path) {
    auto b = ReadFile(path, 1 << 20);
    return b ? *b : std::vector<u8>{};
  }
};

TEST_F(Export, WritesTheExecutableAndTheMachineWithMode0755) {
  const std::string target = dir / "game.exe";
  ASSERT_TRUE(ExportProgram(exe, target, sample()));
  EXPECT_EQ(contents(target), exported(sample()));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // 07777 keeps the permission bits and drops the file type. An exact 0755 shows that neither
  // mkstemp's mode nor the umask remains.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(Export, AnExportedProgramExportedAgainCarriesOnlyTheNewMachine) {
  const std::string first = dir / "first.exe", second = dir / "second.exe";
  ASSERT_TRUE(ExportProgram(exe, first, sample("48k")));
  Program next = sample("plus3");
  // A different snapshot size makes a leftover of the first machine show in the size as well.
  next.Snapshot = std::vector<u8>(1000, 0x5A);
  ASSERT_TRUE(ExportProgram(first, second, next));
  const std::vector<u8> got = contents(second);
  EXPECT_EQ(got.size(), kExe.size() + next.payload()->size());
  EXPECT_EQ(got, exported(next));
  auto r = read(got);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->program.Model, "plus3");
  EXPECT_EQ(r->start, kExe.size());
}

TEST_F(Export, RefusesInTheOrderOfItsChecks) {
  const std::string link = dir / "other-name";
  // A hard link has another name but the same device and inode.
  ASSERT_EQ(::link(exe.c_str(), link.c_str()), 0);
  // Several cases break more than one rule, so the message shows which check runs first: model,
  // then empty snapshot, then same file.
  Program ts = sample("ts2068");
  ts.Snapshot.clear();
  Program empty = sample();
  empty.Snapshot.clear();
  struct Case {
    Program p;
    std::string target, want;
  } cases[] = {
      {ts, dir / "a.exe", "a program cannot be exported from this machine (ts2068)"},
      {sample("next"), exe, "a program cannot be exported from this machine (next)"},
      {empty, exe, "there is no machine to export"},
      {sample(), exe, "the program cannot be written over the one it is made from"},
      {sample(), link, "the program cannot be written over the one it is made from"},
      {sample(), dir.Path() + "/../" + fs::path(dir.Path()).filename().string() + "/tarvo",
       "the program cannot be written over the one it is made from"},
  };
  for (const auto& c : cases) {
    auto r = ExportProgram(exe, c.target, c.p);
    ASSERT_FALSE(r) << c.want;
    EXPECT_EQ(r.error().Message(), c.want);
  }
  EXPECT_EQ(contents(exe), kExe);
  EXPECT_FALSE(fs::exists(dir / "a.exe"));
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(Export, ASourceWithADamagedMachineWritesNothing) {
  std::vector<u8> damaged = exported(sample());
  // Offset 20 in the payload lies in the description, so the checksum fails.
  damaged[kExe.size() + 20] ^= 1;
  const std::string src = dir.Write("damaged.exe", damaged);
  auto r = ExportProgram(src, dir / "out.exe", sample());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "the program's machine is damaged (its checksum is wrong)");
  EXPECT_FALSE(fs::exists(dir / "out.exe"));
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(Export, AFailedExportLeavesTheTargetAsItWasAndNoTemporaryFile) {
  const std::string target = dir.Write("game.exe", "the old game");
  ExportEnv failRename{
      .rename = [](const std::string&, const std::string&) -> Result<void> { return Fail(Error("rename refused")); }};
  // The counter lives in the mutable lambda. The executable part is the first write and the
  // payload the second, so the failure comes with part of the file already written.
  ExportEnv failWrite{.write = [n = 0](std::FILE* f, std::span<const u8> b) mutable -> Result<void> {
    if (++n == 2) return Fail(Error("disk full"));
    std::fwrite(b.data(), 1, b.size(), f);
    return {};
  }};
  for (const auto& [env, want] : {std::pair{failRename, "rename refused"}, std::pair{failWrite, "disk full"}}) {
    auto r = ExportProgram(exe, target, sample(), env);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), want);
    EXPECT_EQ(contents(target), bytesOf("the old game"));
    EXPECT_TRUE(leftovers().empty());
  }
  // A folder of that name cannot be replaced by the rename.
  fs::create_directory(dir / "folder.exe");
  (void)dir.Write("folder.exe/inside", "kept");
  EXPECT_FALSE(ExportProgram(exe, dir / "folder.exe", sample()));
  EXPECT_TRUE(fs::is_directory(dir / "folder.exe"));
  EXPECT_EQ(contents(dir / "folder.exe/inside"), bytesOf("kept"));
  EXPECT_TRUE(leftovers().empty());
  // A missing source is the read's error, and nothing is made.
  auto r = ExportProgram(dir / "missing", dir / "new.exe", sample());
  ASSERT_FALSE(r);
  EXPECT_TRUE(Is(r.error(), ErrNotExist));
  EXPECT_FALSE(fs::exists(dir / "new.exe"));
}

TEST(SameProgramFile, IsTheFilesIdentity) {
  test::TempDir dir("exported");
  const std::string a = dir.Write("a", "same"), b = dir.Write("b", "same");
  const std::string link = dir / "link";
  fs::create_symlink(a, link);
  EXPECT_TRUE(sameProgramFile(a, a));
  EXPECT_TRUE(sameProgramFile(a, link));
  // Equal contents do not make the same file.
  EXPECT_FALSE(sameProgramFile(a, b));
  EXPECT_FALSE(sameProgramFile(a, dir / "missing"));
  // Two equal paths still give false when nothing is there.
  EXPECT_FALSE(sameProgramFile(dir / "missing", dir / "missing"));
}

TEST(ProgramFileName, AddsExeUnlessItEndsInIt) {
  // The ending is matched without regard to case, and another extension is kept, not replaced:
  // game.tvs becomes game.tvs.exe.
  const std::pair<std::string, std::string> cases[] = {
      {"game", "game.exe"}, {"Game.EXE", "Game.EXE"}, {"game.tvs", "game.tvs.exe"},
      {".exe", ".exe"},     {"exe", "exe.exe"},       {"a.ExE", "a.ExE"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(ProgramFileName(in), want) << in;
}

TEST(ProgramState, SavesTheMachineThroughATemporaryFolderItRemoves) {
  RomFolder roms;
  auto m = ModelMachine(roms, "128k");
  ASSERT_TRUE(m->memory.PokeMap(0x8000, std::vector<u8>{0xA5}));
  test::TempDir tmp("tmpdir");
  const char* old = std::getenv("TMPDIR");
  // The old value is copied, because setenv may invalidate the pointer getenv gave.
  const std::string oldTmp = old ? old : "";
  ::setenv("TMPDIR", tmp.Path().c_str(), 1);
  auto p = programState(*m, "128k");
  auto refused = programState(*m, "ts2068");
  // Taken after both calls and before any later assertion can return, so TMPDIR is restored even
  // when a check fails.
  const bool empty = fs::is_empty(tmp.Path());
  old ? ::setenv("TMPDIR", oldTmp.c_str(), 1) : ::unsetenv("TMPDIR");

  ASSERT_TRUE(p) << p.error().Message();
  EXPECT_EQ(p->Model, "128k");
  EXPECT_EQ(p->Version, "0.51.1");
  EXPECT_TRUE(p->Title.empty());
  EXPECT_FALSE(p->View);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "a program cannot be exported from this machine (ts2068)");
  EXPECT_TRUE(empty);
  // The bytes are the machine: they load into another one.
  auto other = ModelMachine(roms, "128k");
  ASSERT_TRUE(LoadSnapshotData(*other, p->Snapshot));
  EXPECT_EQ(other->memory.PeekMap(0x8000, 1), std::vector<u8>{0xA5});
}

TEST(StartProgram, AFoundProgramReplacesTheModelSnapshotAndFormat) {
  std::optional<Program> holder;
  std::string model = "48k", snap = "x.sna", format = "sna";
  auto r = startProgramWith(std::optional<Program>(sample("128k")), holder, model, snap, format);
  ASSERT_TRUE(r);
  ASSERT_TRUE(holder);
  // The pointer must lead into holder, not to the temporary passed in.
  EXPECT_EQ(*r, &*holder);
  EXPECT_EQ(holder->Snapshot, sample().Snapshot);
  EXPECT_EQ(model, "128k");
  EXPECT_EQ(snap, "(this program)");
  EXPECT_EQ(format, "tvs");
}

TEST(StartProgram, WithoutAProgramNothingChangesAndDamageIsTheError) {
  std::optional<Program> holder;
  std::string model = "48k", snap = "x.sna", format = "auto";
  auto none = startProgramWith(std::optional<Program>(), holder, model, snap, format);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, nullptr);
  auto bad = startProgramWith(Fail(Error("the program's machine is damaged (its checksum is wrong)")), holder, model,
                              snap, format);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "the program's machine is damaged (its checksum is wrong)");
  EXPECT_FALSE(holder);
  EXPECT_EQ(model, "48k");
  EXPECT_EQ(snap, "x.sna");
  EXPECT_EQ(format, "auto");
  // This test binary is an ordinary executable.
  auto own = ownProgram();
  ASSERT_TRUE(own);
  EXPECT_FALSE(*own);
  EXPECT_TRUE(startProgram(model, snap, format));
  EXPECT_EQ(runningProgram(), nullptr);
  EXPECT_EQ(model, "48k");
}

TEST(ProgramView, CheckedGivesOnlySettingsThatPassTheSettingsFileCheck) {
  const std::vector<std::string> themes = {"Spectrum", "Dark"}, fonts = {"Spleen"};
  auto good = settingsconfig::parseAndValidate(settingsconfig::DefaultDocument, themes, fonts);
  ASSERT_TRUE(good);
  EXPECT_FALSE(ProgramView{}.checked(themes, fonts));
  ProgramView v{.Settings = *good};
  auto c = v.checked(themes, fonts);
  ASSERT_TRUE(c);
  EXPECT_EQ(*c, *good);
  // Neon is not among the theme names given, so the same settings that passed now fail.
  v.Settings->Theme = "Neon";
  EXPECT_FALSE(v.checked(themes, fonts));
  // Back to a valid theme, so the scale alone is what fails.
  v.Settings->Theme = "Dark";
  v.Settings->DisplayScale = 99;
  EXPECT_FALSE(v.checked(themes, fonts));
}

}  // namespace
}  // namespace tarvo

namespace tarvo {
namespace {

// The core lent to File > "Export...": the dialog's title and window reach
// the written program with the machine captured when the entry was chosen.
TEST(ProgramExportCore, WritesTheDialogsTitleAndViewWithTheCapturedMachine) {
  test::TempDir dir("exported");
  const std::string exe = dir.Write("tarvo", kExe);
  RomFolder roms;
  auto m = ModelMachine(roms, "48k");
  const exportCore core = programExportCore();
  auto job = core.programState(*m, "48k");
  ASSERT_TRUE(job) << job.error().Message();
  job->title = "game";
  settingsconfig::Settings s;
  s.Theme = "Spectrum";
  job->view = {.settings = s, .showBorder = false, .showFPS = true};
  ASSERT_TRUE(core.ExportProgram(exe, dir / "game.exe", *job));
  auto bytes = ReadFile(dir / "game.exe", 1 << 24);
  ASSERT_TRUE(bytes);
  auto r = read(*bytes);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->program.Model, "48k");
  EXPECT_EQ(r->program.Title, "game");
  EXPECT_EQ(r->program.View, (ProgramView{.Settings = s, .Border = false, .FPS = true}));
  // The export sets title and view on its own copy; the captured snapshot passes through
  // unchanged.
  EXPECT_EQ(r->program.Snapshot, std::any_cast<Program>(job->state).Snapshot);
  EXPECT_FALSE(r->program.Snapshot.empty());
  EXPECT_FALSE(core.programState(*m, "next"));
}

}  // namespace
}  // namespace tarvo
