/*
 * Checks the memory tools' view of a 48K, 128K, +3 and Next machine. The tests change the paging
 * through the same memory object they then query, so names and addresses must follow the current
 * mapping and not the one at start-up. Reads and writes are checked across spaces: a byte written
 * through a bank must show in the CPU's view, and the other way round.
 */
#include <gtest/gtest.h>

#include "app/machine/machine.hpp"
#include "app/machine/machine_test_util.hpp"

namespace tarvo {
namespace {

TEST(HotMemory, SpacesPerModel) {
  RomFolder roms;
  auto m48 = ModelMachine(roms, "48k");
  ASSERT_EQ(m48->memory.hotSpaces().size(), 1u);
  EXPECT_EQ(m48->memory.hotName(-1), "CPU address space (64K, as paged in now)");
  EXPECT_EQ(m48->memory.hotSize(-1), 0x10000);
  auto m128 = ModelMachine(roms, "128k");
  const auto banks = m128->memory.hotSpaces();
  ASSERT_EQ(banks.size(), 9u);
  EXPECT_EQ(banks[0].Page, -1);
  EXPECT_EQ(banks[8].Page, 7);
  EXPECT_EQ(m128->memory.hotSize(3), 16384);
  auto next = ModelMachine(roms, "next");
  const auto pages = next->memory.hotSpaces();
  // One CPU space and 224 pages; the last page is 223, which is DF in hex.
  ASSERT_EQ(pages.size(), 225u);
  EXPECT_EQ(next->memory.hotName(pages.back().Page), "Page DF (8K)");
  EXPECT_EQ(next->memory.hotSize(0), 8192);
}

TEST(HotMemory, NamesCarryMappingAndScreen) {
  RomFolder roms;
  auto m = ModelMachine(roms, "128k");
  m->memory.SetPaging(0x08 | 0x07);  // bank 7 at 0xC000, bank 7 displayed
  EXPECT_EQ(m->memory.hotName(7), "Bank 7 (16K): at 0xC000, screen");
  // Bit 3 stays set while bank 3 takes the top slot, so bank 7 loses its address but is still the
  // screen.
  m->memory.SetPaging(0x08 | 0x03);
  EXPECT_EQ(m->memory.hotName(7), "Bank 7 (16K): screen");
  EXPECT_EQ(m->memory.hotName(5), "Bank 5 (16K): at 0x4000");
  // With bit 3 clear the screen is bank 5, which now also sits at 0xC000 beside its place at
  // 0x4000. A bank mapped twice lists both addresses in ascending order.
  m->memory.SetPaging(0x05);
  EXPECT_EQ(m->memory.hotName(5), "Bank 5 (16K): at 0x4000, 0xC000, screen");
  EXPECT_EQ(m->memory.hotName(4), "Bank 4 (16K)");

  auto p3 = ModelMachine(roms, "plus3");
  p3->memory.SetPlus3Paging(0x01 | 0x04);  // special mode 2: banks 4, 5, 6, 3
  EXPECT_EQ(p3->memory.pageMappedAt(4), (std::vector<u16>{0x0000}));
  EXPECT_EQ(p3->memory.pageMappedAt(3), (std::vector<u16>{0xC000}));

  auto next = ModelMachine(roms, "next");
  EXPECT_EQ(next->memory.hotName(0x0B), "Page B (8K): at 0x6000, screen");
  EXPECT_EQ(next->memory.hotName(0x0A), "Page A (8K): at 0x4000, screen");
  // Slot 7 starts at 7 * 0x2000 = 0xE000, giving page 0x0A a second address.
  next->memory.nextSlots[7] = 0x0A;
  EXPECT_EQ(next->memory.pageMappedAt(0x0A), (std::vector<u16>{0x4000, 0xE000}));
  EXPECT_TRUE(next->memory.pageMappedAt(0xFF).empty());  // a ROM slot is no page
}

TEST(HotMemory, ReadsAndWritesBySpace) {
  RomFolder roms;
  auto m = ModelMachine(roms, "128k");
  ASSERT_TRUE(m->memory.hotWrite(5, 0, 0x42));
  EXPECT_EQ(m->memory.Read(0x4000), 0x42);
  EXPECT_EQ(m->memory.hotRead(-1, 0x4000, 1), (std::vector<u8>{0x42}));
  EXPECT_EQ(m->memory.hotRead(5, 0x3FFE, 10).size(), 2u);  // cut at the bank's end
  EXPECT_TRUE(m->memory.hotRead(5, -1, 4).empty());
  EXPECT_TRUE(m->memory.hotRead(5, 0x4000, 4).empty());
  // Offset 0 passes the size check, so here it is the page lookup that has to refuse bank 9.
  EXPECT_TRUE(m->memory.hotRead(9, 0, 4).empty());
  EXPECT_EQ(m->memory.hotRead(-1, 0xFFFF, 4).size(), 1u);

  const auto outside = m->memory.hotWrite(5, 0x4000, 1);
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().Message(), "0x4000 is outside the space");
  const auto rom = m->memory.hotWrite(-1, 0x1000, 1);
  ASSERT_FALSE(rom);
  // The byte is still 0 and not the 1 that was offered, so the refused write changed nothing.
  EXPECT_EQ(m->memory.hotRead(-1, 0x1000, 1), (std::vector<u8>{0}));
  // Bank 0 is in the top slot here, so the write through the CPU's view lands in its first byte.
  ASSERT_TRUE(m->memory.hotWrite(-1, 0xC000, 7));
  EXPECT_EQ(m->memory.ram[0][0], 7);
}

}  // namespace
}  // namespace tarvo
