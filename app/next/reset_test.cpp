/*
 * Requests resets through register 0x02, runs the reset service by hand and checks what each kind
 * keeps or renews. The rig's reset helper does both steps, so a test sees the finished state at
 * once, without running a frame. Tests first put values in place that differ from the defaults,
 * since otherwise a reset that did nothing would pass as well. The DivMMC is absent until
 * withDivMMC is called.
 */
#include <gtest/gtest.h>

#include "app/card/card_testing.hpp"
#include "app/card/divmmc.hpp"
#include "app/machine/companions.hpp"
#include "app/next/devices_testing.hpp"
#include "app/next/video.hpp"

namespace tarvo {
namespace {

struct ResetRig : NextRig {
  // Borrowed from the machine, and null until withDivMMC has run.
  DivMMC* div = nullptr;
  void withDivMMC() {
    auto img = std::make_unique<test::MemoryCardImage>(test::patternImage(4));
    // Read before the image is moved into the call, when img can no longer be used.
    const u64 size = img->data.size();
    div = &EnableDivMMC(*m, std::move(img), size, std::vector<u8>(kDivMMCROMSize, 0xD1));
  }
  void reset(u8 request) {
    reg(0x02, request);
    m->nextReset->Service();
  }
};

TEST(NextReset, RegisterTwoRequests) {
  struct Case {
    u8 value;
    i64 request;
  };
  // Bit 1 asks for a hard reset and wins over bit 0, so 0x03 gives 2. Neither 0x08 nor 0x00 asks
  // for a reset.
  for (Case c : {Case{0x01, 1}, Case{0x02, 2}, Case{0x03, 2}, Case{0x08, 0}, Case{0x00, 0}}) {
    ResetRig r;
    r.m->memory.SetBootROM(std::vector<u8>(16, 0xB0));
    // In configuration mode the 0x08 case must not raise a Multiface request either.
    r.nx.memory.nextCfg.active = true;
    r.reg(0x02, c.value);
    EXPECT_EQ(r.m->io.nextResetRequest, c.request) << int(c.value);
    EXPECT_FALSE(r.nx.mf.request);
  }
}

TEST(NextReset, AltROMRegister) {
  for (i64 kind : {1, 2}) {
    ResetRig r;
    r.reg(0x8C, 0x03);
    r.reset(static_cast<u8>(kind));
    EXPECT_EQ(r.readReg(0x8C), kind == 1 ? 0x33 : 0x00);
    // The memory keeps its own copy of the setting, which has to match the register after both
    // kinds.
    EXPECT_EQ(r.nx.memory.nextAltROM, kind == 1 ? 0x33 : 0x00);
    EXPECT_EQ(r.readReg(0x02), kind);
    EXPECT_EQ(r.m->io.nextResetRequest, 0);
  }
}

TEST(NextReset, HardResetGoesBackToTheBootROM) {
  ResetRig r;
  std::vector<u8> boot(8192, 0xB7);
  r.m->memory.SetBootROM(boot);
  r.reg(0x03, 0x03);  // the firmware chooses the +3 and leaves configuration mode
  ASSERT_FALSE(r.m->memory.bootROMEnabled());
  // Shows that the boot ROM is really out of the way, so the 0xB7 read later proves its return.
  ASSERT_NE(r.m->memory.Read(0x0000), 0xB7);
  r.m->cpu.PC = 0x1234;
  r.m->cpu.IM = 2;
  r.reset(0x02);
  EXPECT_EQ(r.m->memory.Read(0x0000), 0xB7);
  EXPECT_EQ(r.readReg(0x02), 2);
  EXPECT_TRUE(r.nx.memory.nextCfg.active);
  EXPECT_EQ(r.nx.memory.nextCfg.machineType, 0);
  EXPECT_EQ(r.m->cpu.PC, 0);
  EXPECT_EQ(r.m->cpu.IM, 0);
}

TEST(NextReset, HandOverOnTheFirstSoftResetAfterTheFirmwareChose) {
  ResetRig r;
  r.m->memory.SetBootROM(std::vector<u8>(16, 0xB0));
  int handOvers = 0, replays = 0;
  r.nx.onNextHandOver = [&] { handOvers++; };
  r.nx.replayROMPatches = [&] { replays++; };
  r.reset(0x01);  // still in configuration mode
  EXPECT_EQ(handOvers, 0);
  r.reg(0x03, 0x03);
  // A machine type is now chosen and configuration mode is left, so this reset gets as far as both
  // callbacks.
  r.reset(0x01);
  EXPECT_EQ(handOvers, 1);
  EXPECT_EQ(replays, 1);
  // The first hand-over emptied its callback and cleared the flag that allows the replay, so
  // nothing runs again.
  r.reset(0x01);
  EXPECT_EQ(handOvers, 1);
  EXPECT_EQ(replays, 1);
}

TEST(NextReset, DivMMCAfterEitherReset) {
  for (u8 kind : {u8{1}, u8{2}}) {
    ResetRig r;
    r.withDivMMC();
    r.reg(0x0A, 0x10);
    // 0x5A differs from all four defaults, so an entry that was not reset shows up.
    for (u8 reg : {0xB8, 0xB9, 0xBA, 0xBB}) r.reg(reg, 0x5A);
    r.m->io.WritePort(0x00E3, 0xC5);
    r.div->paged = true;
    r.div->pending = 1;
    r.reset(kind);
    EXPECT_EQ(r.div->ctrl, 0x40);
    EXPECT_FALSE(r.div->paged);
    EXPECT_EQ(r.div->pending, 0);
    EXPECT_EQ((std::array<u8, 4>{r.div->entry0, r.div->valid0, r.div->timing0, r.div->entry1}),
              (std::array<u8, 4>{0x83, 0x01, 0x00, 0xCD}));
    EXPECT_EQ((std::array<u8, 4>{r.readReg(0xB8), r.readReg(0xB9), r.readReg(0xBA), r.readReg(0xBB)}),
              (std::array<u8, 4>{0x83, 0x01, 0x00, 0xCD}));
    // Only the hard reset switches the automapper off; a soft one keeps what register 0x0A set.
    EXPECT_EQ(r.div->automapEnabled, kind == 1);
    EXPECT_EQ(r.m->io.ReadPort(0x00E3), 0x40);
  }
}

TEST(NextReset, HardResetRenewsThePicture) {
  ResetRig r;
  NextVideo& v = *r.nx.video;
  const nextPaletteSystem fresh = newNextPaletteSystem();
  // Register 0x40 selects the palette index and 0x41 writes the colour there.
  r.reg(0x40, 5);
  r.reg(0x41, 0xE0);
  ASSERT_NE(v.nextPalette.palettes[0][5], fresh.palettes[0][5]);
  v.sprites.attrs[3].attr0 = 9;
  v.sprites.patternGeneration[7] = 4;
  v.copper.mem[10] = 0x77;
  v.timex = 6;
  r.reg(0x19, 0x10);  // sprite clip X1
  const u32 version = v.nextPaletteVersion;
  r.reset(0x02);
  EXPECT_EQ(v.nextPalette.palettes, fresh.palettes);
  EXPECT_GT(v.nextPaletteVersion, version);
  EXPECT_EQ(v.sprites.attrs[3].attr0, 0);
  EXPECT_EQ(v.sprites.patternGeneration[7], 5u);
  // Patterns that were never touched move on too, from 0 to 1.
  EXPECT_EQ(v.sprites.patternGeneration[0], 1u);
  EXPECT_EQ(v.copper.mem[10], 0);
  EXPECT_EQ(v.timex, 0);
  // The clip window is back to the full 256 by 192 area, in the order X1, X2, Y1, Y2.
  EXPECT_EQ(r.nx.nextRegs.clip[1].bytes, (std::array<u8, 4>{0, 255, 0, 191}));
}

TEST(NextReset, RegistersReachTheDivMMCAndThePicture) {
  ResetRig r;
  r.withDivMMC();
  r.reg(0x0A, 0x10);
  EXPECT_TRUE(r.div->automapEnabled);
  r.reg(0xBB, 0x80);
  EXPECT_EQ(r.div->entry1, 0x80);
  // Sets MAPRAM, so that the write to register 0x09 has something to clear.
  r.m->io.WritePort(0x00E3, 0x40);
  r.reg(0x09, 0x0C);
  EXPECT_EQ(r.div->ctrl, 0x00);
  EXPECT_EQ(r.readReg(0x09), 0x04);
  r.reg(0x0A, 0x00);
  EXPECT_FALSE(r.div->automapEnabled);
  // The picture still takes its registers.
  r.reg(0x40, 5);
  r.reg(0x41, 0xE0);
  EXPECT_EQ(r.nx.video->nextPalette.palettes[0][5], rgb9From8(0xE0));
}

TEST(NextReset, EntriesThatNeedROM3) {
  struct Case {
    const char* name;
    u8 slot0, reg8C;
    bool paged;
  };
  // Nothing here selects a ROM through the ports, so the first case stays on ROM 0 and the next
  // two depend on register 0x8C alone.
  for (Case c : {Case{"ROM 0", 0xFF, 0x00, false}, Case{"0x8C says ROM 3", 0xFF, 0x30, true},
                 Case{"0x8C says ROM 1", 0xFF, 0x10, false}, Case{"RAM in slot 0", 0x00, 0x30, false}}) {
    ResetRig r;
    r.withDivMMC();
    r.reg(0x0A, 0x10);
    r.reg(0x50, c.slot0);
    r.reg(0x8C, c.reg8C);
    // An opcode fetch at 0x3D00 pages the DivMMC in only over ROM 3, so paged reveals what
    // rom3Visible answered.
    r.div->OnM1(0x3D00, 0, "normal");
    EXPECT_EQ(r.div->paged, c.paged) << c.name;
  }
}

TEST(NextReset, Traces) {
  ResetRig r;
  r.withDivMMC();
  r.nx.divMMCDebug = true;
  // Bits 0 and 1 together count as a hard reset, hence the 2. With no boot ROM loaded,
  // configuration mode stays off.
  auto [out, err] = capturedLog([&] { r.reset(0x03); });
  EXPECT_EQ(out,
            "[nextreg] 0x02 <- 0x03 (reset requested: 2)\n"
            "[next] reset 2 done: config mode false, boot ROM false, machine type 0\n");
}

}  // namespace
}  // namespace tarvo
