/*
 * Checks that a machine survives the trip through snapshot files and that the dispatch picks
 * formats, refuses other classes and words its failures as expected. The fixture makes neutral
 * states with a marker in each bank; tests encode them, or put .szx and .tvs bytes together by
 * hand, write them to a temporary folder and load them into a machine from ModelMachine. What is
 * then compared is the machine's registers, paging and screen shadow, or the bytes of a file it
 * saved. Tests of the codec bridge call LoadSNA and its siblings directly, which skips the class
 * test; the others go through LoadSnapshotFormat and SaveSnapshotFormat.
 */
#include "app/snapshot/foreign.hpp"

#include <array>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/card/card_search.hpp"
#include "app/machine/machine.hpp"
#include "app/machine/machine_test_util.hpp"
#include "app/snapshot/dispatch.hpp"
#include "app/snapshot/next.hpp"
#include "app/snapshot/own.hpp"
#include "app/snapshot/snapshot_test_util.hpp"
#include "app/tape/tape.hpp"
#include "base/file.hpp"
#include "base/temp_dir_testing.hpp"
#include "pkg/snapshot/format.hpp"
#include "pkg/snapshot/machine_state.hpp"
#include "pkg/tap/tap.hpp"

namespace tarvo {
namespace {

using snapshot::MachineState;

bool fileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// GoogleTest makes a new Foreign object for each test, so roms and dir are not shared between
// tests.
class Foreign : public ::testing::Test {
 protected:
  RomFolder roms;
  test::TempDir dir{"foreign"};

  // A state for a model with a marker in every bank and a distinct screen in
  // banks 5 and 7.
  static MachineState state(snapshot::Model model, u8 port7ffd = 0x10) {
    MachineState st;
    st.Model = model;
    // SP at 0x9000 leaves RAM below it for the PC that the 48K .sna form pushes, which lands at
    // 0x8FFE and 0x8FFF in bank 2.
    st.CPU = {.AF = 0x1234,
              .BC = 0x2345,
              .DE = 0x3456,
              .HL = 0x4567,
              .AF_ = 0x5678,
              .BC_ = 0x6789,
              .DE_ = 0x789A,
              .HL_ = 0x89AB,
              .IX = 0x9ABC,
              .IY = 0xABCD,
              .SP = 0x9000,
              .PC = 0x8123,
              .I = 0x3F,
              .R = 0x12,
              .IFF1 = false,
              .IFF2 = false,
              .IM = 1};
    st.IO.Border = 3;
    // A 48K has no 0x7FFD latch, so its state keeps the default. The usual 0x10 selects bank 0 at
    // 0xC000, the screen in bank 5 and ROM 1, with the lock clear.
    if (model.Is128KFamily()) st.Paging.Port7FFD = port7ffd;
    // Bank 7 is filled with 0xA7, for example, so one byte read through the paging tells which
    // bank is there.
    for (size_t b = 0; b < 8; ++b) st.Memory.RAM[b].fill(static_cast<u8>(0xA0 + b));
    return st;
  }

