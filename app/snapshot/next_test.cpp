// A Next in the own format, with a stand-in Next whose whole state is a small
// described graph saved through the state serializer.
#include "app/snapshot/next.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <zlib.h>

#include "app/machine/display.hpp"
#include "app/next/state.hpp"
#include "app/snapshot/own.hpp"
#include "app/snapshot/snapshot_test_util.hpp"
#include "base/file.hpp"
#include "pkg/machinestate/machinestate.hpp"
#include "pkg/snapshot/format.hpp"

namespace tarvo {
namespace {

namespace fs = std::filesystem;
using namespace tarvo::test;

// The stand-in Next: registers first, so a stream cut in its memory has
// already changed them.
struct StandInNext {
  std::array<u8, 256> regs{};
  std::array<u8, 4096> ram{};
  u16 speed = 0;
  std::map<u16, u8> ports;
  bool operator==(const StandInNext&) const = default;
};
// The unnamed pointer only carries the type. The order of the fields is their order in the stream,
// which is what puts the registers ahead of the memory.
constexpr auto StateRecord(const StandInNext*) {
  using machinestate::Field;
  return machinestate::Record("test.StandInNext", Field("regs", &StandInNext::regs), Field("ram", &StandInNext::ram),
                              Field("speed", &StandInNext::speed), Field("ports", &StandInNext::ports));
}

class StandInState final : public NextStateStream {
 public:
  explicit StandInState(machinestate::Policy p = {}) : policy(std::move(p)) {}
  Result<std::vector<u8>> StateBytes() override {
    std::vector<u8> out;
    if (auto ok = policy.Encode(out, &state); !ok) return Fail(ok.error());
    return out;
  }
  // Decodes straight into the live state, so a stream that breaks off leaves the fields before the
  // break overwritten. That is what makes the rollback in loadNextChunk visible to these tests.
  Result<void> Restore(std::span<const u8> stream) override { return policy.Decode(stream, &state); }
  // Decodes into a copy, so the live state stays as it is whatever the stream holds.
  Result<void> Check(std::span<const u8> stream) override {
    StandInNext scratch = state;
    return policy.Decode(stream, &scratch);
  }
  std::string Layout() override { return "stand-in"; }

