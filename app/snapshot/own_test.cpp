/*
 * Tests saving and loading the own snapshot format, both through files with their sidecars and
 * through images in memory. Most tests make a machine with unusual state, save it, load the result
 * into a fresh machine of the same model and compare the two. Others build images by hand with
 * imageOf to reach payloads that a save would not write, or damage good ones to see a load
 * refused. SaveEnv stands in for the clock and for write where a fixed time or a failing disk is
 * needed. Progress lines are caught by printed, so tests can check them or keep them out of the
 * output.
 */
#include "app/snapshot/own.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/disk/disk_testing.hpp"
#include "app/disk/fdc.hpp"
#include "app/snapshot/chunks.hpp"
#include "app/snapshot/foreign.hpp"
#include "app/snapshot/snapshot_test_util.hpp"
#include "base/file.hpp"
#include "pkg/snapshot/format.hpp"

namespace tarvo {
namespace {

namespace fs = std::filesystem;
using namespace tarvo::test;

// A file that can't be opened gives an empty string, so a missing sidecar shows up as a failed
// comparison in the caller.
std::string readOwnText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// 1 << 26 is 67108864, the same limit the loader puts on an image. A failed read is recorded but
// doesn't stop the test; the caller gets an empty vector and must check the size before indexing.
std::vector<u8> readBytes(const std::string& path) {
  auto r = ReadFile(path, 1 << 26);
  EXPECT_TRUE(r.has_value()) << path;
  return r ? *r : std::vector<u8>{};
}

// Runs f with standard output captured and gives what it printed.
template <class F>
std::string printed(F&& f) {
  // GoogleTest allows one capture of standard output at a time, so f must not call printed itself.
  // An ASSERT that fails inside f leaves only f, and the test goes on after it.
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}

// Gives each test its own ROM folder and temporary folder, and three kinds of machine: a plain
// one, a distinctive one to save from, and a fresh one to load into.
class OwnSnapshot : public testing::Test {
 protected:
  std::unique_ptr<Tarvo> machine(std::string_view model, AudioBackend backend = kAudioBackendSilent) {
    std::unique_ptr<Tarvo> m;
    (void)printed([&] { m = ModelMachine(roms_, model, backend); });
    return m;
  }
  // A distinctive machine of the model; a +3 gets a disk.
  std::unique_ptr<Tarvo> distinctive(std::string_view model, u8 seed = 1) {
    // The disk goes in before makeDistinctive, so a +3 already has its controller when the state
    // is altered. Two calls with the same model and seed give machines that compare equal, which
    // the failure tests rely on.
    auto m = machine(model);
    (void)printed([&] {
      if (model == "plus3") insertDisk(*m, "");
    });
    makeDistinctive(*m, seed);
    return m;
  }
  // A machine of the model that can make a floppy controller.
  std::unique_ptr<Tarvo> fresh(std::string_view model) {
    auto m = machine(model);
    allowFloppy(*m);
    return m;
  }