  std::string write(const std::string& name, std::span<const u8> bytes) const { return dir.Write(name, bytes); }
};

TEST_F(Foreign, ALoadLeavesAHaltedMachineRunningWithWZAndCyclesKept) {
  const auto st48 = state(snapshot::Model48K);
  struct Case {
    std::string file;
    std::vector<u8> bytes;
    Result<void> (*load)(Tarvo&, const std::string&);
  };
  auto sna = snapshot::EncodeSNA(st48);
  ASSERT_TRUE(sna.has_value());
  // A minimal .szx made by hand, since the bridge only reads this format and has no encoder to
  // call: an eight-byte header with the machine id in byte 6, then the blocks.
  std::vector<u8> szxFile{'Z', 'X', 'S', 'T', 1, 4, 1, 0};
  auto block = [&](const char* id, std::vector<u8> data) {
    szxFile.insert(szxFile.end(), id, id + 4);
    // The block length is a 32-bit little-endian number of which only the low byte is filled, so
    // data must stay under 256 bytes; the 37 and 8 used here do.
    szxFile.insert(szxFile.end(), {static_cast<u8>(data.size()), 0, 0, 0});
    szxFile.insert(szxFile.end(), data.begin(), data.end());
  };
  std::vector<u8> regs(37, 0);
  regs[22] = 0x23;
  regs[23] = 0x81;  // PC 0x8123
  block("Z80R", regs);
  block("SPCR", std::vector<u8>(8, 0));
  const Case cases[] = {
      {"h.sna", *sna, LoadSNA}, {"h.z80", snapshot::EncodeZ80v3(st48), LoadZ80}, {"h.szx", szxFile, LoadSZX}};
  for (const auto& c : cases) {
    auto m = ModelMachine(roms, "48k");
    // These values are set before the load because a new machine may not show the difference:
    // Halted has to be cleared by the load, while WZ and Cycles have to come through it unchanged.
    // Interrupts are off in each of the three files, the case in which a leftover halt would never
    // end.
    m->cpu.Halted = true;
    m->cpu.WZ = 0x4242;
    m->cpu.Cycles = 777;
    ASSERT_TRUE(c.load(*m, write(c.file, c.bytes)).has_value()) << c.file;
    EXPECT_FALSE(m->cpu.Halted) << c.file;
    EXPECT_EQ(m->cpu.WZ, 0x4242) << c.file;
    EXPECT_EQ(m->cpu.Cycles, 777u) << c.file;
    EXPECT_EQ(m->cpu.PC, 0x8123) << c.file;
  }
}

TEST_F(Foreign, MachineRoundTripsThroughEachFormat) {
  for (const char* model : {"48k", "128k", "plus3"}) {
    for (bool z80 : {false, true}) {
      auto a = ModelMachine(roms, model);
      test::makeDistinctive(*a, 9);
      // The path has no extension, so the savers append ".z80" or ".sna", and the loads below must
      // name the full file.
      const std::string path = dir.Path() + "/rt";
      ASSERT_TRUE((z80 ? SaveZ80(*a, path) : SaveSNA(*a, path)).has_value()) << model;
      auto b = ModelMachine(roms, model);
      auto ok = z80 ? LoadZ80(*b, path + ".z80") : LoadSNA(*b, path + ".sna");
      ASSERT_TRUE(ok.has_value()) << ok.error().Message();
      // EncodeSNA stores PC on the stack rather than in a field, which changes two bytes of RAM in
      // the file. The same bytes are put into the source machine, so the bank comparison still
      // covers the rest of bank 2.
      if (!z80 && std::string_view(model) == "48k") {
        // The 48K form pushes PC below SP (0xBEEF, in bank 2).
        a->memory.ram[2][0xBEED - 0x8000] = static_cast<u8>(a->cpu.PC);
        // Bank 2 starts at 0x8000, so this is offset 0x3EEE. The low byte of PC went to 0x3EED,
        // two below SP, as a Z80 push leaves it.
        a->memory.ram[2][0xBEEE - 0x8000] = static_cast<u8>(a->cpu.PC >> 8);
      }
      // The shown bank's screen lives in the shadow, compared below.
      const size_t shown = a->memory.screenBank();
      for (size_t i = 0; i < 8; ++i) {
        // toMachineState copies the shadow over the start of the shown bank, so the source's own
        // bytes there may be older than those in the file.
        const size_t from = i == shown ? size_t{kScreenSize} : 0;
        EXPECT_TRUE(
            std::equal(a->memory.ram[i].begin() + from, a->memory.ram[i].end(), b->memory.ram[i].begin() + from))
            << model << " bank " << i;
      }
      EXPECT_EQ(a->screen.bitmap, b->screen.bitmap) << model;
      EXPECT_EQ(a->cpu.PC, b->cpu.PC) << model;
      EXPECT_EQ(a->cpu.SP, b->cpu.SP) << model;
      EXPECT_EQ(a->cpu.IX(), b->cpu.IX()) << model;
      EXPECT_EQ(a->memory.port7FFD(), b->memory.port7FFD()) << model;
      // Equal port values alone would not prove that the paging was applied; the bank at 0xC000
      // and the screen bank show that resyncAfterLoad acted on them.
      EXPECT_EQ(a->memory.ramBankTop(), b->memory.ramBankTop()) << model;
      EXPECT_EQ(a->memory.screenBank(), b->memory.screenBank()) << model;
      EXPECT_EQ(a->io.borderColor, b->io.borderColor) << model;
    }
  }
}

// The AY's selected register and its registers come in with a .z80 or .szx
// file and go out again when the machine is saved as .z80, on each model
// with an AY; a register selected afterwards through port 0xFFFD is saved
// as well.
TEST_F(Foreign, TheAYsSelectedRegisterSurvivesALoadAndASave) {
  // The numbers by which the two formats name the same machine: z80Mode goes into byte 34 of the
  // .z80 file and szxID into byte 6 of the .szx header.
  struct Model {
    const char* name;
    u8 z80Mode, szxID;
  };
  const Model models[] = {{"128k", 4, 2}, {"plus2", 12, 3}, {"plus2a", 13, 4}, {"plus3", 7, 5}};
  std::array<u8, 16> ay{};
  // The registers get 0x30 to 0x3F, all different, so a copy that is shifted by one place fails
  // the comparison.
  for (size_t r = 0; r < ay.size(); ++r) ay[r] = static_cast<u8>(0x30 + r);
  for (const Model& model : models) {
    // One encoded 128K file serves all four models, since only its mode byte is changed. Byte 38
    // holds the selected AY register and the 16 bytes from 39 on hold the registers.
    std::vector<u8> z80 = snapshot::EncodeZ80v3(state(snapshot::Model128K));
    z80[34] = model.z80Mode;
    z80[38] = 0x0E;
    std::copy(ay.begin(), ay.end(), z80.begin() + 39);
    std::vector<u8> szx{'Z', 'X', 'S', 'T', 1, 4, model.szxID, 0};
    auto block = [&](const char* id, std::vector<u8> data) {
      szx.insert(szx.end(), id, id + 4);
      szx.insert(szx.end(), {static_cast<u8>(data.size()), 0, 0, 0});
      szx.insert(szx.end(), data.begin(), data.end());
    };
    block("Z80R", std::vector<u8>(37, 0));
    block("SPCR", std::vector<u8>(8, 0));
    // The block holds a flags byte, the selected register and then the 16 registers, 18 bytes in
    // all.
    std::vector<u8> ayBlock = {0, 0x0E};
    ayBlock.insert(ayBlock.end(), ay.begin(), ay.end());
    // The id is "AY" padded with two zero bytes; block copies four bytes from the pointer, so the
    // zeros inside the literal are taken along.
    block("AY\0\0", ayBlock);
    for (const auto& [file, bytes] : {std::pair{"in.z80", z80}, std::pair{"in.szx", szx}}) {
      SCOPED_TRACE(fmt::format("{} {}", model.name, file));
      auto m = ModelMachine(roms, model.name);
      // Selects register 3 first, so that 0x0E afterwards can only have come from the file.
      m->io.Out(0xFFFD, 0x03);
      auto loaded = LoadSnapshotFormat(*m, write(file, bytes), "");
      ASSERT_TRUE(loaded.has_value()) << loaded.error().Message();
      EXPECT_EQ(m->io.ayRegister, 0x0E);
      EXPECT_EQ(m->io.ayRegisters, ay);

      // The second half of the trip: the same offsets, 38 and 39 onwards, are read in the file
      // that the machine writes.
      const std::string out = dir.Path() + "/out.z80";
      ASSERT_TRUE(SaveSnapshotFormat(*m, out, "z80").has_value());
      auto saved = ReadFile(out, kMaxForeignSnapshot);
      ASSERT_TRUE(saved.has_value());
      EXPECT_EQ((*saved)[38], 0x0E);
      EXPECT_TRUE(std::equal(ay.begin(), ay.end(), saved->begin() + 39));

      // Port 0xFFFD selects register 7 and port 0xBFFD writes to it. Its loaded value was 0x37, so
      // 0x38 in the file shows that the save takes the live registers and not those of the load.
      m->io.Out(0xFFFD, 0x07);
      m->io.Out(0xBFFD, 0x38);
      ASSERT_TRUE(SaveSnapshotFormat(*m, out, "z80").has_value());
      saved = ReadFile(out, kMaxForeignSnapshot);
      ASSERT_TRUE(saved.has_value());
      EXPECT_EQ((*saved)[38], 0x07);
      EXPECT_EQ((*saved)[39 + 7], 0x38);
    }
  }
}

TEST_F(Foreign, SavingNamesAndRefusals) {
  auto m = ModelMachine(roms, "128k");
  // Puts bank 2 at 0xC000 as well as at its fixed place, 0x8000, a layout that the 128K .sna
  // encoder refuses.
  m->memory.SetPaging(0x02);
  // The save sets the pause flag while it encodes; starting from false makes visible that a failed
  // save restores it.
  m->paused = false;
  auto bad = SaveSNA(*m, dir.Path() + "/x");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Message(),
            "encode .sna: EncodeSNA128: Port7FFD selects bank 2 for 0xC000, aliasing the always-fixed bank at 0x8000 "
            "-- the 128K .sna format has no documented way to represent this losslessly");
  EXPECT_FALSE(m->paused);  // put back
  // The encoder fails before writeReplacing is called, so no file is begun.
  EXPECT_FALSE(fileExists(dir.Path() + "/x.sna"));

