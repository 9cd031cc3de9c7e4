#include <gtest/gtest.h>

#include "app/next/devices_testing.hpp"

namespace tarvo {
namespace {

// A block of length bytes from A (memory 0xA000, +1) to B (memory 0xB000,
// +1), loaded; the enable command is left to the caller.
void programCopy(NextRig& r, u16 port, u16 length) {
  const u8 bytes[] = {0x7D, 0x00, 0xA0, static_cast<u8>(length), static_cast<u8>(length >> 8),  // WR0
                      0x14,                                                                     // WR1
                      0x10,                                                                     // WR2
                      0xAD, 0x00, 0xB0,  // WR4: port B address follows
                      0xCF};             // load
  for (u8 b : bytes) r.m->io.WritePort(port, b);
}

void fillSource(NextRig& r, std::initializer_list<u8> bytes) {
  u16 a = 0xA000;
  for (u8 b : bytes) r.m->memory.Write(a++, b);
}

TEST(NextDMA, UnpacedCopyRunsInsideTheOUTAndChargesItsBusTime) {
  NextRig r;
  fillSource(r, {1, 2, 3, 4, 5, 6});
  programCopy(r, 0x006B, 5);
  const u8 code[] = {0xED, 0x79};  // OUT (C),A
  r.code(code);
  r.m->cpu.SetBC(0x006B);
  r.m->cpu.A = 0x87;  // enable
  EXPECT_EQ(r.m->stepCPU(), 12 + 5 * 6);
  EXPECT_EQ(r.m->memory.PeekMap(0xB000, 6), (std::vector<u8>{1, 2, 3, 4, 5, 0}));
  EXPECT_FALSE(r.nx.dma.enabled);
}

TEST(NextDMA, Z80ModePortCopiesOneByteMore) {
  NextRig r;
  fillSource(r, {1, 2, 3, 4, 5, 6});
  programCopy(r, 0x000B, 5);
  r.m->io.WritePort(0x000B, 0x87);
  EXPECT_EQ(r.m->memory.PeekMap(0xB000, 7), (std::vector<u8>{1, 2, 3, 4, 5, 6, 0}));
  EXPECT_EQ(r.nx.dma.stolen, 6 * 6);
}

TEST(NextDMA, PrescalerPacesOneByteEveryFourTimesItsValue) {
  NextRig r;
  fillSource(r, {1, 2, 3, 4});
  programCopy(r, 0x006B, 4);
  for (u8 b : {0x50, 0x22, 55}) r.m->io.WritePort(0x006B, b);  // WR2, timing with prescaler 55
  r.m->io.WritePort(0x006B, 0x87);
  std::vector<i64> moved;
  for (i64 t = 1; t <= 2000; t++) {
    const u64 before = r.nx.dma.count;
    r.nx.dmaTick(1);
    if (r.nx.dma.count != before) moved.push_back(t);
  }
  ASSERT_EQ(moved.size(), 4u);
  EXPECT_EQ(moved[0], 1);  // the first byte at once
  EXPECT_EQ(moved[2] - moved[1], 220);
  EXPECT_EQ(moved[3] - moved[2], 220);
  EXPECT_EQ(r.m->memory.PeekMap(0xB000, 4), (std::vector<u8>{1, 2, 3, 4}));
  EXPECT_EQ(r.nx.dma.stolen, 0);
  EXPECT_FALSE(r.nx.dma.enabled);
}

TEST(NextDMA, TransparentBytesAreSkippedButCounted) {
  NextRig r;
  fillSource(r, {1, 0xE3, 3});
  for (u16 a = 0xB000; a < 0xB003; a++) r.m->memory.Write(a, 0x55);
  programCopy(r, 0x006B, 3);
  for (u8 b : {0xDF, 0x04, 0xF3, 0xE3}) r.m->io.WritePort(0x006B, b);  // flags, transparent byte
  r.m->io.WritePort(0x006B, 0x87);
  EXPECT_EQ(r.m->memory.PeekMap(0xB000, 3), (std::vector<u8>{1, 0x55, 3}));
  EXPECT_EQ(r.nx.dma.count, 3u);
}

TEST(NextDMA, AddressesWrapByTheAddressingMode) {
  struct Case {
    u8 flags, ext;
    u32 after;
  };
  const Case cases[] = {{0x01, 0xFF, 0x000000}, {0x00, 0x12, 0x120000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << int(c.flags));
    NextRig r;
    const u8 bytes[] = {0x79, 0xFF,    0xFF, 0x01,  0x00,  // WR0: A 0xFFFF, length 1
                        0xDF, c.flags, 0xD7, c.ext,        // flags, A bits 23-16
                        0xCF, 0x87};
    for (u8 b : bytes) r.m->io.WritePort(0x006B, b);
    EXPECT_EQ(r.nx.dma.aAddr, c.after);
  }
}

TEST(NextDMA, RowModeMovesByTheStridesAndCountsPastSixteenBits) {
  NextRig r;
  fillSource(r, {1, 2, 3, 4, 5, 6, 7, 8});
  programCopy(r, 0x006B, 0);
  const u8 bytes[] = {0xDF, 0x02,        // row mode
                      0xE3, 0x02, 0x00,  // rows of 2 bytes
                      0xE7, 0x03, 0x00,  // 3 rows
                      0xEB, 0x04, 0x00,  // A stride 4
                      0xEF, 0x10, 0x00,  // B stride 16
                      0xCF, 0x87};
  for (u8 b : bytes) r.m->io.WritePort(0x006B, b);
  EXPECT_EQ(r.m->memory.PeekMap(0xB000, 2), (std::vector<u8>{1, 2}));
  EXPECT_EQ(r.m->memory.PeekMap(0xB010, 2), (std::vector<u8>{5, 6}));
  EXPECT_EQ(r.m->memory.Read(0xB020), 0);  // bytes 9 and 10 of the source
  EXPECT_EQ(r.nx.dma.count, 6u);

  NextRig big;
  for (u8 b : {0xDF, 0x0A, 0xF7, 0x00, 0xE3, 0xFF, 0xFF, 0xE7, 0xFF, 0xFF}) big.m->io.WritePort(0x006B, b);
  EXPECT_EQ(big.nx.dma.rowLen * u64{big.nx.dma.rows}, 65535ull * 65535ull);  // the block's size fits
}

TEST(NextDMA, ReadBackGivesStatusAndCounters) {
  NextRig r;
  fillSource(r, {1, 2});
  programCopy(r, 0x006B, 2);
  r.m->io.WritePort(0x006B, 0x87);
  r.m->io.WritePort(0x006B, 0xBF);
  for (int i = 0; i < 3; i++) EXPECT_EQ(r.m->io.ReadPort(0x006B), 0x1B) << i;
  for (u8 b : {0xBB, 0x06}) r.m->io.WritePort(0x006B, b);  // count low and high
  EXPECT_EQ(r.m->io.ReadPort(0x006B), 2);
  EXPECT_EQ(r.m->io.ReadPort(0x006B), 0);
  EXPECT_EQ(r.m->io.ReadPort(0x006B), 2);
  r.m->io.WritePort(0x006B, 0x8B);  // status cleared
  r.m->io.WritePort(0x006B, 0xBF);
  EXPECT_EQ(r.m->io.ReadPort(0x006B), 0x3A);
}

// Read-back through the DMA's own port as a program sees it: code at 0x8000
// writes the bytes with OUT (C),A, then reads the port with IN A,(C) and
// stores each value from 0x9100 up.
struct ReadBack {
  std::vector<u8> values;
  int moved;  // bytes the copy put at port B
};
ReadBack readBack(u16 port, const std::vector<u8>& writes, int reads) {
  NextRig r;
  for (u16 a = 0xA010; a < 0xA020; a++) r.m->memory.Write(a, 0xC0);
  std::vector<u8> code{0x01, static_cast<u8>(port), static_cast<u8>(port >> 8)};  // ld bc,port
  for (u8 v : writes) code.insert(code.end(), {0x3E, v, 0xED, 0x79});             // ld a,v; out (c),a
  for (int i = 0; i < reads; i++)
    code.insert(code.end(), {0xED, 0x78, 0x32, static_cast<u8>(i), 0x91});  // in a,(c); ld (0x9100+i),a
  code.push_back(0x76);                                                     // halt
  r.code(code);
  for (int i = 0; i < 1000 && !r.m->cpu.Halted; i++) r.m->stepCPU();
  EXPECT_TRUE(r.m->cpu.Halted);
  ReadBack out{r.m->memory.PeekMap(0x9100, reads), 0};
  for (u8 b : r.m->memory.PeekMap(0xB020, 16)) out.moved += b != 0;
  return out;
}

// Port A at 0xA010, port B at 0xB020, both incrementing, loaded and enabled.
std::vector<u8> copyOf(u8 length) {
  return {0x7D, 0x10, 0xA0, length, 0x00,  // WR0: A 0xA010, length
          0x14, 0x10,                      // WR1, WR2: memory, +1
          0xAD, 0x20, 0xB0,                // WR4: B 0xB020
          0xCF, 0x87};                     // load, enable
}

std::vector<u8> operator+(std::vector<u8> a, const std::vector<u8>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(NextDMA, ReadBackFollowsThePortsMode) {
  auto mask = [](u8 m) { return std::vector<u8>{0xBB, m}; };
  const std::vector<u8> seq{0xA7}, status{0xBF}, clear{0x8B};
  struct Case {
    const char* name;
    u16 port;
    std::vector<u8> writes;
    std::vector<u8> want;
    int moved;
  };
  // Port A reads back 0x10 + bytes moved, port B 0x20 + bytes moved.
  const Case cases[] = {
      // Zilog mode: the status byte never has bit 0, a block of length N
      // moves N+1 bytes and counts N, and 0xBF leaves a sequence that 0xA7
      // started in force.
      {"0x0B: mask 0x2B, 0xA7, 0xBF, copy", 0x0B, mask(0x2B) + seq + status + copyOf(3), {0x1A, 3, 0x14, 0x24}, 4},
      {"0x0B: the sequence starts over", 0x0B, mask(0x2B) + seq + copyOf(3), {0x1A, 3, 0x14, 0x24, 0x1A, 3}, 4},
      {"0x0B: every register", 0x0B, mask(0x7F) + seq + copyOf(3), {0x1A, 3, 0, 0x14, 0xA0, 0x24, 0xB0, 0x1A}, 4},
      {"0x0B: no status in the mask, 0xBF", 0x0B, mask(0x0A) + seq + status + copyOf(3), {3, 0x14, 3}, 4},
      {"0x0B: status and counter high", 0x0B, mask(0x05) + seq + copyOf(3), {0x1A, 0, 0x1A}, 4},
      {"0x0B: length 0 moves one byte", 0x0B, mask(0x02) + seq + copyOf(0), {0}, 1},
      {"0x0B: 0xBF alone", 0x0B, status + copyOf(3), {0x1A, 0x1A}, 4},
      {"0x0B: nothing requested", 0x0B, copyOf(3), {0x1A, 0x1A, 0x1A}, 4},
      {"0x0B: a mask waits for 0xA7", 0x0B, mask(0x0A) + copyOf(3), {0x1A, 0x1A}, 4},
      {"0x0B: a mask of 0", 0x0B, mask(0x00) + seq + copyOf(3), {0x1A, 0x1A}, 4},
      {"0x0B: before a transfer", 0x0B, mask(0x2B) + seq, {0x3A, 0, 0, 0}, 0},
      {"0x0B: status cleared", 0x0B, copyOf(3) + clear, {0x3A}, 4},
      // The Next's own mode keeps its rules: bit 0 once a byte moved, every
      // byte counted, 0xBF replaces the sequence, a mask starts it at once.
      {"0x6B: mask 0x2B, 0xA7, 0xBF, copy", 0x6B, mask(0x2B) + seq + status + copyOf(3), {0x1B, 0x1B, 0x1B, 0x1B}, 3},
      {"0x6B: the sequence starts over", 0x6B, mask(0x2B) + seq + copyOf(3), {0x1B, 3, 0x13, 0x23, 0x1B, 3}, 3},
      {"0x6B: length 0 moves one byte", 0x6B, mask(0x02) + seq + copyOf(0), {1}, 1},
      {"0x6B: nothing requested", 0x6B, copyOf(3), {0x1B, 3, 0, 0x13, 0xA0, 0x23, 0xB0, 0x1B}, 3},
      {"0x6B: a mask starts its sequence", 0x6B, mask(0x0A) + copyOf(3), {3, 0x13, 3}, 3},
      {"0x6B: a mask of 0", 0x6B, mask(0x00) + seq + copyOf(3), {0, 0}, 3},
      {"0x6B: before a transfer", 0x6B, mask(0x2B) + seq, {0x3A, 0, 0, 0}, 0},
      {"0x6B: status cleared", 0x6B, copyOf(3) + clear + status, {0x3A}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReadBack got = readBack(c.port, c.writes, static_cast<int>(c.want.size()));
    EXPECT_EQ(got.values, c.want);
    EXPECT_EQ(got.moved, c.moved);
  }
}

TEST(NextDMA, PlusCommandsAreTakenOnPort6BOnly) {
  struct Case {
    u16 port;
    u8 aExt;
    bool aIO;
  };
  // 0x2C after 0xD7: port A bits 23-16, or on 0x0B a WR1 (port A is I/O).
  const Case cases[] = {{0x006B, 0x2C, false}, {0x000B, 0x00, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    NextRig r;
    r.m->io.WritePort(c.port, 0xD7);
    r.m->io.WritePort(c.port, 0x2C);
    EXPECT_EQ(r.nx.dma.aExt, c.aExt);
    EXPECT_EQ(r.nx.dma.aIO, c.aIO);
  }
}

TEST(NextDMA, HungDMATakesNoMoreWrites) {
  NextRig r;
  r.m->io.WritePort(0x006B, 0x91);  // WR4 with bits 4-2 = 100
  ASSERT_TRUE(r.nx.dma.hung);
  r.m->io.WritePort(0x006B, 0x79);
  EXPECT_TRUE(r.nx.dma.params.empty());
}

TEST(NextDMA, Layer2PositionAddressesPortB) {
  struct Case {
    u8 reg70;
    u32 address;
  };
  // Bank 8 (register 0x12), X 0x105, Y 0x20.
  const Case cases[] = {{0x00, 0x40000 + 8 * 0x4000 + 0x20 * 256 + 0x05},
                        {0x10, 0x40000 + 8 * 0x4000 + 0x105 * 256 + 0x20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.reg70));
    NextRig r;
    r.reg(0x70, c.reg70);
    for (u8 b : {0xDF, 0x10, 0x05, 0x01, 0x20}) r.m->io.WritePort(0x006B, b);
    EXPECT_EQ(u32{r.nx.dma.bExt} << 16 | r.nx.dma.bStart, c.address);
    EXPECT_EQ(r.nx.dma.bStride, 256);
  }
}

}  // namespace
}  // namespace tarvo