  RomFolder roms_;
  TempDir dir_{"snapshots"};
};

// Each model makes the trip twice, once through a file with its sidecar and once through bytes,
// because the two loads start from different entry points.
TEST_F(OwnSnapshot, EveryClassComesBackFieldForFieldThroughAFileAndThroughBytes) {
  for (std::string_view model : {"48k", "128k", "plus3"}) {
    SCOPED_TRACE(std::string(model));
    auto a = distinctive(model);
    // The saved machine counts by the 48K frame whatever its model, so the expected position below
    // can't simply be copied from it.
    a->cyclesPerFrame = kFrame48K;
    const std::string path = dir_ / (std::string(model) + ".tvs");
    std::string out = printed([&] { ASSERT_TRUE(SaveSnapshot(*a, path).has_value()); });

    auto b = fresh(model);
    out = printed([&] { ASSERT_TRUE(LoadSnapshot(*b, path).has_value()); });
    // makeDistinctive leaves both interrupt lines raised and a load lowers them, so the original
    // is brought into line before the comparison.
    a->cpu.INT = a->cpu.NMI = false;
    expectSameMachine(*a, *b);
    // The position in the frame counts by the model's frame, known from the
    // model's load on.
    const i64 frame = model == "48k" ? kFrame48K : kFrame128K;
    // The position is the remainder of the saved cycles: 70000 cycles on a 48K with its frame of
    // 69888 would give 112.
    EXPECT_EQ(b->cycleCount, i64(a->cpu.Cycles % u64(frame)));

    auto bytes = SnapshotBytes(*a);
    ASSERT_TRUE(bytes.has_value());
    auto c = fresh(model);
    out = printed([&] { ASSERT_TRUE(LoadSnapshotData(*c, *bytes).has_value()); });
    expectSameMachine(*a, *c);
  }
}

// Pins the layout so that files already saved stay readable. The chunk IDs, their order and their
// sizes must all match, not just what a load makes of them.
TEST_F(OwnSnapshot, A48KFileHoldsItsHeaderAndChunksByteForByte) {
  auto m = distinctive("48k");
  const std::string path = dir_ / "b.tvs";
  (void)printed([&] { ASSERT_TRUE(SaveSnapshot(*m, path).has_value()); });
  const auto img = readBytes(path);
  // 30 is the 24-byte header plus the 6 bytes of the end chunk, so the fixed offsets and the tail
  // below stay inside the vector.
  ASSERT_GT(img.size(), 30u);
  EXPECT_EQ(std::string(img.begin(), img.begin() + 5), "TARVO");
  EXPECT_EQ(img[5], 3);
  // The flags are two bytes, low byte first; 0x0020 is the bit that every machine sets.
  EXPECT_EQ(img[6] | img[7] << 8, 0x0020);
  EXPECT_EQ(img[16], 0);
  EXPECT_EQ(std::vector<u8>(img.begin() + 17, img.begin() + 24), std::vector<u8>(7, 0));
  // The first chunk starts at offset 24 with its ID, low byte first: 0x50, 0x43 is 0x4350, the CPU
  // chunk.
  EXPECT_EQ(img[24], 0x50);
  EXPECT_EQ(img[25], 0x43);
  // The end chunk is its two ID bytes and a length of four zero bytes, with no payload.
  EXPECT_EQ(std::vector<u8>(img.end() - 6, img.end()), (std::vector<u8>{0x4E, 0x45, 0, 0, 0, 0}));
  std::vector<std::pair<u16, size_t>> got;
  for (const auto& c : chunksOf(img)) got.emplace_back(c.ID, c.Payload.size());
  const std::vector<std::pair<u16, size_t>> want{{snapshot::kChunkCPU, 43},
                                                 {snapshot::kChunkMem48, 65536},
                                                 {snapshot::kChunkScreen, 6914},
                                                 {snapshot::kChunkIO, 27},
                                                 {snapshot::kChunkAudio, 30}};
  EXPECT_EQ(got, want);
}

TEST_F(OwnSnapshot, HeaderFlagsAndModelFollowTheMachine) {
  struct Case {
    std::string name, model;
    int fdc;  // 0 none, 1 present without a controller object, 2 controller without a disk, 3 with a disk
    u16 flags;
    u8 headerModel;
  };
  // The flags add up bit by bit: 0x20 for every machine, 0x02 for 128K paging, 0x04 for a +3, 0x08
  // for a controller and 0x10 for a disk. A +3 with a disk has them all, 0x3E.
  const Case cases[] = {
      {"48K", "48k", 0, 0x0020, 0},
      {"128K", "128k", 0, 0x0022, 1},
      {"+3 without a controller", "plus3", 0, 0x0026, 4},
      {"+3, no controller object", "plus3", 1, 0x002E, 4},
      {"+3, empty drive", "plus3", 2, 0x002E, 4},
      {"+3 with a disk", "plus3", 3, 0x003E, 4},
  };
  for (const auto& c : cases) {
    auto m = machine(c.model);
    (void)printed([&] {
      // Raises the flag without making a controller, which is enough for 0x08 in the header.
      if (c.fdc == 1) m->io.hasFDC = true;
      if (c.fdc == 2) {
        allowFloppy(*m);
        m->io.EnableFDC();
      }
      if (c.fdc == 3) insertDisk(*m, "");
    });
    auto img = SnapshotBytes(*m);
    ASSERT_TRUE(img.has_value()) << c.name;
    EXPECT_EQ((*img)[6] | (*img)[7] << 8, c.flags) << c.name;
    EXPECT_EQ((*img)[16], c.headerModel) << c.name;
    // Bytes 8 to 15 hold the time, which SnapshotBytes sets to 0.
    EXPECT_EQ(std::vector<u8>(img->begin() + 8, img->begin() + 16), std::vector<u8>(8, 0)) << "time 0: " << c.name;
  }
}

// A TS2068's own snapshot names it (header flag 0x80, the sidecar's model)
// and brings back its extension ROM and its two ports, with the paging and
// the picture they choose, through a file and through bytes. The foreign
// formats have no TS2068: they refuse to hold one rather than write a file
// that would come back as a 48K.
TEST_F(OwnSnapshot, ATS2068ComesBackAsATS2068) {
  auto a = distinctive("ts2068");
  a->memory.ts2068ExtROM.fill(0x5A);  // not the fresh machine's 0xEE
  a->io.Out(0x00F4, 0x01);            // chunk 0 from the extension...
  a->io.Out(0x00FF, 0x82);            // ...selected, and the hi-colour mode
  // Checks the setup itself: if the ports had not switched the extension ROM in, finding 0x5A
  // after the load would prove nothing about paging.
  ASSERT_EQ(a->memory.Read(0x0000), 0x5A);
  ASSERT_EQ(a->videoRenderer->Name(), "mode-timex-001-hicolour");
  const std::string path = dir_ / "ts.tvs";
  (void)printed([&] { ASSERT_TRUE(SaveSnapshot(*a, path).has_value()); });
  const auto img = readBytes(path);
  ASSERT_GT(img.size(), 24u);
  // 0x00A0 is the common 0x20 with the TS2068's 0x80. The model byte stays 0, as for a 48K.
  EXPECT_EQ(img[6] | img[7] << 8, 0x00A0);
  EXPECT_EQ(img[16], 0);
  std::vector<std::pair<u16, size_t>> got;
  for (const auto& c : chunksOf(img)) got.emplace_back(c.ID, c.Payload.size());
  // The TS chunk comes after the IO chunk and before the audio chunk, in the order buildImage
  // writes them.
  const std::vector<std::pair<u16, size_t>> want{{snapshot::kChunkCPU, 43},      {snapshot::kChunkMem48, 65536},
                                                 {snapshot::kChunkScreen, 6914}, {snapshot::kChunkIO, 27},
                                                 {snapshot::kChunkTS2068, 8194}, {snapshot::kChunkAudio, 30}};
  EXPECT_EQ(got, want);
  const std::string sidecar = readOwnText(dir_ / "ts.json");
  EXPECT_NE(sidecar.find("\"model\": \"Timex Sinclair 2068\""), std::string::npos) << sidecar;
  EXPECT_NE(sidecar.find("\"ts2068\": "), std::string::npos) << "the TS chunk's checksum: " << sidecar;

  auto bytes = SnapshotBytes(*a);
  ASSERT_TRUE(bytes.has_value());
  for (const bool fromFile : {true, false}) {
    SCOPED_TRACE(fromFile ? "file" : "bytes");
    auto b = fresh("ts2068");
    // The fresh machine still reads its home ROM at address 0, so the 0x5A read there later must
    // come from the restored ports and extension ROM.
    ASSERT_EQ(b->memory.Read(0x0000), b->memory.rom[0][0]);
    (void)printed([&] { ASSERT_TRUE((fromFile ? LoadSnapshot(*b, path) : LoadSnapshotData(*b, *bytes)).has_value()); });
    a->cpu.INT = a->cpu.NMI = false;
    expectSameMachine(*a, *b);
    EXPECT_TRUE(b->memory.isTS2068());
    EXPECT_EQ(b->memory.ts2068ExtROM, a->memory.ts2068ExtROM);
    EXPECT_EQ(b->io.In(0x00F4), 0x01);
    EXPECT_EQ(b->io.In(0x00FF), 0x82);
    EXPECT_EQ(b->memory.Read(0x0000), 0x5A);
    EXPECT_EQ(b->videoRenderer->Name(), "mode-timex-001-hicolour");
    // The frame length is not set by the test; it must be the TS2068's own after the load.
    EXPECT_EQ(b->cyclesPerFrame, kFrameTS2068);
  }

  // Both savers have the same signature, so one loop runs them through pointers. The path has no
  // extension, and the checks after the loop show that neither file was created.
  for (const auto& [save, want] : {std::pair{&SaveSNA, "the .sna format has no TS2068: save it as .tvs"},
                                   std::pair{&SaveZ80, "the .z80 format has no TS2068: save it as .tvs"}}) {
    const std::string foreign = dir_ / "ts";
    auto r = save(*a, foreign);
    ASSERT_FALSE(r.has_value()) << want;
    EXPECT_EQ(r.error().Message(), want);
  }
  EXPECT_FALSE(fs::exists(dir_ / "ts.sna"));
  EXPECT_FALSE(fs::exists(dir_ / "ts.z80"));
}

// The packed chunks must not vary from save to save, so the parts of the gzip header that could
// carry a file name or a time are checked as well as the contents.
TEST_F(OwnSnapshot, APlus3WithADiskSavesItsChunksPacked) {
  auto m = distinctive("plus3");
  auto img = SnapshotBytes(*m);
  ASSERT_TRUE(img.has_value());
  std::vector<u16> ids;
  for (const auto& c : chunksOf(*img)) {
    ids.push_back(c.ID);
    if (c.ID != snapshot::kChunkMemPlus3 && c.ID != snapshot::kChunkDisk) continue;
    // Byte 3 of a gzip stream holds its flags, where 0x08 means a file name follows; bytes 4 to 7
    // hold the modification time.
    EXPECT_EQ(c.Payload[3] & 0x08, 0) << "no file name";
    EXPECT_EQ(c.Payload[4] | c.Payload[5] | c.Payload[6] | c.Payload[7], 0) << "time 0";
    auto data = snapshot::Gunzip(c.Payload, 1 << 20);
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(data->size(), c.ID == snapshot::kChunkMemPlus3 ? 196608u : 368640u);
  }
  using namespace snapshot;
  // The list ends with the disk chunk: the inserted disk is in flat form, so writeDSKChunk adds
  // nothing.
  EXPECT_EQ(ids, (std::vector<u16>{kChunkCPU, kChunkMemPlus3, kChunkScreen, kChunkIO, kChunkPaging, kChunkAudio,
                                   kChunkFDC, kChunkDisk}));
}

// Uses the real FDC765 and a real DSK file, not the fake controller, so a sector written through
// the ports has to survive the trip in the DSK form and in the flat form.
TEST_F(OwnSnapshot, APlus3sDriveComesBackWithItsWrittenDSKDiskAndItsRegisters) {
  const std::string file = dir_ / "game.dsk";
  ASSERT_TRUE(test::plus3Disk(3).SaveDSK(file).has_value());
  auto a = machine("plus3");
  InstallDrive(*a);
  (void)printed([&] { ASSERT_TRUE(LoadDisk(a->io, file).has_value()); });
  FDC765* f = fdcOf(a->io);
  ASSERT_NE(f, nullptr);
  // SAVE on the Spectrum: one sector written through the ports.
  std::vector<u8> written(512);
  // The pattern steps by 7 and wraps at 256: 1, 8, 15, up to 253 at index 36, then 4. A shifted or
  // partly written sector would not match it.
  for (size_t i = 0; i < written.size(); i++) written[i] = u8(i * 7 + 1);
  // A write command for the floppy controller: 0x45 is write data in MFM, then drive and head 0,
  // track 2, head 0, sector 5, size code 2 for 512 bytes, last sector 5, gap and data length. The
  // sector read back at the end uses the same track, head and sector.
  test::send(*f, {0x45, 0, 2, 0, 5, 2, 5, 0x2A, 0xFF});
  for (u8 b : written) f->WriteData(b);
  (void)test::readResult(*f, 7);
  // Without this the disk might still equal the file, and the comparison with the second machine
  // would pass without the snapshot restoring anything.
  ASSERT_TRUE(f->diskModified());
  const std::string snap = dir_ / "p3.tvs";
  (void)printed([&] { ASSERT_TRUE(SaveSnapshot(*a, snap).has_value()); });

  // The machine it comes back to holds the same file, unwritten.
  auto b = machine("plus3");
  InstallDrive(*b);
  (void)printed([&] { b->io.EnableFDC(); });
  FDC765* g = fdcOf(b->io);
  ASSERT_NE(g, nullptr);
  (void)printed([&] { ASSERT_TRUE(g->LoadDisk(file).has_value()); });
  (void)printed([&] { ASSERT_TRUE(LoadSnapshot(*b, snap).has_value()); });
  // The load fills the controller the machine already has and doesn't replace it, so g stays
  // valid.
  ASSERT_EQ(fdcOf(b->io), g);
  EXPECT_EQ(g->State(), f->State());
  // The name is kept because this machine had the same file in its drive before the load.
  EXPECT_EQ(g->State().diskFilename, file);
  EXPECT_TRUE(g->usesDSK());
  EXPECT_EQ(g->serializedDSK().value(), f->serializedDSK().value());
  EXPECT_TRUE(std::ranges::equal(g->diskImage(), f->diskImage()));
  auto sector = g->sectorBytes(2, 0, 5);
  ASSERT_TRUE(sector.has_value());
  EXPECT_EQ(std::vector<u8>(sector->begin(), sector->end()), written);
}

// Chunk payloads made by hand for the readers' edge cases.
std::vector<u8> cpuPayload(u64 cycles, bool intLine) {
  // The marker PC 0x1234 shows that a chunk was applied; intLine raises both interrupt lines at
  // once.
  CPUState s;
  s.PC = 0x1234;
  s.Cycles = cycles;
  s.INT = intLine;
  s.NMI = intLine;
  return encodeCPU(s);
}

TEST_F(OwnSnapshot, ReadersPutBackWhatTheirPayloadsSay) {
  using namespace snapshot;
  {  // the processor's place in the frame, and the interrupt lines lowered
    // A frame here is 69888 cycles. 1000000 cycles hold 14 whole frames, 978432 cycles, which
    // becomes the frame origin; the remaining 21568 are the place in the frame. The payload has
    // both lines raised, yet they end lowered.
    auto m = fresh("48k");
    (void)printed([&] {
      ASSERT_TRUE(LoadSnapshotData(*m, imageOf(0x20, 0, {{kChunkCPU, cpuPayload(1000000, true)}})).has_value());
    });
    EXPECT_EQ(m->cycleCount, 21568);
    EXPECT_EQ(m->frameOrigin, 978432u);
    EXPECT_FALSE(m->cpu.INT);
    EXPECT_FALSE(m->cpu.NMI);
    EXPECT_EQ(m->cpu.PC, 0x1234);
  }
  {  // M1 in a +3: the memory keeps its +3 flag, the machine loses its own
    auto m = fresh("plus3");
    // 163840 bytes are ten blocks of 16384, all 0x42, so the byte read in bank 7 shows the fill
    // reached the last RAM bank.
    auto banks = Gzip(std::vector<u8>(163840, 0x42));
    (void)printed([&] { ASSERT_TRUE(LoadSnapshotData(*m, imageOf(0x26, 4, {{kChunkMem128, *banks}})).has_value()); });
    EXPECT_TRUE(m->memory.isPlus3());
    EXPECT_FALSE(m->isPlus3);
    EXPECT_TRUE(m->is128K);
    EXPECT_EQ(m->memory.ram[7][100], 0x42);
  }
  {  // special mode 2 whatever RAMBankTop says
    // Port value 0x05 is binary 101: bit 0 asks for special paging and the next two bits give mode
    // 2. That mode puts bank 3 at the top, although the payload names bank 1 there.
    auto m = fresh("plus3");
    (void)printed([&] {
      ASSERT_TRUE(
          LoadSnapshotData(*m, imageOf(0x26, 4, {{kChunkPaging, encodePaging({0, 1, 5, false, 0x01, 0x05, 2})}}))
              .has_value());
    });
    EXPECT_EQ(m->memory.ramBankLow(), 5);
    EXPECT_EQ(m->memory.ramBankHigh(), 6);
    EXPECT_EQ(m->memory.ramBankTop(), 3);
    EXPECT_FALSE(m->memory.specialPaging()) << "the special-paging switch keeps its value";
  }
  {  // volumes clamped into 0 to 1
    // Needs the stream backend, because the volumes are read back from the audio engine. 1.5 comes
    // down to 1, -0.2 goes up to 0, and 0.25, inside the range, passes unchanged.
    auto m = machine("48k", kAudioBackendStream);
    AudioState s;
    s.MasterVolume = 1.5f;
    s.BeeperVolume = -0.2f;
    s.AYVolume = 0.25f;
    (void)printed([&] {
      ASSERT_TRUE(LoadSnapshotData(*m, imageOf(0x20, 0, {{kChunkAudio, encodeAudio(s)}})).has_value());
    });
    const AudioVolumes v = m->audio->Engine()->Volumes();
    EXPECT_EQ(v.masterVolume, 1.0f);
    EXPECT_EQ(v.beeperVolume, 0.0f);
    EXPECT_EQ(v.ayVolume, 0.25f);
  }
  {  // a name length of 1,024 gives an empty name, and its bytes are not read
    auto m = fresh("plus3");
    std::vector<u8> fd = encodeFDC({true, {true, false, "", 3, 0, 1, 0x80, 0, 0, 0, 0x38}});
    // The name length sits in bytes 11 and 12, low byte first: 0x00, 0x04 is 0x0400. The payload
    // is far shorter than that, so reading the name would run past its end; the track before it
    // must still arrive.
    fd[11] = 0x00;
    fd[12] = 0x04;  // 1,024
    (void)printed([&] { ASSERT_TRUE(LoadSnapshotData(*m, imageOf(0x2E, 4, {{kChunkFDC, fd}})).has_value()); });
    ASSERT_NE(fakeFloppyOf(*m), nullptr);
    EXPECT_EQ(fakeFloppyOf(*m)->state.diskFilename, "");
    EXPECT_EQ(fakeFloppyOf(*m)->state.currentTrack, 3);
    EXPECT_TRUE(m->io.hasFDC);
  }
}

TEST_F(OwnSnapshot, AnUnknownChunkIsSkippedAndTheChunksAfterItApplied) {
  using namespace snapshot;
  auto m = fresh("48k");
  // All zero except the border in byte 0. As this chunk follows the unknown one, border 6 shows
  // that the reader stepped over exactly the two unknown bytes.
  std::vector<u8> io(27, 0);
  io[0] = 6;
  const std::string out = printed([&] {
    ASSERT_TRUE(
        LoadSnapshotData(*m, imageOf(0x20, 0, {{kChunkCPU, cpuPayload(5, false)}, {0x5858, {1, 2}}, {kChunkIO, io}}))
            .has_value());
  });
  EXPECT_NE(out.find("Skipping unknown chunk: 0x5858\n"), std::string::npos) << out;
  EXPECT_EQ(m->io.borderColor, 6);
}

// A mismatch must be found from the header alone. The program counter and a RAM byte are compared
// around the refused loads to show that nothing of the image reached the machine.
TEST_F(OwnSnapshot, ClassesAreTestedBeforeAnyChunk) {
  auto src = distinctive("128k");
  auto img = SnapshotBytes(*src);
  ASSERT_TRUE(img.has_value());

  auto small = fresh("48k");
  const u16 pc = small->cpu.PC;
  auto r = LoadSnapshotData(*small, *img);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "the snapshot is of a 128K and this machine is a 48K");
  EXPECT_EQ(small->cpu.PC, pc);
  EXPECT_EQ(small->memory.ram[3][0], 0);

