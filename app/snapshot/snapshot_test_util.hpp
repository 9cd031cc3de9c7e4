// Test helpers: a floppy controller that only holds its state, machines of
// each class with distinctive contents, and hand-made images.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/machine/floppy.hpp"
#include "app/machine/machine.hpp"
#include "app/machine/machine_test_util.hpp"
#include "pkg/snapshot/format.hpp"

namespace tarvo::test {

// A "DSK image" for the fake controller: any bytes that begin with
// "EXTENDED", kept as they are.
struct FakeDisk final : ParsedDisk {
  std::vector<u8> bytes;
};

inline Result<std::unique_ptr<ParsedDisk>> parseFakeDSK(std::span<const u8> bytes) {
  if (bytes.size() < 8 || std::string(bytes.begin(), bytes.begin() + 8) != "EXTENDED") return Failf("not a DSK image");
  auto d = std::make_unique<FakeDisk>();
  d->bytes.assign(bytes.begin(), bytes.end());
  return d;
}

// A controller that only holds its state; its ports answer nothing.
class FakeFloppy final : public FloppyController {
 public:
  u8 ReadStatus() override { return state.mainStatus; }
  u8 ReadData() override { return 0xFF; }
  void WriteData(u8) override {}
  FloppyState State() const override { return state; }
  void SetState(const FloppyState& s) override { state = s; }
  std::span<u8> diskImage() override { return image; }
  bool usesDSK() const override { return dsk; }
  void useFlatImage() override { dsk = false; }
  Result<std::vector<u8>> serializedDSK() const override { return dskBytes; }
  void useDSK(const ParsedDisk& d) override {
    dskBytes = dynamic_cast<const FakeDisk&>(d).bytes;
    dsk = true;
  }