  auto m48 = ModelMachine(roms, "48k");
  ASSERT_TRUE(SaveSNA(*m48, dir.Path() + "/shot").has_value());
  // The extension is matched in exact case, so ".SNA" does not count and a second one is appended,
  // while "shot.z80" below keeps its name.
  ASSERT_TRUE(SaveSNA(*m48, dir.Path() + "/shot.SNA").has_value());
  ASSERT_TRUE(SaveZ80(*m48, dir.Path() + "/shot.z80").has_value());
  EXPECT_TRUE(fileExists(dir.Path() + "/shot.sna"));
  EXPECT_TRUE(fileExists(dir.Path() + "/shot.SNA.sna"));
  EXPECT_TRUE(fileExists(dir.Path() + "/shot.z80"));
  EXPECT_FALSE(fileExists(dir.Path() + "/shot.z80.z80"));
}

TEST_F(Foreign, SNASizeChoosesTheDecoder) {
  auto st128 = snapshot::EncodeSNA128(state(snapshot::Model128K));
  auto st48 = snapshot::EncodeSNA(state(snapshot::Model48K));
  ASSERT_TRUE(st128.has_value() && st48.has_value());
  auto m = ModelMachine(roms, "128k");
  // A 48K file goes into a 128K machine here because LoadSNA does not compare classes;
  // LoadSnapshotFormat would refuse it.
  ASSERT_TRUE(LoadSNA(*m, write("a.sna", *st48)).has_value());
  ASSERT_TRUE(LoadSNA(*m, write("b.sna", *st128)).has_value());
  EXPECT_EQ(m->memory.ram[7][0], 0xA7);  // only the 128K decoder fills bank 7
  // Clears the marker that the last load left, so that a failing load which still wrote to the
  // bank would be noticed.
  m->memory.ram[7][0] = 0;
  // Any size above that of a 48K file goes to the 128K decoder, so it is that decoder's message
  // that is expected.
  auto tooBig = LoadSNA(*m, write("c.sna", std::vector<u8>(147487, 0)));
  ASSERT_FALSE(tooBig.has_value());
  EXPECT_EQ(tooBig.error().Message(), "decode .sna: .sna size 147487 is not a 128K snapshot (want 131103)");
  EXPECT_EQ(m->memory.ram[7][0], 0);  // untouched
}

TEST_F(Foreign, PagingAfterALoad) {
  // A locked 128K machine takes the snapshot's 0x7FFD and its (clear) lock.
  auto m = ModelMachine(roms, "128k");
  // 0x21 is bank 1 with the lock bit, 0x20. While the lock is set, a paging write has no effect,
  // so the load has to lift it before applying the snapshot's value.
  m->memory.SetPaging(0x21);
  ASSERT_TRUE(m->memory.pagingLocked());
  // 0x1B is 0x10 + 0x08 + 0x03: ROM 1, the screen in bank 7 and bank 3 at 0xC000, with the lock
  // bit clear. The checks below follow these parts, and 0xA3 is the marker of bank 3.
  ASSERT_TRUE(LoadZ80(*m, write("p.z80", snapshot::EncodeZ80v3(state(snapshot::Model128K, 0x1B)))).has_value());
  EXPECT_FALSE(m->memory.pagingLocked());
  EXPECT_EQ(m->memory.port7FFD(), 0x1B);
  EXPECT_EQ(m->memory.ramBankTop(), 3);
  EXPECT_EQ(m->memory.romBank(), 1);
  EXPECT_EQ(m->memory.Read(0xC000), 0xA3);

  // The screen shown is the snapshot's bank 5 or 7 as its 0x7FFD says.
  for (u8 port : {0x00, 0x08}) {
    // Bit 0x08 of port 0x7FFD moves the shown screen from bank 5 to bank 7, so the shadow has to
    // hold 0xA5 for 0x00 and 0xA7 for 0x08.
    auto s = ModelMachine(roms, "128k");
    ASSERT_TRUE(LoadZ80(*s, write("s.z80", snapshot::EncodeZ80v3(state(snapshot::Model128K, port)))).has_value());
    EXPECT_EQ(s->screen.bitmap[0], port ? 0xA7 : 0xA5);
    // Attribute 767 is the last byte of the screen, so the copy has to reach its end and not only
    // the bitmap.
    EXPECT_EQ(s->screen.attributes[767], port ? 0xA7 : 0xA5);
  }

  // A +3 takes the snapshot's 0x1FFD: its ROM choice and special paging come
  // back, whatever paging the machine had before.
  struct Plus3Case {
    // before1FFD is the paging that the machine has when the load begins. A value of 0xFF means
    // there is nothing to compare: in rom it stands for special paging, in readBack for a slot
    // that holds ROM.
    std::string name;
    u8 before1FFD, port7FFD, port1FFD;
    u8 rom;                      // the ROM in normal paging
    std::array<u8, 4> readBack;  // the bytes at 0x0000, 0x4000, 0x8000 and 0xC000
  };
  // In normal paging the ROM number takes its high bit from 0x04 in port 0x1FFD and its low bit
  // from 0x10 in port 0x7FFD: 0x04 with 0x30 gives ROM 3, and 0x04 with 0x03 gives ROM 2. Bit 0x01
  // of port 0x1FFD turns special paging on. The first row also has the lock bit, 0x20, in its
  // 0x7FFD, and the second starts in special paging, which the load must leave.
  const Plus3Case plus3[] = {
      {"48 BASIC's ROM 3", 0x00, 0x30, 0x04, 3, {0xFF, 0xA5, 0xA2, 0xA0}},
      {"ROM 2, bank 3 at 0xC000", 0x07, 0x03, 0x04, 2, {0xFF, 0xA5, 0xA2, 0xA3}},
      {"special paging 4, 7, 6, 3", 0x00, 0x00, 0x07, 0xFF, {0xA4, 0xA7, 0xA6, 0xA3}},
      {"special paging 0, 1, 2, 3", 0x05, 0x08, 0x01, 0xFF, {0xA0, 0xA1, 0xA2, 0xA3}},
  };
  for (const auto& c : plus3) {
    auto p = ModelMachine(roms, "plus3");
    // Written through the port, as a program would do it, so the machine really is in the earlier
    // paging.
    p->io.WritePort(0x1FFD, c.before1FFD);
    auto st = state(snapshot::ModelPlus3, c.port7FFD);
    st.Paging.Port1FFD = c.port1FFD;
    ASSERT_TRUE(LoadZ80(*p, write("p3.z80", snapshot::EncodeZ80v3(st))).has_value()) << c.name;
    EXPECT_EQ(p->memory.port1FFD(), c.port1FFD) << c.name;
    EXPECT_EQ(p->memory.specialPaging(), c.rom == 0xFF) << c.name;
    if (c.rom != 0xFF) {
      EXPECT_EQ(p->memory.romBank(), c.rom) << c.name;
    }
    for (int slot = 0; slot < 4; ++slot) {
      if (c.readBack[slot] == 0xFF) continue;  // ROM
      // Reads the middle of each 16K slot, 0x2000 past its start: slot 3 is read at 0xE000.
      EXPECT_EQ(p->memory.Read(static_cast<u16>(slot * 0x4000 + 0x2000)), c.readBack[slot]) << c.name << " " << slot;
    }
  }
}

TEST_F(Foreign, DispatchTexts) {
  auto m = ModelMachine(roms, "48k");
  const std::string empty = write("a.xyz", std::vector<u8>{});
  // Turns an unexpected success into a text, so it shows up as a wrong string in the table instead
  // of an access to an error that is not there.
  const auto failure = [](const auto& r) { return r ? std::string("(no failure)") : r.error().Message(); };
  struct Case {
    std::string name;
    std::string got;
    std::string want;
  };
  // The two directions treat "auto" differently. A load detects only when the format is empty, so
  // "auto" is an unknown name at once; a save tries the path first and gives the name back in its
  // message only when the path tells nothing.
  const Case cases[] = {
      {"undetected load", failure(LoadSnapshotFormat(*m, empty, "")), "cannot detect snapshot format for: " + empty},
      {"auto load", failure(LoadSnapshotFormat(*m, empty, "auto")), "unknown snapshot format: auto"},
      {"auto save to a new file", failure(SaveSnapshotFormat(*m, dir.Path() + "/game.xyz", "auto")),
       "unknown snapshot format: auto"},
      {"szx save", failure(SaveSnapshotFormat(*m, dir.Path() + "/g.szx", "szx")),
       "saving .szx is not supported: use .z80, .sna or .tvs"},
      {"rzx save", failure(SaveSnapshotFormat(*m, dir.Path() + "/g.rzx", "rzx")),
       "saving .rzx is not supported: Tarvo plays recordings and does not make them"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;

  // Here the extension settles what "auto" left open, and decoding the file proves that it was
  // written as .z80.
  ASSERT_TRUE(SaveSnapshotFormat(*m, dir.Path() + "/game.z80", "auto").has_value());
  auto z = ReadFile(dir.Path() + "/game.z80", kMaxForeignSnapshot);
  ASSERT_TRUE(z.has_value());
  EXPECT_TRUE(snapshot::DecodeZ80(*z).has_value());
  ASSERT_TRUE(SaveSnapshotFormat(*m, dir.Path() + "/upper.sna", "TVS").has_value());  // detected: SNA
  EXPECT_FALSE(fileExists(dir.Path() + "/upper.sna.tvs"));
  auto u = ReadFile(dir.Path() + "/upper.sna", kMaxForeignSnapshot);
  ASSERT_TRUE(u.has_value());
  EXPECT_EQ(u->size(), snapshot::kSNA48Size);
}

TEST_F(Foreign, ASaveThisMachineWouldRefuseSaysWhereTheFileLoads) {
  // The sentence comes exactly when the same machine then refuses the file.
  struct Case {
    std::string model, format, elsewhere;
  };
  // The sentence depends on what the written file says about itself. A .sna from any machine but a
  // 48K is written in the 128K form, so a +3 and a Next both get "a 128K"; a .z80 from a Next
  // reads back as a +3.
  const Case cases[] = {
      {"plus3", "sna", "m.sna will load on a 128K, not on this +3: .tvs keeps everything"},
      {"plus2a", "sna", "m.sna will load on a 128K, not on this +3: .tvs keeps everything"},
      {"next", "sna", "m.sna will load on a 128K, not on this Next: .tvs keeps everything"},
      {"next", "z80", "m.z80 will load on a +3, not on this Next: .tvs keeps everything"},
      {"plus3", "z80", ""},
      {"plus3", "tvs", ""},
      {"128k", "sna", ""},
      {"48k", "z80", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model + " " + c.format);
    // SaveSnapshotFormat prints the sentence as well as returning it, so standard output is
    // captured to compare both.
    testing::internal::CaptureStdout();
    auto m = ModelMachine(roms, c.model);
    auto saved = SaveSnapshotFormat(*m, dir.Path() + "/m", c.format);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(saved.has_value()) << saved.error().Message();
    EXPECT_EQ(saved->path, dir.Path() + "/m." + c.format);
    EXPECT_EQ(saved->elsewhere, c.elsewhere);
    // Other output is allowed when the file loads back; only the sentence itself must be absent.
    if (c.elsewhere.empty())
      EXPECT_EQ(out.find("will load on"), std::string::npos) << out;
    else
      EXPECT_NE(out.find(c.elsewhere + "\n"), std::string::npos) << out;
    testing::internal::CaptureStdout();
    const auto back = LoadSnapshotFormat(*m, saved->path, "");
    (void)testing::internal::GetCapturedStdout();
    EXPECT_EQ(back.has_value(), c.elsewhere.empty()) << (back ? "" : back.error().Message());
  }
}

TEST_F(Foreign, LoadRefusesAnotherClassBeforeAnythingChanges) {
  auto m = ModelMachine(roms, "48k");
  auto sna = snapshot::EncodeSNA128(state(snapshot::Model128K));
  ASSERT_TRUE(sna.has_value());
  const std::string path = write("big.sna", *sna);
  // The snapshot's PC is 0x8123, so 0x1111 still being there afterwards shows that the refusal
  // came before the registers were taken.
  m->cpu.PC = 0x1111;
  auto got = LoadSnapshotFormat(*m, path, "");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(snapshotRefusal("big.sna", got.error()), "big.sna is a 128K snapshot and this machine is a 48K");
  EXPECT_EQ(m->cpu.PC, 0x1111);
}

// The path "(this program)" names no file, so no class is read from it.
TEST_F(Foreign, ThisProgramLoadsTheCarriedSnapshotAndRuns) {
  auto src = ModelMachine(roms, "48k");
  test::makeDistinctive(*src, 3);
  auto bytes = SnapshotBytes(*src);
  ASSERT_TRUE(bytes.has_value());
  auto m = ModelMachine(roms, "48k");
  // Paused beforehand, so the test shows that loading the carried snapshot sets the machine
  // running.
  m->paused = true;
  auto ok = LoadSnapshotFormat(*m, std::string(kThisProgram), "tvs", *bytes);
  ASSERT_TRUE(ok.has_value()) << ok.error().Message();
  EXPECT_FALSE(m->paused);
  EXPECT_EQ(m->cpu.PC, src->cpu.PC);
}

TEST_F(Foreign, ClassOfASnapshotFile) {
  // Writes a header with nothing after it, which is enough because the class of a .tvs file is
  // read from its header alone.
  auto tvs = [&](const std::string& name, u16 flags, u8 model) {
    std::vector<u8> img;
    snapshot::appendHeader(img, {.Flags = flags, .Model = model});
    return write(name, img);
  };
  // The id chooses the machine in byte 6. The first 16 bytes are the file header and the Z80R
  // block's id and length; the resize adds that block's 37 zero bytes, and the SPCR block with its
  // 8 follows.
  auto szx = [&](u8 id) {
    std::vector<u8> f{'Z', 'X', 'S', 'T', 1, 4, id, 0, 'Z', '8', '0', 'R', 37, 0, 0, 0};
    f.resize(f.size() + 37, 0);
    f.insert(f.end(), {'S', 'P', 'C', 'R', 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    return write("m" + std::to_string(id) + ".szx", f);
  };
  auto z80 = [&](snapshot::Model model) {
    return write("m" + std::to_string(model.value) + ".z80", snapshot::EncodeZ80v3(state(model)));
  };
  struct Case {
    std::string path;
    snapshot::machineClass cls;
    std::string model;
  };
  // The flags count even when the model byte is 0: 0x0026 and 0x002E both give the +3 class, and
  // the one bit in which they differ, 0x08, moves the start model from plus2a to plus3. The .sna
  // files are all zeros, since only their size is looked at.
  const Case cases[] = {
      {tvs("a.tvs", 0x0026, 0), snapshot::kClassPlus3, "plus2a"},
      {tvs("b.tvs", 0x002E, 0), snapshot::kClassPlus3, "plus3"},
      {tvs("c.tvs", 0x003E, 4), snapshot::kClassPlus3, "plus3"},
      {tvs("d.tvs", 0x0022, 1), snapshot::kClass128K, "128k"},
      {tvs("e.tvs", 0x0020, 0), snapshot::kClass48K, "48k"},
      {tvs("f.tvs", 0x0060, 5), snapshot::kClassNext, "next"},
      {tvs("g.tvs", 0x00A0, 0), snapshot::kClassTS2068, "ts2068"},
      {write("a.sna", std::vector<u8>(49179, 0)), snapshot::kClass48K, "48k"},
      {write("b.sna", std::vector<u8>(131103, 0)), snapshot::kClass128K, "128k"},
      {szx(4), snapshot::kClassPlus3, "plus2a"},
      {szx(3), snapshot::kClass128K, "plus2"},
      {z80(snapshot::ModelPlus2A), snapshot::kClassPlus3, "plus2a"},
      {z80(snapshot::ModelPlus3), snapshot::kClassPlus3, "plus3"},
      {z80(snapshot::Model48K), snapshot::kClass48K, "48k"},
  };
  for (const auto& c : cases) {
    auto got = readSnapshotMachine(c.path, "");
    ASSERT_TRUE(got.has_value()) << c.path << ": " << got.error().Message();
    EXPECT_EQ(got->Class, c.cls) << c.path;
    EXPECT_EQ(got->StartModel, c.model) << c.path;
  }
  const std::string rzx = write("r.rzx", std::vector<u8>{'R', 'Z', 'X', '!'});
  // readSnapshotMachine has no branch for a recording, so it ends in the general refusal.
  auto notOne = readSnapshotMachine(rzx, "");
  ASSERT_FALSE(notOne.has_value());
  EXPECT_EQ(notOne.error().Message(), rzx + " is not a snapshot");
  // 24 bytes are enough to fill the header, so the refusal comes from the magic and not from the
  // length.
  auto badMagic = readSnapshotMachine(write("bad.tvs", std::vector<u8>(24, 'x')), "");
  ASSERT_FALSE(badMagic.has_value());
  EXPECT_EQ(badMagic.error().Message(), "invalid snapshot magic: xxxxx");
  // A .sna of neither size is of no machine: it says so as its decoding does.
  for (const std::size_t size : {std::size_t(100), std::size_t(49180), std::size_t(60000), std::size_t(131130)}) {
    const std::string path = write("odd.sna", std::vector<u8>(size, 0));
    auto odd = readSnapshotMachine(path, "");
    ASSERT_FALSE(odd.has_value()) << size;
    std::vector<u8> bytes(size, 0);
    // Splits the sizes as LoadSNA does: 49179 is the last that goes to the 48K decoder, so 49180
    // already belongs to the 128K one. The message from the size test and the one from decoding
    // have to agree.
    auto decoded = size < 49180 ? snapshot::DecodeSNA(bytes) : snapshot::DecodeSNA128(bytes);
    ASSERT_FALSE(decoded.has_value()) << size;
    EXPECT_EQ(odd.error().Message(), "decode .sna: " + decoded.error().Message());
    // A file whose class cannot be read passes the class test, so that the loader's own message
    // reaches the user.
    EXPECT_TRUE(checkSnapshotFits(*ModelMachine(roms, "48k"), path, "sna").has_value()) << size;
  }

  // A TS2068 takes only a TS2068's snapshot.
  auto ts = ModelMachine(roms, "ts2068");
  // The test is for equal classes and not for a smaller machine fitting a larger one: even a 48K's
  // snapshot is refused on a TS2068.
  EXPECT_FALSE(checkSnapshotFits(*ts, tvs("n.tvs", 0x0060, 5), "").has_value());
  EXPECT_FALSE(checkSnapshotFits(*ts, tvs("s48.tvs", 0x0020, 0), "").has_value());
  EXPECT_TRUE(checkSnapshotFits(*ts, tvs("ts.tvs", 0x00A0, 0), "").has_value());
  auto m48 = ModelMachine(roms, "48k");
  EXPECT_FALSE(checkSnapshotFits(*m48, tvs("n2.tvs", 0x0060, 5), "").has_value());
  EXPECT_TRUE(checkSnapshotFits(*m48, write("junk.z80", std::vector<u8>(10, 0)), "").has_value());  // loader reports
}

TEST_F(Foreign, StartModelFollowsTheSnapshot) {
  // The files hold zeros only; the right length is enough for a .sna to name its machine.
  const std::string f128 = write("s128.sna", std::vector<u8>(131103, 0));
  const std::string f48 = write("s48.sna", std::vector<u8>(49179, 0));
  const std::string plus2a = write("p2a.z80", snapshot::EncodeZ80v3(state(snapshot::ModelPlus2A)));
  std::vector<u8> tsHeader;
  snapshot::appendHeader(tsHeader, {.Flags = 0x00A0, .Model = 0});
  const std::string ts = write("ts.tvs", tsHeader);
  struct Case {
    std::string model;
    bool given;
    std::string multi, path, format, want;
  };
  // Rows that keep the model do so for different reasons: plus2 with a 48K file because the model
  // was given, 48k with multi "2" because a multisnapshot is to be opened, plus2 with a 128K file
  // because the class is the same, and the missing file because its class cannot be read.
  const Case cases[] = {
      {"48k", false, "", f128, "", "128k"},
      {"plus2", true, "", f48, "", "plus2"},
      {"48k", false, "2", f128, "", "48k"},
      {"plus2", false, "", plus2a, "", "plus2a"},
      {"plus2", false, "", f128, "", "plus2"},
      {"ts2068", false, "", f48, "auto", "48k"},
      {"48k", false, "", ts, "", "ts2068"},
      {"ts2068", false, "", ts, "auto", "ts2068"},
      {"48k", false, "", f128, "rzx", "48k"},
      {"48k", false, "", std::string(kThisProgram), "tvs", "48k"},
      {"48k", false, "", dir.Path() + "/missing.z80", "", "48k"},
  };
  for (const auto& c : cases) {
    // startModelFromSnapshot changes the model in place, so each row works on a copy.
    std::string model = c.model;
    startModelFromSnapshot(c.given, model, c.multi, c.path, c.format);
    EXPECT_EQ(model, c.want) << c.model << " " << c.path << " " << c.format;
  }
}

TEST(SnapshotRefusal, SentencesAlsoForWrappedErrors) {
  struct Case {
    Error err;
    std::string want;
  };
  // The card's size of 280 << 20 bytes, 293,601,280, has to appear as "280 MB", and slot 2 as the
  // second card slot. The last row is of no special kind and gets the general sentence without its
  // own text.
  const Case cases[] = {
      {snapshot::snapshotMismatch{snapshot::kClass128K, snapshot::kClass48K}.AsError(),
       "x.sna is a 128K snapshot and this machine is a 48K"},
      {snapshot::snapshotMismatch{snapshot::kClassNext, snapshot::kClassPlus3}.AsError(),
       "x.sna is a Next snapshot and this machine is a +3"},
      {Error(ErrNextLayout), "x.sna was saved by another build of Tarvo and cannot be loaded"},
      {cardMismatch({.Slot = 2, .Sig = 1, .Size = 280 << 20, .Table = "", .Name = "c.img"}, ""),
       "x.sna was made with cards that this Next does not have: the snapshot was made with \"c.img\" (280 MB) in the "
       "second card slot, and there is no card in it"},
      {cardsNotFound({}), "x.sna cannot be loaded: the cards of the snapshot are not found"},
      {cardsUnusable("a.img is not there any more"), "x.sna cannot be loaded: a.img is not there any more"},
      {Error("decode .sna: broken"), "x.sna could not be loaded as a snapshot"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(snapshotRefusal("x.sna", c.err), c.want);
    // Two layers of context are put around the error; its kind must still be found, and neither
    // "opening" nor "loading" may show in the sentence.
    EXPECT_EQ(snapshotRefusal("x.sna", Wrap("opening", Wrap("loading", c.err))), c.want);
  }
}

TEST(IsSnapshotExt, Table) {
  // ".sna" alone is refused because nothing stands before the extension. "x.rzx" is refused too,
  // although LoadSnapshotFormat takes that format: a recording is not counted as a snapshot.
  const std::pair<const char*, bool> cases[] = {{".sna", false}, {"a.sna", true},  {"A.SZX", true},  {"x.Z80", true},
                                                {"x.tvs", true}, {"x.rzx", false}, {"x.tap", false}, {"", false}};
  for (const auto& [path, want] : cases) EXPECT_EQ(isSnapshotExt(path), want) << path;
}

// While a turbo tape plays the processor writes to a flat copy of memory; a
// snapshot saved then, in either format, holds what it wrote.
TEST_F(Foreign, ASnapshotDuringATurboLoadHoldsWhatTheProgramWrote) {
  // LD A,0x5A ; LD (0x9000),A ; LD (0xC123),A ; JR $
  const std::vector<u8> code = {0x3E, 0x5A, 0x32, 0x00, 0x90, 0x32, 0x23, 0xC1, 0x18, 0xFE};
  for (const bool own : {false, true}) {
    SCOPED_TRACE(own ? "own format" : "SNA");
    auto m = ModelMachine(roms, "48k");
    for (std::size_t i = 0; i < code.size(); i++) m->memory.Write(u16(0x8000 + i), code[i]);
    m->cpu.PC = 0x8000;
    // With interrupts off no handler runs, so the processor stays in the closing JR loop once both
    // bytes are written.
    m->cpu.IFF1 = m->cpu.IFF2 = false;
    TapePlayer& tape = InstallTape(*m);
    // The block is long enough to be still playing after the one frame run below, which the two
    // assertions confirm; with the turbo over, the test would prove nothing about the flat copy.
    ASSERT_TRUE(tape.loadTAP(tap::dataBlock(std::vector<u8>(4000, 0))));
    tape.st.Loaded = true;
    tape.SetMode(kTapeTurbo);
    tape.Play();
    m->RunTurboAwareFrame(false);
    ASSERT_TRUE(m->turboActive);
    ASSERT_TRUE(tape.st.Playing) << "no block has ended";
    u8 low = 0, high = 0;
    if (own) {
      auto bytes = SnapshotBytes(*m);
      ASSERT_TRUE(bytes) << bytes.error().Message();
      // The bytes of the own format are loaded into a second machine, whose memory can then be
      // read by address.
      auto back = ModelMachine(roms, "48k");
      ASSERT_TRUE(LoadSnapshotData(*back, *bytes));
      low = back->memory.Read(0x9000), high = back->memory.Read(0xC123);
    } else {
      const MachineState st = toMachineState(*m);
      // Address 0x9000 is offset 0x1000 of bank 2, which starts at 0x8000, and 0xC123 is offset
      // 0x0123 of bank 0, at 0xC000 on a 48K.
      low = st.Memory.RAM[2][0x1000], high = st.Memory.RAM[0][0x0123];
    }
    EXPECT_EQ(low, 0x5A);
    EXPECT_EQ(high, 0x5A);
    // Taking the snapshot only brings the real memory up to date; it must not end the turbo load.
    EXPECT_TRUE(m->turboActive) << "the load goes on";
  }
}

}  // namespace
}  // namespace tarvo