  // A TS2068 is a class of its own: it takes no 48K or 128K image, and
  // neither machine takes its image.
  auto ts = fresh("ts2068");
  const u16 tsPC = ts->cpu.PC;
  auto img48 = SnapshotBytes(*fresh("48k"));
  ASSERT_TRUE(img48.has_value());
  // Both images are tried on the same TS2068, so its program counter is checked once after the
  // loop to cover the two refusals.
  for (const auto& [image, want] : {std::pair{&*img, "the snapshot is of a 128K and this machine is a TS2068"},
                                    std::pair{&*img48, "the snapshot is of a 48K and this machine is a TS2068"}}) {
    auto refused = LoadSnapshotData(*ts, *image);
    ASSERT_FALSE(refused.has_value()) << want;
    EXPECT_EQ(refused.error().Message(), want);
  }
  EXPECT_EQ(ts->cpu.PC, tsPC);
  auto tsImage = SnapshotBytes(*ts);
  ASSERT_TRUE(tsImage.has_value());
  auto r48 = LoadSnapshotData(*small, *tsImage);
  ASSERT_FALSE(r48.has_value());
  EXPECT_EQ(r48.error().Message(), "the snapshot is of a TS2068 and this machine is a 48K");
}

// The image has a header and an end chunk and nothing between. What changes in the machine is
// therefore done by the load itself and not by a chunk.
TEST_F(OwnSnapshot, AnEmptyChainChangesOnlyTheRunningPauseAndInterruptLines) {
  auto m = distinctive("128k");
  auto before = SnapshotBytes(*m);
  // Both flags start out false, so finding them true afterwards shows the load set them.
  m->running = false;
  m->paused = false;
  (void)printed([&] { ASSERT_TRUE(LoadSnapshotData(*m, imageOf(0x22, 1, {})).has_value()); });
  EXPECT_TRUE(m->running);
  EXPECT_TRUE(m->paused);
  EXPECT_FALSE(m->cpu.INT);
  EXPECT_FALSE(m->cpu.NMI);
  m->cpu.INT = m->cpu.NMI = true;  // as makeDistinctive left them
  // Comparing whole images works because both are built with time 0. The interrupt lines are
  // raised again first, as the CPU chunk stores them.
  EXPECT_EQ(SnapshotBytes(*m).value(), *before);
}

// Every way a load can fail leaves the machine as it was.
TEST_F(OwnSnapshot, AFailedLoadChangesNothing) {
  using namespace snapshot;
  // The CPU chunk is good and comes first, and the memory chunk is 25536 bytes short of 65536. A
  // loader that applied chunks while reading would already have changed the registers when it met
  // the short one.
  auto cut48 = imageOf(0x20, 0, {{kChunkCPU, cpuPayload(99, false)}, {kChunkMem48, std::vector<u8>(40000, 0xAA)}});
  auto plus3 = distinctive("plus3", 9);
  auto good = SnapshotBytes(*plus3).value();
  // The DS payload's deflate data damaged: the first chunk's bytes kept.
  std::vector<u8> damaged = good;
  for (const auto& c : chunksOf(good))
    if (c.ID == kChunkDisk) {
      // The payload points into good, so subtracting the start of good gives its offset, which is
      // valid in the copy too. The loop starts at byte 10, past the fixed gzip header, so the
      // stream still opens and fails in its compressed data.
      const size_t at = size_t(c.Payload.data() - good.data());
      for (size_t i = 10; i < 40; i++) damaged[at + i] ^= 0x5A;
    }
  // The stream itself is whole, but it unpacks to 1000 bytes where a flat disk needs 368640.
  auto shortDisk = imageOf(0x3E, 4, {{kChunkCPU, cpuPayload(7, false)}, {kChunkDisk, *Gzip(std::vector<u8>(1000, 1))}});
  struct Case {
    std::string name, model;
    std::vector<u8> image;
    std::string want;  // the whole text, or its start when it ends in "…"
  };
  // The truncated image loses 100 bytes. The end chunk takes up only 6 of them, so the cut falls
  // inside the payload of the disk chunk and the error comes from walking the chunks.
  const Case cases[] = {
      {"short 48K memory", "48k", cut48, "loading 48K memory: unexpected EOF"},
      {"damaged disk stream", "plus3", damaged, "loading disk image: gzip: …"},
      {"short disk stream", "plus3", shortDisk, "loading disk image: unexpected EOF"},
      {"truncated image", "plus3", std::vector<u8>(good.begin(), good.end() - 100),
       "reading chunk data: unexpected EOF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Two machines made alike: one takes the failing load and the other shows what it must still
    // look like. The +3 image was made with seed 9, so any part of it that got through would show.
    auto m = distinctive(c.model, 3);
    auto reference = distinctive(c.model, 3);
    Result<void> r;
    (void)printed([&] { r = LoadSnapshotData(*m, c.image); });
    ASSERT_FALSE(r.has_value());
    // The ellipsis is three bytes in UTF-8, so three are cut off to get the fixed start of the
    // message. What follows it comes from the unpacker and isn't pinned.
    if (c.want.ends_with("…"))
      EXPECT_TRUE(r.error().Message().starts_with(c.want.substr(0, c.want.size() - 3))) << r.error().Message();
    else
      EXPECT_EQ(r.error().Message(), c.want);
    // The pause is the one change a failed load does make: it is set before the image is looked
    // at.
    EXPECT_TRUE(m->paused);
    EXPECT_TRUE(m->cpu.INT) << "the lines are lowered only when the records are applied";
    expectSameMachine(*reference, *m);
  }
}

TEST_F(OwnSnapshot, SavesNameTheirFilesAndKeepTheMachineRunning) {
  struct Case {
    std::string given, file, sidecar;
  };
  // The ending is compared with its case, so "game.TVS" doesn't count as having it and gets a
  // second one. The sidecar swaps just that last ".tvs" for ".json".
  const Case cases[] = {{"game", "game.tvs", "game.json"}, {"game.TVS", "game.TVS.tvs", "game.TVS.json"}};
  for (const auto& c : cases) {
    auto m = distinctive("48k");
    m->paused = false;
    (void)printed([&] { ASSERT_TRUE(SaveSnapshot(*m, dir_ / c.given).has_value()); });
    EXPECT_TRUE(fs::exists(dir_ / c.file)) << c.file;
    EXPECT_TRUE(fs::exists(dir_ / c.sidecar)) << c.sidecar;
    EXPECT_FALSE(m->paused);
    auto meta = snapshot::ParseMetadata(readOwnText(dir_ / c.sidecar));
    ASSERT_TRUE(meta.has_value());
    // The machine was running, but the sidecar is filled in while the save holds it paused. A file
    // saved here therefore comes back paused, as the load below shows.
    EXPECT_EQ(meta->debug.paused, true);
  }
  auto m = fresh("48k");
  m->paused = false;
  const std::string out = printed([&] { ASSERT_TRUE(LoadSnapshot(*m, dir_ / "game.tvs").has_value()); });
  EXPECT_TRUE(m->paused);
  EXPECT_NE(out.find("Restored pause state: true\n"), std::string::npos);
}

// Takes one snapshot through a good, an altered and an unreadable sidecar. Each load must succeed;
// only the printed lines differ.
TEST_F(OwnSnapshot, SidecarsOnlyWarn) {
  auto m = distinctive("48k");
  const std::string path = dir_ / "s.tvs";
  (void)printed([&] { ASSERT_TRUE(SaveSnapshot(*m, path).has_value()); });
  const std::string json = readOwnText(dir_ / "s.json");

  auto b = fresh("48k");
  std::string out = printed([&] { ASSERT_TRUE(LoadSnapshot(*b, path).has_value()); });
  EXPECT_EQ(out.find("Warning"), std::string::npos) << out;

  auto meta = snapshot::ParseMetadata(json).value();
  const std::string good = meta.checksums.at("cpu");
  std::string altered = json;
  // Swaps the CPU chunk's sum in the text and leaves the snapshot alone, so the warning must show
  // the sidecar's value as expected and the computed one as got.
  altered.replace(altered.find(good), good.size(), "0BADF00D");
  (void)dir_.Write("s.json", altered);
  out = printed([&] { ASSERT_TRUE(LoadSnapshot(*b, path).has_value()); });
  EXPECT_NE(out.find("Warning: Checksum mismatch for cpu chunk (expected 0BADF00D, got " + good + ")\n"),
            std::string::npos)
      << out;

  (void)dir_.Write("s.json", "not json");
  // Cleared so that the check below means something: with no usable sidecar the load must set the
  // pause itself.
  b->paused = false;
  out = printed([&] { ASSERT_TRUE(LoadSnapshot(*b, path).has_value()); });
  EXPECT_NE(out.find("Warning: Could not parse metadata file: "), std::string::npos) << out;
  EXPECT_EQ(out.find("Found metadata"), std::string::npos);
  EXPECT_TRUE(b->paused);

  auto img = SnapshotBytes(*m).value();
  EXPECT_EQ(std::vector<u8>(img.begin() + 8, img.begin() + 16), std::vector<u8>(8, 0));
  // An image in memory has no sidecar to look for, so no line about metadata may appear, although
  // s.json still lies in the folder.
  out = printed([&] { ASSERT_TRUE(LoadSnapshotData(*b, img).has_value()); });
  EXPECT_EQ(out.find("metadata"), std::string::npos) << out;
  EXPECT_EQ(out.find("Snapshot info"), std::string::npos) << out;
  EXPECT_TRUE(b->paused);
}

// A fixed clock and zone for whole-text comparisons.
class ZoneGuard {
 public:
  explicit ZoneGuard(const char* tz) {
    // Copied into a string before setenv runs, because setenv may invalidate the pointer getenv
    // returned.
    if (const char* old = std::getenv("TZ")) saved_ = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  // A variable that was not set before is removed again, as an empty one would not be the same.
  // tzset makes the C library read the change.
  ~ZoneGuard() {
    if (saved_)
      ::setenv("TZ", saved_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

 private:
  std::optional<std::string> saved_;
};

// Compares the whole JSON text and the complete output, so a renamed, moved or added field fails
// here even if a load would still accept it.
TEST_F(OwnSnapshot, TheSidecarAndTheProgressLinesReadWhole) {
  ZoneGuard zone("XST-2");  // two hours east of UTC
  auto m = machine("48k");
  m->cpu.PC = 0x8000;
  // 112 is where 70000 cycles stand in a frame of 69888, so the cycle count agrees with the
  // position set in the next line.
  m->cpu.Cycles = 70000;
  m->cycleCount = 112;
  m->frameCount = 3;
  for (auto& k : m->io.keyboard) k = 0x1F;
  SaveEnv env;
  // The 250000000 nanoseconds must appear as .25 in the sidecar's time and drop out of the times
  // printed by the load.
  env.now = [] { return std::timespec{1710505501, 250000000}; };  // 2024-03-15 12:25:01.25 UTC
  const std::string path = dir_ / "w.tvs";
  std::string out = printed([&] { ASSERT_TRUE(SaveSnapshot(*m, path, env).has_value()); });
  EXPECT_EQ(out, "Saved metadata to " + (dir_ / "w.json") + "\nSnapshot saved: " + path +
                     " (PC=8000, Halted=false, Cycles=70000)\n");

  const auto img = readBytes(path);
  // Sums are worked out again from the file's own chunks, so the text below checks that the
  // sidecar describes what was really written.
  std::map<u16, std::string> sums;
  for (const auto& c : chunksOf(img)) sums[c.ID] = snapshot::calculateChecksum(c.Payload);
  // The raw string is broken off at each checksum to insert the computed value. There is no fdc
  // section, because a 48K has no controller to save.
  const std::string want = R"({
  "version": 3,
  "timestamp": "2024-03-15T14:25:01.25+02:00",
  "model": "Spectrum 48K",
  "emulator": "Tarvo",
  "emulator_version": "1.0",
  "cpu": {
    "pc": "8000",
    "sp": "FFFF",
    "af": "FFFF",
    "bc": "0000",
    "de": "0000",
    "hl": "0000",
    "ix": "0000",
    "iy": "0000",
    "i": "00",
    "r": "00",
    "iff1": false,
    "iff2": false,
    "im": 0,
    "halted": false,
    "cycles": 70000
  },
  "memory": {
    "model": "Spectrum 48K",
    "rom_bank": 0,
    "ram_bank_top": 0,
    "screen_bank": 5,
    "paging_locked": false,
    "port_7ffd": "00",
    "port_1ffd": "00"
  },
  "io": {
    "border_color": 0,
    "speaker": false,
    "keyboard": "1F 1F 1F 1F 1F 1F 1F 1F"
  },
  "audio": {
    "enabled": false,
    "master_volume": 0,
    "beeper_volume": 0,
    "ay_volume": 0,
    "speaker": false,
    "ay_registers": [
      "00",
      "00",
      "00",
      "00",
      "00",
      "00",
      "00",
      "00",
      "00",
      "00",
      "00",
      "00",
      "00",
      "00",
      "00",
      "00"
    ]
  },
  "checksums": {
    "audio": ")" + sums[snapshot::kChunkAudio] +
                           R"(",
    "cpu": ")" + sums[snapshot::kChunkCPU] +
                           R"(",
    "io": ")" + sums[snapshot::kChunkIO] +
                           R"(",
    "memory": ")" + sums[snapshot::kChunkMem48] +
                           R"(",
    "screen": ")" + sums[snapshot::kChunkScreen] +
                           R"("
  },
  "chunk_sizes": {
    "audio": 30,
    "cpu": 43,
    "io": 27,
    "memory": 65536,
    "screen": 6914
  },
  "debug": {
    "cycleCount": 112,
    "frameCount": 3,
    "paused": true,
    "running": true
  }
})";
  EXPECT_EQ(readOwnText(dir_ / "w.json"), want);

  auto b = fresh("48k");
  out = printed([&] { ASSERT_TRUE(LoadSnapshot(*b, path).has_value()); });
  // The times shown are the sidecar's local time, without its fraction and zone. The PC before is
  // the fresh machine's 0, and the one after is the saved 0x8000.
  EXPECT_EQ(out, "Loading snapshot from " + path +
                     "\nFound metadata: Model=Spectrum 48K, Time=2024-03-15 14:25:01, PC=8000, Halted=false\n"
                     "Loading snapshot: PC before = 0x0000, running = true\n"
                     "Restored pause state: true\n"
                     "Snapshot loaded: PC after = 0x8000, Halted = false, IFF1 = false, Cycles = 70000\n"
                     "Snapshot info: Created 2024-03-15 14:25:01, Model Spectrum 48K, Emulator Tarvo 1.0\n");
}

TEST_F(OwnSnapshot, AFailedWriteKeepsTheOldFileAndLeavesNoTemporaryFile) {
  auto m = distinctive("48k");
  const std::string path = dir_ / "q.tvs";
  (void)dir_.Write("q.tvs", "the old save");
  SaveEnv env;
  // Fails the first write as a full disk would. errno must be set here, since writeReplacing
  // builds its message from it.
  env.write = [](int, const void*, size_t) -> ssize_t {
    errno = ENOSPC;
    return -1;
  };
  std::string out;
  auto r = SaveSnapshot(*m, path, env);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "writing to file: write " + path + ": no space left on device");
  EXPECT_EQ(readOwnText(path), "the old save");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_.Path())) names.push_back(e.path().filename().string());
  // The old file being alone in the folder shows two things: the temporary file was removed, and
  // no sidecar was written after the image failed.
  EXPECT_EQ(names, std::vector<std::string>{"q.tvs"});
}

