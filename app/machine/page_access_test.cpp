/*
 * Checks reads and writes of a machine's RAM by page and by CPU address, the parsing of a typed
 * load target, and the loading of a raw binary file. Each test builds machines by model name, then
 * either asks a check alone or writes and reads the bytes back by another route, such as the RAM
 * arrays, the peeks or the CPU's own read. Refusals are compared by message text, so rewording an
 * error fails here.
 */
#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

#include "app/machine/machine.hpp"
#include "app/machine/machine_test_util.hpp"

namespace tarvo {
namespace {

// Turns success and failure into one string, so a single comparison covers both outcomes and a
// failed check prints its message.
std::string err(const Result<void>& r) { return r ? "ok" : r.error().Message(); }

TEST(PageAccess, PageChecksPerModel) {
  RomFolder roms;
  auto m48 = ModelMachine(roms, "48k");
  EXPECT_EQ(err(m48->memory.checkPokePage(0, 0, 1)),
            "this model has no paged memory: its RAM is where the CPU sees it");
  auto m = ModelMachine(roms, "128k");
  // Banks are 0x4000 bytes, and only the last one limits the length: 0x3FFC + 10 = 0x4006 is 6 too
  // many, 5 bytes are 1 too many (singular wording), and 4 end exactly at 0x3FFF.
  const std::tuple<int, int, int, std::string> cases[] = {
      {8, 0, 1, "there is no bank 8: they are 0 to 7"},
      {-1, 0, 1, "there is no bank -1: they are 0 to 7"},
      {5, 0x4000, 1, "an address in a bank is 0 to 0x3FFF, not 0x4000"},
      {7, 0x3FFC, 10, "10 bytes from there would pass the last bank, 7, by 6 bytes"},
      {7, 0x3FFC, 5, "5 bytes from there would pass the last bank, 7, by 1 byte"},
      {7, 0x3FFC, 4, "ok"},
  };
  for (const auto& [page, offset, count, want] : cases)
    EXPECT_EQ(err(m->memory.checkPokePage(page, offset, count)), want);
  auto next = ModelMachine(roms, "next");
  EXPECT_EQ(err(next->memory.checkPokePage(0xE0, 0, 1)), "there is no page E0: they are 0 to DF");
  // Next pages hold 0x2000 bytes and are numbered in hex: 0x1000 + 8192 = 0x3000 ends inside the
  // page after 1F, which is 20.
  EXPECT_EQ(next->memory.pageSpanWords(0x1F, 0x1000, 8192), "pages 1F to 20");
}

TEST(PageAccess, WritesRunOnAcrossBanksAndReachTheScreenShadow) {
  RomFolder roms;
  auto m = ModelMachine(roms, "128k");
  const std::vector<u8> ten{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // Four bytes fit at 0x3FFC to 0x3FFF of bank 5; the fifth starts bank 6 at offset 0.
  ASSERT_EQ(err(m->memory.PokePage(5, 0x3FFC, ten)), "ok");
  EXPECT_EQ(m->memory.ram[5][0x3FFF], 4);
  EXPECT_EQ(m->memory.ram[6][0], 5);
  EXPECT_EQ(*m->memory.PeekPage(5, 0x3FFC, 10), ten);
  EXPECT_EQ(m->memory.pageSpanWords(5, 0x3FFC, 10), "banks 5 to 6");
  // Bank 5 is the displayed screen: the shadow changes at once.
  ASSERT_EQ(err(m->memory.PokePage(5, 0x0010, std::vector<u8>{0xAB})), "ok");
  EXPECT_EQ(m->screen.bitmap[0x10], 0xAB);
  // Only the screen object is changed here, so the peek must take the displayed bank's bytes from
  // it. Attributes follow the 6144-byte bitmap, at offset 0x1800.
  m->screen.attributes[0] = 0x47;
  EXPECT_EQ((*m->memory.PeekPage(5, 0x1800, 1))[0], 0x47);
  // A refused write changes nothing.
  EXPECT_NE(err(m->memory.PokePage(7, 0x3FFF, ten)), "ok");
  // The first of the ten bytes, 1, would have fitted here, so 0 proves the refusal came before any
  // byte was stored.
  EXPECT_EQ(m->memory.ram[7][0x3FFF], 0);
}

TEST(PageAccess, CPUMapChecks) {
  RomFolder roms;
  auto m = ModelMachine(roms, "48k");
  // 0xFFFE + 4 = 0x10002, 2 past the top. In the 0x3FFF case the second byte would land in RAM at
  // 0x4000, yet one ROM byte refuses the whole range.
  const std::tuple<int, int, std::string> cases[] = {
      {0xFFFE, 4, "4 bytes at 0xFFFE would pass the top of the 64K address space by 2 bytes"},
      {0x0000, 1,
       "0x0000 is ROM, or no RAM is paged in there, with the memory as it is now: nothing can be written to it "
       "(name a RAM page instead)"},
      {0x3FFF, 2,
       "0x3FFF is ROM, or no RAM is paged in there, with the memory as it is now: nothing can be written to it "
       "(name a RAM page instead)"},
      {0x8000, 0x100, "ok"},
  };
  for (const auto& [addr, count, want] : cases) EXPECT_EQ(err(m->memory.checkPokeMap(addr, count)), want);
  ASSERT_EQ(err(m->memory.PokeMap(0x8000, std::vector<u8>{9, 8})), "ok");
  EXPECT_EQ(m->memory.PeekMap(0x8000, 2), (std::vector<u8>{9, 8}));
  // A peek past the top is cut short rather than refused: of 4 bytes asked for, only the one at
  // 0xFFFF comes back.
  EXPECT_EQ(m->memory.PeekMap(0xFFFF, 4).size(), 1u);

  auto p3 = ModelMachine(roms, "plus2a");
  // Puts RAM at address 0, so the same kind of poke that the 48K refused as ROM now succeeds.
  p3->io.Out(0x1FFD, 0x01);  // all-RAM paging
  EXPECT_EQ(err(p3->memory.PokeMap(0x0000, std::vector<u8>{0x42})), "ok");
  EXPECT_EQ(p3->memory.Read(0x0000), 0x42);
}

TEST(PageAccess, ParseLoadTarget) {
  struct Case {
    const char* address;
    const char* page;
    int wantPage, wantAddress;
    const char* error;
  };
  // A wanted page of -1 means the CPU's view. Bare digits and $ are hex, # is decimal and %
  // binary, so "#100" is 100 and "%101" is 5. A page inside the address wins over an empty or
  // "cpu" page field but must not contradict a numbered one.
  const Case cases[] = {
      {"6:0010", "", 6, 0x10, nullptr},
      {"6:0010", "cpu", 6, 0x10, nullptr},
      {"6:0010", "7", 0, 0, "the address names page 6 and the page is 7"},
      {" $8000 ", "CURRENT", -1, 0x8000, nullptr},
      {"#100", "3", 3, 100, nullptr},
      {"%101", "", -1, 5, nullptr},
      {"x:100", "", 0, 0, "page \"x\": not a number (hex, or #ddd for decimal)"},
      {"10000", "", 0, 0, "address 0x10000 exceeds the 64K address space"},
      {"8000", "zz", 0, 0, "\"zz\" is not a page number (hex, or #ddd for decimal)"},
      {"5:", "", 0, 0, "address \"\": not a base-16 number"},
  };
  for (const Case& c : cases) {
    auto r = ParseLoadTarget(c.address, c.page);
    if (c.error) {
      ASSERT_FALSE(r.has_value()) << c.address;
      EXPECT_EQ(r.error().Message(), c.error);
    } else {
      ASSERT_TRUE(r.has_value()) << c.address << ": " << r.error().Message();
      EXPECT_EQ(*r, std::pair(c.wantPage, c.wantAddress)) << c.address;
    }
  }
}

TEST(PageAccess, LoadBINAt) {
  RomFolder roms;
  const std::string file = roms.path + "/prog.bin", empty = roms.path + "/empty.bin";
  roms.write("prog.bin", {0x3E, 0x01, 0xC9});
  roms.write("empty.bin", {});
  auto m = ModelMachine(roms, "128k");
  // The arguments are file, page (-1 for the CPU's view), address, and start address (-1 leaves PC
  // alone).
  auto r = m->LoadBINAt(file, -1, 0x8000, 0x8000);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(*r, "3 bytes loaded at 0x8000, and started at 0x8000");
  EXPECT_EQ(m->cpu.PC, 0x8000);
  EXPECT_EQ(m->memory.Read(0x8002), 0xC9);
  // Two bytes go to 0x3FFE and 0x3FFF of bank 6 and the third, 0xC9, to the start of bank 7. PC
  // keeps the value from the load before.
  r = m->LoadBINAt(file, 6, 0x3FFE, -1);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(*r, "3 bytes loaded in banks 6 to 7 at 0x3FFE");
  EXPECT_EQ(m->memory.ram[7][0], 0xC9);
  EXPECT_EQ(m->cpu.PC, 0x8000);
  EXPECT_EQ(m->LoadBINAt(empty, -1, 0x8000, -1).error().Message(), empty + " is empty");
  EXPECT_EQ(m->LoadBINAt(file, -1, 0x8000, 0x10000).error().Message(),
            "start address 0x10000 is outside the 64K address space");
  EXPECT_EQ(m->LoadBINAt(file, -1, 0x0000, -1).error().Message().substr(0, 13), "0x0000 is ROM");
  EXPECT_EQ(m->LoadBINAt(roms.path + "/none", -1, 0x8000, -1).error().Message(),
            "open " + roms.path + "/none: no such file or directory");
  EXPECT_EQ(m->LoadBINAt(roms.path, 5, 0, -1).error().Message(), "open " + roms.path + ": is a directory");
  // 0x10001 is 65537 bytes, one more than the limit.
  roms.write("big.bin", std::vector<u8>(0x10001, 1));
  EXPECT_EQ(m->LoadBINAt(roms.path + "/big.bin", 0, 0, -1).error().Message(),
            "read " + roms.path + "/big.bin: the file is 65537 bytes, more than the 65536 accepted");
}

}  // namespace
}  // namespace tarvo