  StandInNext state;
  machinestate::Policy policy;
};

// A display that keeps Next textures.
class AwareDisplay final : public Display, public NextRestoreAware {
 public:
  void Render(bool, SpectrumMemory&, SpectrumScreen&, SpectrumIO&) override {}
  void SetAudioManager(AudioWrapper*) override {}
  void SetBorderChanges(std::span<const BorderChange>, u64, i64, BeamTiming) override {}
  void SetSpectrumIO(SpectrumIO*) override {}
  void SetVideoRenderer(VideoRenderer*) override {}
  void UpdateWindowSize() override {}
  // Counting the calls lets a test tell a restore that succeeded (1) from one that was refused
  // (0).
  void afterNextRestore() override { drops++; }
  int drops = 0;
};

// Runs f and returns what it wrote to stdout. An ASSERT inside the lambda leaves only the lambda,
// so the test around it goes on after such a failure.
template <class F>
std::string printed(F&& f) {
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string, not an
// error.
std::string readNextText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// The chunk ids in file order. The end marker is not among them, as the expected lists below show.
std::vector<u16> idsOf(std::span<const u8> img) {
  std::vector<u16> ids;
  for (const auto& c : chunksOf(img)) ids.push_back(c.ID);
  return ids;
}

// Success becomes the empty string, so one comparison checks both the outcome and the wording, and
// a mismatch prints the message.
std::string nextMessage(const Result<void>& r) { return r ? "" : r.error().Message(); }

class NextSnapshot : public testing::Test {
 protected:
  // The machine is made under the capture so that whatever its start prints stays out of the
  // test's output.
  std::unique_ptr<Tarvo> machine(std::string_view model) {
    std::unique_ptr<Tarvo> m;
    (void)printed([&] { m = ModelMachine(roms_, model); });
    return m;
  }
  // A Next whose stand-in state is filled from seed, with a boot-cache save
  // pending, a hand-over hook, a settle watch and a display that keeps
  // Next textures.
  std::unique_ptr<Tarvo> next(u8 seed, machinestate::Policy policy = {}) {
    auto m = machine("next");
    auto holder = std::make_unique<StandInState>(std::move(policy));
    StandInNext& s = holder->state;
    // Values wrap at 256: with seed 3, register 100 is 301 - 256 = 45. Register 1 is seed + 1, so
    // the small seeds used here give states that differ.
    for (size_t i = 0; i < s.regs.size(); i++) s.regs[i] = u8(i * seed + 1);
    // Eight neighbouring bytes share a value: with seed 3, bytes 16 to 23 are 2 ^ 3 = 1.
    for (size_t i = 0; i < s.ram.size(); i++) s.ram[i] = u8((i >> 3) ^ seed);
    s.speed = u16(seed * 3);
    s.ports = {{0x243B, seed}, {0xFE, u8(seed + 7)}};
    m->nextState = std::move(holder);
    m->next = std::make_unique<NextBootChain>();
    m->next->cachePending = true;
    m->onNextHandOver = [] {};
    m->nextSettle = std::make_unique<NextSettleWatch>();
    // A raw pointer to the fixture's display, which outlives the machines local to a test.
    // Machines of one test share it, so its count covers all of them.
    m->SetDisplay(&display_);
    // The program counter tells the machines apart in the save line: seed 3 gives 0x1203.
    m->cpu.PC = u16(0x1200 + seed);
    return m;
  }
  // The cast is unchecked, so this is only for machines made by next(), whose state stream is a
  // StandInState.
  static StandInNext& stateOf(Tarvo& m) { return static_cast<StandInState&>(*m.nextState).state; }
  // The three things a successful loadNextChunk clears; after a refused or failed restore they
  // must all still be there.
  static void expectBootSideKept(Tarvo& m) {
    EXPECT_TRUE(m.next->cachePending);
    EXPECT_TRUE(bool(m.onNextHandOver));
    EXPECT_NE(m.nextSettle, nullptr);
  }

  RomFolder roms_;
  TempDir dir_{"next-snapshots"};
  AwareDisplay display_;
};

TEST_F(NextSnapshot, WithoutCardsTheImageIsHeaderNextChunkAndEnd) {
  auto m = next(1);
  auto img = SnapshotBytes(*m);
  ASSERT_TRUE(img.has_value()) << img.error().Message();
  auto header = snapshot::ReadHeader(*img);
  ASSERT_TRUE(header.has_value());
  // Plain numbers instead of the format's constants, so that a changed constant fails here instead
  // of agreeing with itself.
  EXPECT_EQ(header->Flags, 0x0060);
  EXPECT_EQ(header->Model, 5);
  EXPECT_NE(header->Timestamp, 0u);
  EXPECT_EQ(idsOf(*img), (std::vector<u16>{snapshot::kChunkNext}));
  const auto state = static_cast<StandInState&>(*m->nextState).StateBytes();
  ASSERT_TRUE(state.has_value());
  const auto chunks = chunksOf(*img);
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_TRUE(std::ranges::equal(chunks[0].Payload, *state));
  // Two chunk headers are counted, the Next's and the end marker's; the end marker adds no
  // payload, so nothing else may be in the image.
  EXPECT_EQ(img->size(), snapshot::kHeaderSize + 2 * snapshot::kChunkHeaderSize + state->size());
}

TEST_F(NextSnapshot, CardRecordsComeFirstAndTheirNotesReachTheUser) {
  const std::string records = R"([{"slot":1,"size":1024}])";
  SaveEnv env;
  env.cards = [&](Tarvo&) {
    return CardChunk{std::vector<u8>(records.begin(), records.end()), {"first note", "second note"}};
  };
  // The first round has no hook, so the notes are printed; the second sets one and expects them
  // there instead.
  for (bool window : {false, true}) {
    auto m = next(2);
    std::vector<std::string> shown;
    if (window) m->OnNotice = [&](std::string_view s) { shown.emplace_back(s); };
    // Three arbitrary bytes will do for the state, since the image step wraps the stream without
    // decoding it.
    auto img = nextSnapshotImageFrom(*m, std::vector<u8>{1, 2, 3}, env);
    ASSERT_TRUE(img.has_value());
    EXPECT_EQ(idsOf(img->bytes), (std::vector<u16>{snapshot::kChunkCards, snapshot::kChunkNext}));
    EXPECT_EQ(std::string(chunksOf(img->bytes)[0].Payload.begin(), chunksOf(img->bytes)[0].Payload.end()), records);
    EXPECT_EQ(img->notes, (std::vector<std::string>{"first note", "second note"}));

    const std::string path = dir_ / "cards.tvs";
    snapshot::SnapshotMetadata meta;
    const std::string out = printed([&] { ASSERT_EQ(nextMessage(saveNextSnapshot(*m, path, meta, env)), ""); });
    const std::string notes = "first note\nsecond note\n";
    if (window) {
      // Two entries, not four: building the image above only returned its notes, and just the save
      // passed them on.
      EXPECT_EQ(shown, (std::vector<std::string>{"first note", "second note"}));
      EXPECT_FALSE(out.ends_with(notes)) << out;
    } else {
      // The notes are told after the save line, so they end the output.
      EXPECT_TRUE(out.ends_with(notes)) << out;
    }
  }
}

TEST_F(NextSnapshot, TheSavedFileHasOneSumAndLoadsWithoutWarnings) {
  auto m = next(3);
  SaveEnv env;
  // A fixed clock, so that the header's timestamp can be compared exactly below.
  env.now = [] { return std::timespec{1710505501, 0}; };
  const std::string path = dir_ / "n.tvs";
  const auto state = static_cast<StandInState&>(*m->nextState).StateBytes();
  ASSERT_TRUE(state.has_value());
  const std::string out = printed([&] { ASSERT_EQ(nextMessage(SaveSnapshot(*m, path, env)), ""); });
  // The sidecar's line comes first because saveNextSnapshot writes the sidecar before it prints
  // its own. Seed 3 gives the PC of 1203.
  EXPECT_EQ(out, "Saved metadata to " + (dir_ / "n.json") + "\nSnapshot saved: " + path + " (a Next, PC=1203, " +
                     std::to_string(state->size()) + " bytes of state)\n");
  // The mode 0644 that saveNextSnapshot asks for, compared without the special bits.
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

  auto meta = snapshot::ParseMetadata(readNextText(dir_ / "n.json"));
  ASSERT_TRUE(meta.has_value());
  EXPECT_EQ(meta->model, "ZX Spectrum Next");
  // Comparing the whole map also proves that no sum of an ordinary chunk was added.
  EXPECT_EQ(meta->checksums, (std::map<std::string, std::string>{{"next", snapshot::calculateChecksum(*state)}}));
  EXPECT_EQ(meta->chunk_sizes.size(), 1u);
  EXPECT_EQ(meta->chunk_sizes["next"], state->size());
  auto bytes = ReadFile(path, 1 << 20);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(snapshot::ReadHeader(*bytes)->Timestamp, 1710505501u);

  // Another seed, so the two states can only be equal once the load has replaced this one.
  auto other = next(4);
  const std::string loaded = printed([&] { ASSERT_EQ(nextMessage(LoadSnapshot(*other, path)), ""); });
  EXPECT_EQ(loaded.find("Warning"), std::string::npos) << loaded;
  EXPECT_EQ(stateOf(*other), stateOf(*m));
}

TEST_F(NextSnapshot, ARestoreEndsTheBootSideAndDropsTheDisplaysTextures) {
  auto from = next(5);
  auto img = SnapshotBytes(*from);
  ASSERT_TRUE(img.has_value());
  auto m = next(6);
  (void)printed([&] { ASSERT_EQ(nextMessage(LoadSnapshotData(*m, *img)), ""); });
  EXPECT_EQ(stateOf(*m), stateOf(*from));
  EXPECT_FALSE(m->next->cachePending);
  EXPECT_FALSE(bool(m->onNextHandOver));
  EXPECT_EQ(m->nextSettle, nullptr);
  // Both machines share the display, but taking an image drops nothing, so the one call comes from
  // the load.
  EXPECT_EQ(display_.drops, 1);
}

TEST_F(NextSnapshot, ANextImageIsRefusedByEveryOtherClassBeforeAnyChunk) {
  auto from = next(7);
  auto img = SnapshotBytes(*from);
  ASSERT_TRUE(img.has_value());
  const std::pair<const char*, std::string> cases[] = {
      {"48k", "the snapshot is of a Next and this machine is a 48K"},
      {"128k", "the snapshot is of a Next and this machine is a 128K"},
      {"plus3", "the snapshot is of a Next and this machine is a +3"},
      {"ts2068", "the snapshot is of a Next and this machine is a TS2068"},
  };
  for (const auto& [model, want] : cases) {
    auto m = machine(model);
    // A marker value: were any part of the image applied before the refusal, the program counter
    // would likely differ afterwards.
    m->cpu.PC = 0x4242;
    std::string out;
    Result<void> r;
    out = printed([&] { r = LoadSnapshotData(*m, *img); });
    EXPECT_EQ(nextMessage(r), want) << model;
    EXPECT_EQ(out, "") << model;
    EXPECT_EQ(m->cpu.PC, 0x4242) << model;
  }
}

TEST_F(NextSnapshot, AStreamOfAnotherLayoutIsRefusedAndChangesNothing) {
  machinestate::Policy other;
  // Leaving one field out describes a different layout, as another build's Next would; the machine
  // loading it below uses the default policy.
  other.SkipFields["test.StandInNext.speed"] = true;
  auto from = next(8, other);
  auto img = SnapshotBytes(*from);
  ASSERT_TRUE(img.has_value());
  auto m = next(9);
  // A copy, not a reference, or the comparison below would hold the state against itself.
  const StandInNext before = stateOf(*m);
  Result<void> r;
  (void)printed([&] { r = LoadSnapshotData(*m, *img); });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(),
            "loading the Next: the snapshot was made by another build of Tarvo, whose Next was laid out differently");
  // The kind must survive the prefix put before the message, since callers test for the kind.
  EXPECT_TRUE(Is(r.error(), ErrNextLayout));
  EXPECT_EQ(stateOf(*m), before);
  expectBootSideKept(*m);
  EXPECT_EQ(display_.drops, 0);
}

// The stream's body cut after the registers and part of the memory, packed again.
std::vector<u8> cutStream(std::span<const u8> stream, size_t keep) {
  // Negative window bits make zlib read and write a raw deflate stream, without its own header and
  // checksum.
  z_stream zs{};
  EXPECT_EQ(inflateInit2(&zs, -15), Z_OK);
  // Must hold the whole unpacked body, since a single Z_FINISH call reports the stream's end only
  // when everything fitted.
  std::vector<u8> body(1 << 16);
  // Packing starts after the stream's header, which is skipped here. The cast is for zlib's
  // non-const input pointer; inflate does not write through it.
  zs.next_in = const_cast<Bytef*>(stream.data() + machinestate::kHeaderSize);
  zs.avail_in = uInt(stream.size() - machinestate::kHeaderSize);
  zs.next_out = body.data();
  zs.avail_out = uInt(body.size());
  EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
  inflateEnd(&zs);
  // Cutting the unpacked body and packing it again keeps the deflate data well formed, so the
  // decoder runs out of state instead of meeting a compression error.
  body.resize(keep);
  // The header is kept unchanged so that the layout is still accepted and the decoder gets as far
  // as the fields.
  std::vector<u8> out(stream.begin(), stream.begin() + machinestate::kHeaderSize);
  z_stream ds{};
  EXPECT_EQ(deflateInit2(&ds, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::vector<u8> packed(keep + 256);
  ds.next_in = body.data();
  ds.avail_in = uInt(body.size());
  ds.next_out = packed.data();
  ds.avail_out = uInt(packed.size());
  EXPECT_EQ(deflate(&ds, Z_FINISH), Z_STREAM_END);
  packed.resize(ds.total_out);
  deflateEnd(&ds);
  out.insert(out.end(), packed.begin(), packed.end());
  return out;
}

TEST_F(NextSnapshot, ARestoreThatFailsPartWayLeavesTheNextAsItWas) {
  auto from = next(10);
  auto state = static_cast<StandInState&>(*from->nextState).StateBytes();
  ASSERT_TRUE(state.has_value());
  // Keeps 1257 bytes of the body: enough for all the registers and part of the 4096 bytes of
  // memory.
  auto img = nextSnapshotImageFrom(*from, cutStream(*state, 1 + 256 + 1000));
  ASSERT_TRUE(img.has_value());
  auto m = next(11);
  const StandInNext before = stateOf(*m);
  Result<void> r;
  (void)printed([&] { r = LoadSnapshotData(*m, img->bytes); });
  // This is the restore's own error; the rollback after it must not replace the message.
  EXPECT_EQ(nextMessage(r), "loading the Next: machinestate: the saved state ends early: unexpected EOF");
  // Without the rollback, the registers would be those of seed 10 by now.
  EXPECT_EQ(stateOf(*m), before);
  expectBootSideKept(*m);
  EXPECT_EQ(display_.drops, 0);
}

TEST_F(NextSnapshot, AFailedSaveKeepsTheEarlierFileAndSidecar) {
  auto m = next(12);
  const std::string path = dir_ / "q.tvs";
  (void)printed([&] { ASSERT_EQ(nextMessage(SaveSnapshot(*m, path)), ""); });
  const std::string oldImage = readNextText(path), oldSidecar = readNextText(dir_ / "q.json");
  // Makes the second image differ from the first; otherwise an overwritten file would look the
  // same as a kept one.
  stateOf(*m).speed = 999;
  SaveEnv env;
  // Fails as a POSIX write does on a full disk: -1, with the reason in errno.
  env.write = [](int, const void*, size_t) -> ssize_t {
    errno = ENOSPC;
    return -1;
  };
  Result<void> r;
  (void)printed([&] { r = SaveSnapshot(*m, path, env); });
  EXPECT_EQ(nextMessage(r), "writing to file: write " + path + ": no space left on device");
  EXPECT_EQ(readNextText(path), oldImage);
  EXPECT_EQ(readNextText(dir_ / "q.json"), oldSidecar);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_.Path())) names.push_back(e.path().filename().string());
  std::ranges::sort(names);
  // The full listing shows that the failed write left no extra file beside the two.
  EXPECT_EQ(names, (std::vector<std::string>{"q.json", "q.tvs"}));
}

TEST_F(NextSnapshot, ANextWithoutItsStateCannotBeSaved) {
  auto m = machine("next");
  auto img = SnapshotBytes(*m);
  ASSERT_FALSE(img.has_value());
  EXPECT_EQ(img.error().Message(), "saving the Next: this Next's hardware keeps no state stream");
}

}  // namespace
}  // namespace tarvo