// The snapshot named "settings" would put its sidecar at settings.json, which holds valid JSON of
// another kind. The snapshot must be saved all the same and only the sidecar given up.
TEST_F(OwnSnapshot, ASidecarPathHoldingAnotherProgramsJSONIsLeftAlone) {
  auto m = distinctive("48k");
  const std::string settings = R"({"theme": "dark"})";
  (void)dir_.Write("settings.json", settings);
  std::string out = printed([&] { ASSERT_TRUE(SaveSnapshot(*m, dir_ / "settings").has_value()); });
  EXPECT_EQ(readOwnText(dir_ / "settings.json"), settings);
  EXPECT_TRUE(fs::exists(dir_ / "settings.tvs"));
  EXPECT_NE(out.find("Warning: Could not save metadata file: " + (dir_ / "settings.json") +
                     " is not a snapshot sidecar of this program, so it is left as it was\n"),
            std::string::npos)
      << out;
  // A sidecar of ours is replaced.
  (void)printed([&] { ASSERT_TRUE(SaveSnapshot(*m, dir_ / "other").has_value()); });
  // Changes the machine between two saves of the same name, so finding 4321 proves the second save
  // replaced the first one's sidecar.
  m->cpu.PC = 0x4321;
  out = printed([&] { ASSERT_TRUE(SaveSnapshot(*m, dir_ / "other").has_value()); });
  EXPECT_EQ(snapshot::ParseMetadata(readOwnText(dir_ / "other.json"))->cpu.pc, "4321");
}

