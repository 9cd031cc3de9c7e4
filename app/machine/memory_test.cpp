/*
 * Exercises SpectrumMemory through its public calls and checks the outcome from three sides: what
 * Read returns, what the rom and ram arrays hold, and what lies in SpectrumScreen, the shadow that
 * stands for the current screen bank. A test builds a Fixture with a ROM size that fixes the model
 * class, sets paging, then reads or writes at chosen addresses. Distinct bank markers turn a
 * returned byte into the number of the bank that served it. The later tests put further layers
 * over this map: extension ROM, boot ROM, DivMMC callbacks and the Next's hooks.
 */
#include "app/machine/memory.hpp"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace tarvo {
namespace {

// A memory whose ROM banks and RAM banks carry their own number + 0x10 (ROM)
// or + 1 (RAM) at every byte, so a read tells which bank answered.
struct Fixture {
  // Must stay ahead of mem, whose initializer takes it; the memory works on this very object, so
  // it also has to be destroyed after mem.
  SpectrumScreen screen;
  std::unique_ptr<SpectrumMemory> mem = std::make_unique<SpectrumMemory>(screen);

  explicit Fixture(size_t romSize) {
    std::vector<u8> rom(romSize);
    for (size_t i = 0; i < romSize; i++) rom[i] = static_cast<u8>(0x10 + i / kPageSize16k);
    mem->LoadROM(rom);
    // Filled directly, not through Write, so bank 5's marker 6 does not reach the shadow. Reads of
    // the screen area therefore do not return 6 while bank 5 is the screen.
    for (int b = 0; b < 8; b++) mem->ram[b].fill(static_cast<u8>(b + 1));
  }
};

// One, two and four 16 KB banks; LoadROM derives the model class from the size.
constexpr size_t k48 = 16384, k128 = 32768, kPlus3 = 65536;

// The addresses sit on the edges of each region. The bitmap is 6144 bytes, so 0x57FF is offset
// 0x17FF = 6143, and the 768 attributes end at 0x5AFF; 0x5B00 is the first byte of bank 5 outside
// the shadow.
TEST(Memory, Map48K) {
  struct Case {
    u16 address;
    u8 bank;                       // RAM bank expected to take the write; 0xFF for ROM (ignored)
    int shadowBitmap, shadowAttr;  // offset expected in the shadow, or -1
  };
  const Case cases[] = {
      {0x3FFF, 0xFF, -1, -1}, {0x4000, 5, 0, -1},  {0x57FF, 5, 6143, -1}, {0x5800, 5, -1, 0},  {0x5AFF, 5, -1, 767},
      {0x5B00, 5, -1, -1},    {0x8000, 2, -1, -1}, {0xC000, 0, -1, -1},   {0xFFFF, 0, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    Fixture f(k48);
    // A copy by value, so the write below cannot change it.
    const auto screenBefore = f.screen;
    const u8 before = f.mem->Read(c.address);
    f.mem->Write(c.address, 0xA5);
    // 0xFF is no index into ram, so the ROM case has to leave the loop body before the bank
    // checks.
    if (c.bank == 0xFF) {
      EXPECT_EQ(f.mem->Read(c.address), before);
      EXPECT_EQ(f.mem->rom[0][c.address], 0x10);
      continue;
    }
    EXPECT_EQ(f.mem->Read(c.address), 0xA5);
    // The mask gives the offset inside a 16 KB bank: 0x5AFF becomes 0x1AFF in bank 5. Screen
    // writes must land in RAM as well as in the shadow.
    EXPECT_EQ(f.mem->ram[c.bank][c.address & 0x3FFF], 0xA5);
    if (c.shadowBitmap >= 0) {
      EXPECT_EQ(f.screen.bitmap[c.shadowBitmap], 0xA5);
    }
    if (c.shadowAttr >= 0) {
      EXPECT_EQ(f.screen.attributes[c.shadowAttr], 0xA5);
    }
    if (c.shadowBitmap < 0 && c.shadowAttr < 0) {
      EXPECT_EQ(f.screen.bitmap, screenBefore.bitmap);
      EXPECT_EQ(f.screen.attributes, screenBefore.attributes);
    }
  }
}

TEST(Memory, ReadsOfTheScreenAreaComeFromTheShadow) {
  Fixture f(k48);
  f.screen.bitmap[10] = 0x3C;  // as a loaded screen file would
  f.screen.attributes[3] = 0x47;
  EXPECT_EQ(f.mem->Read(0x400A), 0x3C);
  EXPECT_EQ(f.mem->Read(0x5803), 0x47);
}

TEST(Memory, ScreenBankSevenKeepsBankFive) {
  Fixture f(k128);
  f.mem->ram[5].fill(0);          // as the all-zero shadow
  f.mem->Write(0x4000, 0xAA);     // bank 5 through the shadow
  // This byte exists only in the shadow. Attribute 1 is bank offset 6144 + 1 = 6145, where it must
  // turn up once the screen moves away.
  f.screen.attributes[1] = 0x99;  // shadow changed behind the memory's back
  f.mem->ram[7][0] = 0x77;
  f.mem->ram[7][6144] = 0x66;

  // Bit 3 selects bank 7 as the screen and bank 0 stays at 0xC000. The shadow has to be saved to
  // bank 5 before bank 7 is copied in, or the 0x99 would be lost.
  f.mem->SetPaging(0x08);
  EXPECT_EQ(f.mem->screenBank(), 7);
  EXPECT_EQ(f.screen.bitmap[0], 0x77);
  EXPECT_EQ(f.screen.attributes[0], 0x66);
  EXPECT_EQ(f.mem->ram[5][0], 0xAA);
  EXPECT_EQ(f.mem->ram[5][6145], 0x99);
  EXPECT_EQ(f.mem->Read(0x4000), 0xAA);  // 0x4000 shows bank 5 from RAM now

  // Bank 7 paged at 0xC000 is written through to the shadow.
  f.mem->SetPaging(0x0F);
  f.mem->Write(0xC000, 0x55);
  f.mem->Write(0xDB00, 0x44);  // past the screen area
  EXPECT_EQ(f.screen.bitmap[0], 0x55);
  EXPECT_EQ(f.mem->ram[7][0], 0x55);
  EXPECT_EQ(f.mem->ram[7][0x1B00], 0x44);
  EXPECT_EQ(f.mem->Read(0xC000), 0x55);

  // Back to bank 5: the shadow holds bank 5 again and bank 7 keeps its bytes.
  f.mem->SetPaging(0x07);
  // 0x07 leaves bank 7 paged at 0xC000 and clears only the screen bit.
  EXPECT_EQ(f.screen.bitmap[0], 0xAA);
  EXPECT_EQ(f.mem->ram[7][0], 0x55);
}

// The low three bits pick the bank at 0xC000 and bit 4 the ROM: 0x16 is bank 6 with ROM 1, so the
// markers read are 7 and 0x11.
TEST(Memory, Paging128K) {
  struct Case {
    u8 value;
    u8 romMarker, topBank;
  };
  const Case cases[] = {{0x00, 0x10, 0}, {0x10, 0x11, 0}, {0x03, 0x10, 3}, {0x16, 0x11, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Fixture f(k128);
    f.mem->SetPaging(c.value);
    EXPECT_EQ(f.mem->Read(0x0000), c.romMarker);
    EXPECT_EQ(f.mem->Read(0xC000), c.topBank + 1);
    EXPECT_EQ(f.mem->Read(0x8000), 3);  // bank 2
  }
}

TEST(Memory, LockHoldsUntilReset) {
  Fixture f(kPlus3);
  f.mem->SetPaging(0x30);  // ROM bit, lock
  ASSERT_TRUE(f.mem->pagingLocked());
  // With bit 5 set earlier, both ports must be ignored: ROM 1, bank 0 at the top and screen bank 5
  // all stay.
  f.mem->SetPaging(0x0F);
  f.mem->SetPlus3Paging(0x01);
  EXPECT_EQ(f.mem->Read(0x0000), 0x11);
  EXPECT_EQ(f.mem->Read(0xC000), 1);
  EXPECT_EQ(f.mem->screenBank(), 5);
  EXPECT_FALSE(f.mem->specialPaging());

  f.mem->resetPaging();
  EXPECT_FALSE(f.mem->pagingLocked());
  EXPECT_EQ(f.mem->Read(0x0000), 0x10);
  // 0x0B is the screen bit plus bank 3, so marker 4 shows that paging is accepted again.
  f.mem->SetPaging(0x0B);
  EXPECT_EQ(f.mem->Read(0xC000), 4);
  EXPECT_EQ(f.mem->screenBank(), 7);
}

TEST(Memory, ResetCopiesTheShadowBackFromBankSeven) {
  Fixture f(k128);
  f.mem->SetPaging(0x08);
  f.mem->SetPaging(0x0F);
  f.mem->Write(0xC000, 0x5A);
  f.mem->resetPaging();
  EXPECT_EQ(f.mem->screenBank(), 5);
  EXPECT_EQ(f.mem->ram[7][0], 0x5A);
  // Compared with the RAM byte rather than marker 6, because the switch to bank 7 saved the shadow
  // over bank 5's screen area.
  EXPECT_EQ(f.screen.bitmap[0], f.mem->ram[5][0]);
}

// Bit 0 turns special paging on and bits 1 and 2 choose the arrangement: 0x05 is arrangement 2,
// banks 4, 5, 6, 3.
TEST(Memory, Plus3SpecialPaging) {
  struct Case {
    u8 value;
    u8 banks[4];
  };
  const Case cases[] = {
      {0x01, {0, 1, 2, 3}},
      {0x03, {4, 5, 6, 7}},
      {0x05, {4, 5, 6, 3}},
      {0x07, {4, 7, 6, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Fixture f(kPlus3);
    f.mem->SetPlus3Paging(c.value);
    for (int slot = 0; slot < 4; slot++) {
      // Offset 0x3000 lies past the 0x1B00 bytes of screen, so the markers are read from RAM even
      // where bank 5 is paged in.
      const u16 a = static_cast<u16>(slot * 0x4000 + 0x3000);
      EXPECT_EQ(f.mem->Read(a), c.banks[slot] + 1) << "slot " << slot;
      f.mem->Write(a, 0xE0);  // every slot is RAM
      EXPECT_EQ(f.mem->ram[c.banks[slot]][0x3000], 0xE0) << "slot " << slot;
    }
  }
}

TEST(Memory, Plus3SpecialPagingThroughTheShadow) {
  Fixture f(kPlus3);
  f.mem->SetPaging(0x08);       // screen bank 7
  f.mem->SetPlus3Paging(0x07);  // 4, 7, 6, 3
  f.mem->Write(0x4001, 0x81);
  f.mem->Write(0x5AFF, 0x82);
  EXPECT_EQ(f.screen.bitmap[1], 0x81);
  EXPECT_EQ(f.screen.attributes[767], 0x82);
  EXPECT_EQ(f.mem->ram[7][1], 0x81);
  // Port 0x7FFD under special paging moves only the screen.
  f.mem->SetPaging(0x00);
  // The 0x00 also asks for bank 0 at 0xC000. That choice is remembered and shows only after
  // special paging ends, when 0xF000 reads marker 1.
  EXPECT_EQ(f.mem->screenBank(), 5);
  EXPECT_EQ(f.mem->Read(0xC000 + 0x3000), 4);  // still bank 3
  // Leaving special paging restores 5, 2 and port 0x7FFD's bank.
  f.mem->SetPlus3Paging(0x00);
  EXPECT_EQ(f.mem->Read(0x4000 + 0x3000), 6);
  EXPECT_EQ(f.mem->Read(0x8000 + 0x3000), 3);
  EXPECT_EQ(f.mem->Read(0xC000 + 0x3000), 1);
}

// The ROM number joins two ports: bit 2 of 0x1FFD counts 2 and bit 4 of 0x7FFD counts 1, so 0x04
// with 0x10 gives ROM 3, marker 0x13.
TEST(Memory, Plus3ROMSelection) {
  struct Case {
    u8 p1FFD, p7FFD, rom;
  };
  const Case cases[] = {{0x00, 0x00, 0}, {0x00, 0x10, 1}, {0x04, 0x00, 2}, {0x04, 0x10, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rom);
    Fixture f(kPlus3);
    f.mem->SetPaging(c.p7FFD);
    f.mem->SetPlus3Paging(c.p1FFD);
    EXPECT_EQ(f.mem->Read(0x0000), 0x10 + c.rom);
    // A later 0x7FFD write keeps the high ROM bit of 0x1FFD.
    f.mem->SetPaging(c.p7FFD);
    EXPECT_EQ(f.mem->Read(0x0000), 0x10 + c.rom);
  }
}

TEST(Memory, PagingPortsNeedTheirModelClass) {
  Fixture f48(k48);
  f48.mem->SetPaging(0x08);
  f48.mem->SetPlus3Paging(0x01);
  EXPECT_EQ(f48.mem->screenBank(), 5);
  EXPECT_EQ(f48.mem->Read(0x8000), 3);
  Fixture f128(k128);
  f128.mem->SetPlus3Paging(0x01);
  EXPECT_FALSE(f128.mem->specialPaging());
  // Special paging would put RAM bank 0 here and read 1.
  EXPECT_EQ(f128.mem->Read(0x0000), 0x10);
}

TEST(Memory, TS2068ExtensionROM) {
  Fixture f(k48);
  f.mem->ts2068ExtROM.fill(0xEE);
  f.mem->SetTS2068(true);
  f.mem->SetTS2068HSRChunk0(true);
  EXPECT_EQ(f.mem->Read(0x0000), 0x10);  // bit 7 of port 0xFF still clear
  f.mem->SetTS2068ExRomSelect(true);
  EXPECT_EQ(f.mem->Read(0x0000), 0xEE);
  EXPECT_EQ(f.mem->Read(0x1FFF), 0xEE);
  // The extension ROM covers just the 8 KB of chunk 0; the home ROM answers from 0x2000 on.
  EXPECT_EQ(f.mem->Read(0x2000), 0x10);
  f.mem->Write(0x0000, 0x00);
  EXPECT_EQ(f.mem->ts2068ExtROM[0], 0xEE);
  f.mem->SetTS2068ExRomSelect(false);
  EXPECT_EQ(f.mem->Read(0x0000), 0x10);
}

TEST(Memory, LoadStopsAtTheTopOfMemory) {
  Fixture f(kPlus3);
  f.mem->SetPlus3Paging(0x01);  // RAM at 0x0000 shows a wrap
  const std::vector<u8> bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  f.mem->Load(0xFFFC, bytes);
  EXPECT_EQ(f.mem->Read(0xFFFC), 1);
  EXPECT_EQ(f.mem->Read(0xFFFF), 4);
  // Only four of the ten bytes fit below the top; a load that wrapped would have left 5 here.
  EXPECT_EQ(f.mem->Read(0x0000), 1);  // bank 0's own byte, untouched
}

// Starting as a 128K marked as a Next shows what a load resets. The 20000-byte image matches no
// class: ROM and class stay as they were, yet the Next flag is still cleared.
TEST(Memory, LoadROMBySize) {
  struct Case {
    size_t size;
    bool is128K, isPlus3;
  };
  const Case cases[] = {{16384, false, false}, {32768, true, false}, {65536, true, true}, {20000, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    Fixture f(k128);  // a 128K before the load
    f.mem->SetNext(true);
    f.mem->LoadROM(std::vector<u8>(c.size, 0x42));
    EXPECT_EQ(f.mem->is128K(), c.is128K);
    EXPECT_EQ(f.mem->isPlus3(), c.isPlus3);
    EXPECT_FALSE(f.mem->isNext());
    EXPECT_EQ(f.mem->Read(0x0000), c.size == 20000 ? 0x10 : 0x42);
  }
}

TEST(Memory, SetROMBank) {
  Fixture f(kPlus3);
  // The image has the right size, so only the bank number can be refused.
  auto bad = f.mem->SetROMBank(4, std::vector<u8>(16384));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "ROM bank must be 0-3, got 4");
  auto shortBank = f.mem->SetROMBank(1, std::vector<u8>(100));
  ASSERT_FALSE(shortBank);
  EXPECT_EQ(shortBank.error().Message(), "ROM bank must be 16384 bytes, got 100");
  // A refused image leaves the bank's old contents in place.
  EXPECT_EQ(f.mem->rom[1][0], 0x11);
  ASSERT_TRUE(f.mem->SetROMBank(0, std::vector<u8>(16384, 0x99)));
  EXPECT_EQ(f.mem->Read(0x0000), 0x99);
}

TEST(Memory, BootROMAndDivMMCComeFirst) {
  Fixture f(k48);
  f.mem->SetBootROM(std::vector<u8>{0xB0, 0xB1});
  EXPECT_EQ(f.mem->Read(0x0001), 0xB1);
  EXPECT_EQ(f.mem->Read(0x2001), 0xB1);  // 8 KB mirrored over 16 KB
  // Bytes beyond the two supplied read as zero.
  EXPECT_EQ(f.mem->Read(0x0002), 0x00);
  EXPECT_EQ(f.mem->Read(0x8000), 3);
  f.mem->Write(0x0001, 0x55);
  EXPECT_EQ(f.mem->Read(0x0001), 0xB1);
  f.mem->SetBootROMEnabled(false);
  EXPECT_EQ(f.mem->Read(0x0001), 0x10);

  // Claims only addresses below 0x2000. An empty optional or false hands the access back to the
  // memory, which is how 0x8000 still reaches bank 2.
  struct DivMMC {
    u8 lastWrite = 0;
    std::optional<u8> read(u16 a) { return a < 0x2000 ? std::optional<u8>(0xD1) : std::nullopt; }
    bool write(u16 a, u8 v) {
      if (a >= 0x2000) return false;
      lastWrite = v;
      return true;
    }
  } div;
  // The callbacks keep div's address, so div must live as long as they are set; the empty pair
  // below removes them.
  f.mem->SetDivMMCHooks(Callback<std::optional<u8>(u16)>::Member<&DivMMC::read>(&div),
                        Callback<bool(u16, u8)>::Member<&DivMMC::write>(&div));
  EXPECT_EQ(f.mem->Read(0x0000), 0xD1);
  EXPECT_EQ(f.mem->Read(0x8000), 3);
  f.mem->Write(0x0000, 0x77);
  f.mem->Write(0x8000, 0x78);
  EXPECT_EQ(div.lastWrite, 0x77);
  EXPECT_EQ(f.mem->ram[2][0], 0x78);
  f.mem->SetDivMMCHooks({}, {});
  EXPECT_EQ(f.mem->Read(0x0000), 0x10);
}

TEST(Memory, NextHooksServeTheNext) {
  // Each read hook returns its own value, so a read names the hook that served it, while all the
  // write hooks append to one list.
  struct FakeNext final : NextMemoryHooks {
    bool config = true;
    std::vector<std::pair<u16, u8>> writes;
    u8 multifaceRead(u16) override { return 0x3F; }
    void multifaceWrite(u16 a, u8 v) override { writes.emplace_back(a, v); }
    bool configMode() override { return config; }
    u8 nextConfigRead(u16) override { return 0xC0; }
    void nextConfigWrite(u16 a, u8 v) override { writes.emplace_back(a, v); }
    u8 readNext(u16) override { return 0x4E; }
    void writeNext(u16 a, u8 v) override { writes.emplace_back(a, v); }
    void legacyBank7FFD(u8) override {}
    void legacyPortDFFD(u8) override {}
    void startConfigMode() override {}
  } next;
  // Declared after next, so the memory is destroyed before the hooks it points to.
  Fixture f(kPlus3);
  f.mem->SetNextHooks(&next);
  EXPECT_EQ(f.mem->Read(0x0000), 0x10);  // not a Next: the hooks wait
  f.mem->SetNext(true);
  // Pages of extra RAM go to the hooks; main RAM above the ROM area the
  // memory serves itself.
  f.mem->nextSlots[2] = f.mem->nextSlots[4] = 0x20;
  // Slots are 8 KB, so slot 5 starts at 0xA000. Page 5 is the upper half of bank 2, which makes
  // 0xA001 offset 0x2001 there.
  f.mem->nextSlots[5] = 0x05;
  f.mem->ram[2][0x2001] = 0x25;
  EXPECT_EQ(f.mem->Read(0xA001), 0x25);
  EXPECT_EQ(f.mem->Read(0x0000), 0xC0);
  EXPECT_EQ(f.mem->Read(0x4000), 0x4E);
  next.config = false;
  EXPECT_EQ(f.mem->Read(0x0000), 0x4E);
  f.mem->SetMultifacePaged(true);
  EXPECT_EQ(f.mem->Read(0x1000), 0x3F);
  f.mem->Write(0x1000, 1);  // the Multiface's ROM half
  f.mem->Write(0x2000, 2);
  f.mem->Write(0x8000, 3);
  // The write at 0x1000 is missing because it is dropped, not passed on to another hook.
  EXPECT_EQ(next.writes, (std::vector<std::pair<u16, u8>>{{0x2000, 2}, {0x8000, 3}}));
}

}  // namespace
}  // namespace tarvo
