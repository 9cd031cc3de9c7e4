/*
 * Runs the raw loads on a 48K machine with files made on the spot, and the address parser and the
 * screen sorting on their own. Tests with several loads build a new machine for each, so nothing
 * written by one case can pass for the work of the next. File bytes count up from a chosen value,
 * which lets a test work out what an address should hold.
 */
#include "app/machine/raw_loads.hpp"

#include <gtest/gtest.h>

#include "app/machine/machine_test_util.hpp"

namespace tarvo {
namespace {

// The error's text, or "" for a success.
std::string errorText(const Result<void>& r) { return r ? std::string() : r.error().Message(); }

// The folder is declared before the machine and so outlives it.
class RawLoads : public testing::Test {
 protected:
  // Also called by the tests themselves to replace the machine; the folder and its files stay.
  void SetUp() override { m = ModelMachine(roms, "48k"); }
  std::string file(const std::string& name, std::size_t size, u8 fill) {
    std::vector<u8> bytes(size);
    // The count wraps at 256: a fill of 0x40 and a size of 16 end in 0x4F.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<u8>(fill + i);
    roms.write(name, bytes);
    return roms.path + "/" + name;
  }
  u8 peek(u16 a) { return m->memory.Read(a); }
  RomFolder roms;
  std::unique_ptr<Tarvo> m;
};

TEST(ParseAddrSigned, ReadsEachNotation) {
  struct Case {
    const char* text;
    int want;  // -2: an error
  };
  // Bare digits are hexadecimal, so "10000" is 0x10000, one past the limit, while "#32768" is
  // decimal. "%12" fails because 2 is no binary digit.
  const Case cases[] = {{" -1 ", -1},      {"8000", 0x8000}, {"0x8000", 0x8000}, {"$ffff", 0xFFFF},
                        {"#32768", 32768}, {"%101", 5},      {"10000", -2},      {"#70000", -2},
                        {"0xG1", -2},      {"", -2},         {"-2", -2},         {"%12", -2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // No case wants -3, so the fallback below shows an unexpected error as a mismatch.
    auto got = ParseAddrSigned(c.text);
    if (c.want == -2)
      EXPECT_FALSE(got.has_value());
    else
      EXPECT_EQ(got.value_or(-3), c.want);
  }
}

TEST_F(RawLoads, BinaryLoadsWithinTheAddressSpaceAndIntoRAMOnly) {
  struct Case {
    std::size_t size;
    int address, start;
    std::string error;  // empty: loads
    bool written;
    int pc;  // PC after, -1: unchanged
  };
  // The first two rows lie on either side of the 64K limit. At 0x3FFE the last two bytes would
  // reach RAM, yet the whole load is refused. A start of 0x10000 is only turned down after the
  // write, so its bytes are there but the PC is not set.
  const Case cases[] = {
      {16, 0xFFF0, 0xFFF0, "", true, 0xFFF0},
      {17, 0xFFF0, -1, "is 17 bytes at 0xFFF0: would exceed 64K address space by 1 byte", false, -1},
      {4, 0x0000, -1, "0x0000 is ROM", false, -1},
      {4, 0x3FFE, -1, "0x3FFE is ROM", false, -1},
      {4, 0x8000, -1, "", true, -1},
      {4, 0x8000, 0x8000, "", true, 0x8000},
      {4, 0x8000, 0x10000, "start address 0x10000 is outside the 64K address space", true, -1},
      {0, 0x8000, -1, "is empty", false, -1},
      {0x10001, 0x0000, -1, "b.bin: the file is 65537 bytes, more than the 65536 accepted", false, -1},
  };
  for (const Case& c : cases) {
    SetUp();
    SCOPED_TRACE(testing::Message() << c.size << " bytes at " << c.address << " start " << c.start);
    const std::string path = file("b.bin", c.size, 0x40);
    // No case starts here, so finding this value afterwards proves that the PC was left alone.
    m->cpu.PC = 0x1234;
    const u8 before = peek(static_cast<u16>(c.address));
    auto ok = LoadBIN(*m, path, c.address, c.start);
    if (c.error.empty()) {
      EXPECT_EQ(errorText(ok), "");
    } else {
      // A part of the text is looked for because the full message also holds the path of the
      // test's folder.
      EXPECT_NE(errorText(ok).find(c.error), std::string::npos) << errorText(ok);
    }
    // After a refusal the first byte must be what it was before, whether ROM or RAM.
    EXPECT_EQ(peek(static_cast<u16>(c.address)), c.written ? 0x40 : before);
    if (c.written) {
      EXPECT_EQ(peek(static_cast<u16>(c.address + c.size - 1)), u8(0x40 + c.size - 1));
    }
    EXPECT_EQ(m->cpu.PC, c.pc < 0 ? 0x1234 : c.pc);
  }
}

TEST_F(RawLoads, SafeReturnLoadsEndInALoopAtFFF0) {
  // The code is not run; the test looks only at the bytes, SP and PC that the load leaves.
  const std::string path = file("r.bin", 4, 0xC9);
  m->cpu.SP = 0xFF00;
  m->cpu.PC = 0x1234;
  ASSERT_EQ(errorText(LoadBINWithSafeReturn(*m, path, 0x8000, 0x8000)), "");
  EXPECT_EQ(m->cpu.PC, 0x8000);
  // Two below 0xFF00, with the return address 0xFFF0 stored low byte first.
  EXPECT_EQ(m->cpu.SP, 0xFEFE);
  EXPECT_EQ(peek(0xFEFE), 0xF0);
  EXPECT_EQ(peek(0xFEFF), 0xFF);
  EXPECT_EQ(peek(0xFFF0), 0x18);
  EXPECT_EQ(peek(0xFFF1), 0xFE);
  EXPECT_EQ(peek(0x8000), 0xC9);

  // Out of range: the bytes stay written, nothing else changes.
  SetUp();
  m->cpu.SP = 0xFF00;
  m->cpu.PC = 0x1234;
  EXPECT_EQ(errorText(LoadBINWithSafeReturn(*m, path, 0x9000, 0x10000)),
            "start address 0x10000 is outside the 64K address space");
  EXPECT_EQ(peek(0x9000), 0xC9);
  EXPECT_EQ(m->cpu.SP, 0xFF00);
  EXPECT_EQ(m->cpu.PC, 0x1234);
  // The loop is not written either when the start is refused.
  EXPECT_EQ(peek(0xFFF0), 0);
}

TEST_F(RawLoads, ScreensGoToTheScreenMemoryOrAreRefused) {
  struct Case {
    const char* name;
    std::size_t size;
    std::string error;
    u16 lastWritten;  // the last address written (0: none)
  };
  // 6144 bytes end at 0x4000 + 6143 = 0x57FF, and 7000 are cut to 6912, ending at 0x5AFF. The
  // plain name d.scr is taken as hi-res by its size of 12289, while c.hires.scr is held to the
  // size its name demands.
  const Case cases[] = {
      {"a.scr", 6144, "", 0x57FF},
      {"b.scr", 7000, "", 0x5AFF},
      {"c.hires.scr", 6912, "a Timex screen is 12288 bytes; this is 6912", 0},
      {"d.scr", 12289, "this machine has no Timex hi-res mode, which this screen is in", 0},
      {"e.hicol.scr", 12288, "this machine has no Timex hi-colour mode, which this screen is in", 0},
      {"f.scr", 0, "is empty", 0},
      {"g.scr", 12290, "g.scr: the file is 12290 bytes, more than the 12289 accepted", 0},
  };
  for (const Case& c : cases) {
    SetUp();
    SCOPED_TRACE(c.name);
    // Clears one byte more than a standard screen, so the address after the last one written can
    // be checked as well.
    m->memory.Load(0x4000, std::vector<u8>(6912 + 1, 0));
    const std::string path = file(c.name, c.size, 1);
    auto ok = LoadSCR(*m, path);
    if (c.error.empty()) {
      ASSERT_EQ(errorText(ok), "");
    } else {
      EXPECT_NE(errorText(ok).find(c.error), std::string::npos) << errorText(ok);
    }
    if (c.lastWritten) {
      EXPECT_EQ(peek(0x4000), 1);
      EXPECT_EQ(peek(c.lastWritten), u8(1 + (c.lastWritten - 0x4000)));
      // For b.scr an uncut load would leave 1 here, as byte 6912 of the file is 1 + 6912 = 0x1B01,
      // cut to 8 bits.
      EXPECT_EQ(peek(c.lastWritten + 1), 0);
    } else {
      // A refused screen leaves the cleared memory as it was.
      EXPECT_EQ(peek(0x4000), 0);
    }
  }
}

TEST(TimexScreenKind, ByNameAndContent) {
  std::vector<u8> flat(12288, 0x38), busy(12288);
  // 7 is odd, so the products run through all 256 byte values, far more than a hi-colour half may
  // hold.
  for (std::size_t i = 0; i < busy.size(); ++i) busy[i] = static_cast<u8>(i * 7);
  struct Case {
    const char* name;
    const std::vector<u8>* data;
    bool hires, timex;
  };
  const std::vector<u8> std6912(6912), odd(12289);
  // The first two rows are told apart by content. The third is all zeros yet hi-res, because its
  // size decides first, and in the last two the name overrules the content, in either letter case.
  const Case cases[] = {{"x.scr", &flat, false, true},      {"x.scr", &busy, true, true},
                        {"x.scr", &odd, true, true},        {"x.scr", &std6912, false, false},
                        {"x.HIRES.scr", &flat, true, true}, {"x.hicol.scr", &busy, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto k = timexScreenKind(c.name, *c.data);
    ASSERT_TRUE(k.has_value());
    EXPECT_EQ(k->first, c.hires);
    EXPECT_EQ(k->second, c.timex);
  }
}

}  // namespace
}  // namespace tarvo