// Guards the disk file: a machine that didn't have it in its drive gets the contents but not the
// name, so that later writes can't land in that file.
TEST_F(OwnSnapshot, ADiskFromAnotherFileComesBackWithoutItsFile) {
  const std::string diskFile = dir_.Write("game.dsk", "the disk file");
  auto src = distinctive("plus3");
  fakeFloppyOf(*src)->state.diskFilename = diskFile;
  auto img = SnapshotBytes(*src).value();

  auto other = fresh("plus3");
  std::string out = printed([&] { ASSERT_TRUE(LoadSnapshotData(*other, img).has_value()); });
  ASSERT_NE(fakeFloppyOf(*other), nullptr);
  EXPECT_EQ(fakeFloppyOf(*other)->state.diskFilename, "");
  EXPECT_TRUE(fakeFloppyOf(*other)->state.diskPresent);
  // Marked as modified, because the drive now holds a disk that no file backs.
  EXPECT_TRUE(fakeFloppyOf(*other)->state.diskModified);
  EXPECT_EQ(fakeFloppyOf(*other)->image, fakeFloppyOf(*src)->image);
  EXPECT_NE(out.find("The disk of the snapshot came from " + diskFile + "; it is in the drive without a file\n"),
            std::string::npos)
      << out;
  // Destroys the machine before the file is read, so a write made while the controller is torn
  // down would be noticed too.
  other.reset();
  EXPECT_EQ(readOwnText(diskFile), "the disk file");

  // The machine that has that file in its drive keeps the name.
  auto same = fresh("plus3");
  (void)printed([&] { insertDisk(*same, diskFile); });
  // Puts the controller in its DSK form beforehand, so the check at the end can see the disk chunk
  // switch it to the flat one.
  fakeFloppyOf(*same)->dsk = true;
  out = printed([&] { ASSERT_TRUE(LoadSnapshotData(*same, img).has_value()); });
  EXPECT_EQ(fakeFloppyOf(*same)->state.diskFilename, diskFile);
  EXPECT_FALSE(fakeFloppyOf(*same)->dsk) << "a DS chunk puts the controller on its flat image";
}

