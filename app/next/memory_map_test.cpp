/*
 * Ports and NextREG writes change the memory map here, and the tests check the result from several
 * sides: the processor's reads, the physical store behind nextPhysRead, and the page numbers in
 * nextSlots. Each test builds its own NextRig, so no mapping carries over. Physical addresses
 * count RAM in 8K pages from kRAM and scratch in 16K pages from kScratch.
 */
#include "app/next/memory_map.hpp"

#include <gtest/gtest.h>

#include "app/next/devices_testing.hpp"

namespace tarvo {
namespace {

constexpr u32 kScratch = 0x10000;  // physical address of scratch page 0
constexpr u32 kRAM = 0x40000;      // physical address of RAM page 0

TEST(NextMemory, AlternativeROMIsReadOrWrittenByRegister8C) {
  NextRig r;
  r.nx.memory.nextPhysWrite(kScratch + 3 * 0x4000, 0x5A);  // scratch page 3
  r.m->io.WritePort(0x7FFD, 0x10);                         // ROM bit
  // With 0x80, reads at 0 come from the scratch page, here page 3 at 0x1C000.
  r.reg(0x8C, 0x80);
  EXPECT_EQ(r.m->memory.Read(0x0000), 0x5A);
  r.reg(0x8C, 0xC0);
  EXPECT_EQ(r.m->memory.Read(0x0000), r.m->memory.rom[r.m->memory.romBank()][0]);
  // With 0xC0 the two directions part: reads stay on the ROM, while this write lands in scratch
  // page 3.
  r.m->memory.Write(0x0000, 0x77);
  EXPECT_EQ(r.nx.memory.nextPhysRead(kScratch + 3 * 0x4000), 0x77);
  EXPECT_EQ(r.m->memory.Read(0x0000), r.m->memory.rom[r.m->memory.romBank()][0]);
}

TEST(NextMemory, SlotPagesReadAndKeepWritesByTheirKind) {
  struct Case {
    u8 slot, page;
    u8 before;  // read before any write
    u8 after;   // read after writing 0x42
  };
  const Case cases[] = {
      {2, 200, 0x00, 0x42},  // extra RAM, made on the first write
      {3, 230, 0xFF, 0xFF},  // absent page: the write is lost
      {5, 9, 0x00, 0x42},    // main RAM, bank 4
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "slot " << int(c.slot) << " page " << int(c.page));
    NextRig r;
    r.reg(static_cast<u8>(0x50 + c.slot), c.page);
    const u16 at = static_cast<u16>(c.slot * 0x2000 + 0x123);
    EXPECT_EQ(r.m->memory.Read(at), c.before);
    // Extra RAM must still be unallocated here: a read alone gives 0x00 without creating the page.
    EXPECT_TRUE(r.m->memory.nextExtraRAM.empty());
    r.m->memory.Write(at, 0x42);
    EXPECT_EQ(r.m->memory.Read(at), c.after);
    // 224 pages of 0x2000 from kRAM end exactly at 0x200000, so page 230 lies beyond them and its
    // physical read gives 0.
    EXPECT_EQ(r.nx.memory.nextPhysRead(kRAM + c.page * 0x2000u + 0x123), c.page < 224 ? 0x42 : 0);
  }
}

TEST(NextMemory, LegacyPortsPointTheTopSlotsEvenWhenPagingIsLocked) {
  NextRig r;
  // 0xDFFD bit 0 adds 8 to the bank in 0x7FFD: bank 8 + 3 = 11, so pages 22 and 23.
  r.m->io.WritePort(0xDFFD, 0x01);
  r.m->io.WritePort(0x7FFD, 0x03);
  EXPECT_EQ(r.m->memory.nextSlots[6], 22);
  EXPECT_EQ(r.m->memory.nextSlots[7], 23);
  r.m->io.WritePort(0x7FFD, 0x20);  // locks the 128K paging
  r.m->io.WritePort(0x7FFD, 0x05);
  EXPECT_EQ(r.m->memory.nextSlots[6], 26);
  EXPECT_EQ(r.m->memory.nextSlots[7], 27);
  // The top bank is 0, not 5, because the locking write 0x20 itself carried bank 0.
  EXPECT_EQ(r.m->memory.ramBankTop(), 0);  // the locked 128K state did not move
}

TEST(NextMemory, Register8EPagesThroughTheLegacyPorts) {
  NextRig r;
  r.m->io.WritePort(0x7FFD, 0x03);
  // 0x0D is bank 0 in bits 6-4, with bit 2 for special paging and mode 01 below it. In 0x1FFD the
  // mode sits one bit higher, above the special bit: 01 << 1 | 1 = 3.
  r.reg(0x8E, 0x0D);
  EXPECT_EQ(r.m->memory.port7FFD() & 7, 0);
  EXPECT_EQ(r.m->memory.port1FFD() & 7, 0x03);  // special paging, mode 01
  EXPECT_EQ(r.m->memory.nextSlots[6], 0);
  EXPECT_EQ(r.m->memory.nextSlots[7], 1);
  EXPECT_EQ(r.readReg(0x8E), 0x0D);
  r.reg(0x8E, 0x88 | 0x50);  // bank 5, 0xDFFD bit 0 from bit 7
  EXPECT_EQ(r.m->memory.nextSlots[6], 2 * (8 + 5));
  EXPECT_EQ(r.readReg(0x8E) & 0xF8, 0xD8);
}

TEST(NextMemory, BoardIssueMasksThePhysicalAddress) {
  NextRig r;
  r.nx.memory.nextPhysWrite(kRAM + 5, 0x42);
  ASSERT_TRUE(r.nx.memory.SetNextIssue(5));
  // Issue 5 tells 0x240005 from 0x040005; issue 2 drops bit 21, so both reach the byte written
  // above.
  EXPECT_EQ(r.nx.memory.nextPhysRead(0x200000 | (kRAM + 5)), 0);  // the high store
  ASSERT_TRUE(r.nx.memory.SetNextIssue(2));
  EXPECT_EQ(r.nx.memory.nextPhysRead(0x200000 | (kRAM + 5)), 0x42);
  EXPECT_EQ(r.nx.memory.SetNextIssue(3).error().Message(),
            "-next-issue: 3 is not a board issue Tarvo knows: use 2, 4 or 5");
  // A refused issue leaves the former one in force.
  EXPECT_EQ(r.nx.memory.nextPhys.issue, 2);
}

TEST(NextMemory, PhysicalPagesOfTheShadowStoreAreNotTheProcessorsRAM) {
  NextRig r;
  // The processor's page 10 and the physical page 10 are separate bytes, so neither write may show
  // in the other.
  r.m->memory.ram[5][0] = 0x11;  // page 10
  EXPECT_EQ(r.nx.memory.nextPhysRead(kRAM + 10 * 0x2000), 0);
  r.nx.memory.nextPhysWrite(kRAM + 10 * 0x2000, 0x22);
  EXPECT_EQ(r.m->memory.ram[5][0], 0x11);
  EXPECT_EQ(nextROMRegion(*r.m, kRAM + 10 * 0x2000, 2), (std::vector<u8>{0x22, 0}));
}

TEST(NextMemory, ConfigurationModeShowsTheBankOfRegister04) {
  NextRig r;
  r.nx.memory.nextPhysWrite(kRAM + 1 * 0x2000, 0x61);  // page 1
  r.reg(0x03, 0x07);
  // Bank 16 of 16K starts at 16 * 0x4000 = 0x40000, which is kRAM, so address 0x2000 falls on page
  // 1.
  r.reg(0x04, 16);
  EXPECT_EQ(r.m->memory.Read(0x2000), 0x61);
  r.reg(0x04, 1);  // ROM bank 1, writable
  r.m->memory.Write(0x0010, 0xAB);
  EXPECT_EQ(r.m->memory.rom[1][0x10], 0xAB);
}

TEST(NextMemory, FirmwareChoosingAMachineTypeLeavesConfigurationMode) {
  NextRig r;
  r.m->memory.SetBootROM(std::vector<u8>{0xF3});
  EXPECT_TRUE(r.nx.memory.nextCfg.active);
  EXPECT_EQ(r.m->memory.Read(0x2000), 0xF3);  // the boot ROM, mirrored
  const auto [out, err] = capturedLog([&] { r.reg(0x03, 0x01); });
  EXPECT_EQ(
      out, "Next: the firmware chose machine type 1; only type 3 (+3, the Next's own) is modelled, continuing as +3\n");
  EXPECT_FALSE(r.nx.memory.nextCfg.active);
  EXPECT_FALSE(r.m->memory.bootROMEnabled());
  EXPECT_TRUE(r.m->io.nextConfigLeft);
  const auto [out2, err2] = capturedLog([&] {
    // Going back into configuration mode and choosing type 3 must log nothing, as the message is
    // for other types.
    r.reg(0x03, 0x07);
    r.reg(0x03, 0x03);
  });
  EXPECT_EQ(out2, "");
  EXPECT_EQ(r.nx.memory.nextCfg.machineType, 3);
}

TEST(NextMemory, WritesToTheShownBankReachTheScreenShadow) {
  NextRig r;
  r.m->memory.Write(0x4000, 0x81);  // slot 2, page 10 (bank 5)
  r.m->memory.Write(0x5800, 0x47);
  EXPECT_EQ(r.m->screen.bitmap[0], 0x81);
  EXPECT_EQ(r.m->screen.attributes[0], 0x47);
  // The shadow follows the page, not the address: 0xC001 is offset 1 of page 10, hence bitmap[1].
  r.reg(0x56, 10);  // the same page through slot 6
  r.m->memory.Write(0xC001, 0x18);
  EXPECT_EQ(r.m->screen.bitmap[1], 0x18);
}

}  // namespace
}  // namespace tarvo