  FloppyState state;
  std::vector<u8> image = std::vector<u8>(kFlatDiskBytes, 0);
  bool dsk = false;
  std::vector<u8> dskBytes;
};

// Lets the machine make FakeFloppy controllers through EnableFDC.
inline void allowFloppy(Tarvo& m) {
  m.io.makeFDC = [] { return std::make_unique<FakeFloppy>(); };
  m.io.parseDSK = parseFakeDSK;
}

inline FakeFloppy* fakeFloppyOf(Tarvo& m) { return dynamic_cast<FakeFloppy*>(m.io.fdc.get()); }

// Fills the machine with contents no fresh machine has, seeded by seed.
inline void makeDistinctive(Tarvo& m, u8 seed) {
  z80::Z80& c = m.cpu;
  u8 v = seed;
  for (u8* r : {&c.A,  &c.F,  &c.B,  &c.C,  &c.D,  &c.E,   &c.H,   &c.L,   &c.A_,  &c.F_, &c.B_,
                &c.C_, &c.D_, &c.E_, &c.H_, &c.L_, &c.IXH, &c.IXL, &c.IYH, &c.IYL, &c.I,  &c.R})
    *r = v += 37;
  c.SP = 0xBEEF;
  c.PC = u16(0x8000 + seed);
  c.WZ = 0x1234;
  c.IFF1 = true;
  c.IFF2 = false;
  c.IM = 2;
  c.Halted = true;
  c.Cycles = 12345678 + seed;
  c.INT = true;
  c.NMI = true;
  for (size_t b = 0; b < m.memory.ram.size(); b++) {
    if (!m.is128K && b != 0 && b != 2 && b != 5) continue;  // a 48K has no other banks
    for (size_t i = 0; i < kPageSize16k; i += 97) m.memory.ram[b][i] = u8(b * 31 + i + seed);
  }
  if (m.is128K) m.memory.SetPaging(0x1B);  // bank 3 at 0xC000, screen bank 7, ROM 1
  if (m.isPlus3) m.memory.SetPlus3Paging(0x04);
  for (u16 a = 0x4000; a < 0x5B00; a += 13) m.memory.Write(a, u8(a + seed));
  m.screen.flashTickTock = true;
  m.io.borderColor = 5;
  m.io.keyboard = {0x1F, 0x1E, 0x1D, 0x1F, 0x17, 0x1F, 0x0F, 0x1F};
  m.io.ayRegister = 9;
  m.io.speaker = true;
  std::array<u8, 16> ay{};
  for (int i = 0; i < 16; i++) ay[i] = u8(i * 11 + seed);
  m.io.SetAYRegisters(ay);
}

// A +3 with a controller holding a disk.
inline void insertDisk(Tarvo& m, const std::string& file) {
  allowFloppy(m);
  m.io.EnableFDC();
  FakeFloppy* f = fakeFloppyOf(m);
  for (size_t i = 0; i < f->image.size(); i += 511) f->image[i] = u8(i / 511);
  f->state = {true, true, file, 12, 1, 4, 0x90, 0x41, 0x02, 0x03, 0x38};
}

// Every part of the machine a snapshot carries is the same in both.
inline void expectSameMachine(Tarvo& a, Tarvo& b) {
  const z80::Z80 &x = a.cpu, &y = b.cpu;
  EXPECT_EQ(x.AF(), y.AF());
  EXPECT_EQ(x.BC(), y.BC());
  EXPECT_EQ(x.DE(), y.DE());
  EXPECT_EQ(x.HL(), y.HL());
  EXPECT_EQ((std::vector<u8>{x.A_, x.F_, x.B_, x.C_, x.D_, x.E_, x.H_, x.L_, x.IXH, x.IXL, x.IYH, x.IYL, x.I, x.R}),
            (std::vector<u8>{y.A_, y.F_, y.B_, y.C_, y.D_, y.E_, y.H_, y.L_, y.IXH, y.IXL, y.IYH, y.IYL, y.I, y.R}));
  EXPECT_EQ((std::vector<u64>{x.SP, x.PC, x.WZ, x.IM, x.IFF1, x.IFF2, x.Halted, x.Cycles, x.INT, x.NMI}),
            (std::vector<u64>{y.SP, y.PC, y.WZ, y.IM, y.IFF1, y.IFF2, y.Halted, y.Cycles, y.INT, y.NMI}));
  for (size_t i = 0; i < a.memory.rom.size(); i++) EXPECT_TRUE(a.memory.rom[i] == b.memory.rom[i]) << "ROM bank " << i;
  for (size_t i = 0; i < a.memory.ram.size(); i++) EXPECT_TRUE(a.memory.ram[i] == b.memory.ram[i]) << "RAM bank " << i;
  const SpectrumMemory &p = a.memory, &q = b.memory;
  EXPECT_EQ((std::vector<int>{p.romBank(), p.ramBankLow(), p.ramBankHigh(), p.ramBankTop(), p.screenBank(),
                              p.pagingLocked(), p.specialMode(), p.port7FFD(), p.port1FFD(), p.is128K(), p.isPlus3()}),
            (std::vector<int>{q.romBank(), q.ramBankLow(), q.ramBankHigh(), q.ramBankTop(), q.screenBank(),
                              q.pagingLocked(), q.specialMode(), q.port7FFD(), q.port1FFD(), q.is128K(), q.isPlus3()}));
  EXPECT_EQ(a.is128K, b.is128K);
  EXPECT_EQ(a.isPlus3, b.isPlus3);
  for (int addr = 0; addr < 0x10000; addr += 251) EXPECT_EQ(a.memory.Read(u16(addr)), b.memory.Read(u16(addr))) << addr;
  EXPECT_EQ(a.screen.bitmap, b.screen.bitmap);
  EXPECT_EQ(a.screen.attributes, b.screen.attributes);
  EXPECT_EQ(a.screen.flashTickTock, b.screen.flashTickTock);
  EXPECT_EQ(a.screen.flashEnabled, b.screen.flashEnabled);
  EXPECT_EQ(a.io.borderColor, b.io.borderColor);
  EXPECT_EQ(a.io.keyboard, b.io.keyboard);
  EXPECT_EQ(a.io.ayRegister, b.io.ayRegister);
  EXPECT_EQ(a.io.speaker, b.io.speaker);
  EXPECT_EQ(a.io.ayRegisters, b.io.ayRegisters);
  EXPECT_EQ(a.io.hasFDC, b.io.hasFDC);
  FakeFloppy *f = fakeFloppyOf(a), *g = fakeFloppyOf(b);
  ASSERT_EQ(f == nullptr, g == nullptr);
  if (f) {
    EXPECT_EQ(f->state, g->state);
    EXPECT_TRUE(f->image == g->image);
    EXPECT_EQ(f->dsk, g->dsk);
    EXPECT_TRUE(f->dskBytes == g->dskBytes);
  }
}

// An image of the header and the given chunks, closed by the end chunk.
struct Chunk {
  u16 id;
  std::vector<u8> payload;
};
inline std::vector<u8> imageOf(u16 flags, u8 model, const std::vector<Chunk>& chunks, bool end = true) {
  std::vector<u8> img;
  snapshot::appendHeader(img, {.Flags = flags, .Model = model});
  for (const auto& c : chunks) snapshot::appendChunk(img, c.id, c.payload);
  if (end) snapshot::appendChunk(img, snapshot::kChunkEnd, {});
  return img;
}

// The chunks of an image by identifier, in order.
inline std::vector<snapshot::ChunkRef> chunksOf(std::span<const u8> img) {
  auto r = snapshot::ReadImage(img);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().Message());
  return r ? r->Chunks : std::vector<snapshot::ChunkRef>{};
}

}  // namespace tarvo::test