// A disk in DSK form is saved twice, flat in the disk chunk and as its DSK bytes in a chunk after
// it. The load must end in the DSK form if that second chunk is there, in the flat form if it
// isn't, and must refuse a bad one.
TEST_F(OwnSnapshot, ADSKDiskTravelsInItsOwnChunk) {
  using namespace snapshot;
  auto src = distinctive("plus3");
  FakeFloppy* f = fakeFloppyOf(*src);
  f->dsk = true;
  f->dskBytes.assign(100000, 0xE5);
  // The fake contents begin with "EXTENDED", as an extended DSK image does; the refused case
  // further down has no such start.
  std::copy_n("EXTENDED", 8, f->dskBytes.begin());
  const std::string path = dir_ / "dsk.tvs";
  (void)printed([&] { ASSERT_TRUE(SaveSnapshot(*src, path).has_value()); });
  const auto img = readBytes(path);
  EXPECT_EQ(img[6] | img[7] << 8, 0x003E);
  std::vector<u16> ids;
  for (const auto& c : chunksOf(img)) {
    ids.push_back(c.ID);
    if (c.ID == kChunkDisk) {
      EXPECT_EQ(Gunzip(c.Payload, 1 << 20)->size(), 368640u);
    }
    if (c.ID == kChunkDSK) {
      // The chunk header takes the 6 bytes before the payload, so index -6 is the low byte of the
      // ID and -5 the high one: 0x444B.
      EXPECT_EQ(c.Payload.data()[-6], 0x4B);
      EXPECT_EQ(c.Payload.data()[-5], 0x44);
      EXPECT_TRUE(Gunzip(c.Payload, 1 << 20).value() == f->dskBytes);
    }
  }
  EXPECT_EQ(ids, (std::vector<u16>{kChunkCPU, kChunkMemPlus3, kChunkScreen, kChunkIO, kChunkPaging, kChunkAudio,
                                   kChunkFDC, kChunkDisk, kChunkDSK}));
  auto meta = ParseMetadata(readOwnText(dir_ / "dsk.json")).value();
  EXPECT_TRUE(meta.checksums.contains("dsk"));
  EXPECT_EQ(meta.chunk_sizes.count("dsk"), 1u);
  EXPECT_TRUE(meta.checksums.contains("disk"));

  auto b = fresh("plus3");
  (void)printed([&] { ASSERT_TRUE(LoadSnapshot(*b, path).has_value()); });
  // Lowered after the save, to match what the load does to the other machine.
  src->cpu.INT = src->cpu.NMI = false;
  expectSameMachine(*src, *b);
  EXPECT_TRUE(fakeFloppyOf(*b)->dsk);

  // Without its DK chunk the image restores the flat form.
  std::vector<Chunk> kept;
  for (const auto& c : chunksOf(img))
    if (c.ID != kChunkDSK) kept.push_back({c.ID, {c.Payload.begin(), c.Payload.end()}});
  auto flat = fresh("plus3");
  (void)printed([&] { insertDisk(*flat, ""); });
  // Starts in the DSK form, so ending in the flat form must be the work of the disk chunk alone.
  fakeFloppyOf(*flat)->dsk = true;
  (void)printed([&] { ASSERT_TRUE(LoadSnapshotData(*flat, imageOf(0x3E, 4, kept)).has_value()); });
  EXPECT_FALSE(fakeFloppyOf(*flat)->dsk);
  EXPECT_TRUE(fakeFloppyOf(*flat)->image == f->image);

  // A DSK that is too long or that the parser refuses fails the load and
  // changes nothing.
  std::vector<u8> huge(kMaxDSKBytes + 1, 0);
  // Given a proper start, so that the length is the reason it is refused and not its contents. It
  // is one byte over the limit named in the message.
  std::copy_n("EXTENDED", 8, huge.begin());
  const std::pair<std::vector<u8>, std::string> bad[] = {
      {*Gzip(huge), "loading DSK disk: gzip: the data is longer than 13317376 bytes"},
      {*Gzip(std::vector<u8>(1000, 1)), "loading DSK disk: not a DSK image"},
  };
  for (const auto& [payload, want] : bad) {
    std::vector<Chunk> chunks = kept;
    // The bad chunk goes last, after a full set of good ones. The machine can stay unchanged only
    // if all chunks are read before the first is applied.
    chunks.push_back({kChunkDSK, payload});
    auto m = distinctive("plus3", 4);
    auto reference = distinctive("plus3", 4);
    Result<void> r;
    (void)printed([&] { r = LoadSnapshotData(*m, imageOf(0x3E, 4, chunks)); });
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), want);
    expectSameMachine(*reference, *m);
  }
}

}  // namespace
}  // namespace tarvo
