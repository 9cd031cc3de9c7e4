/*
 * Runs the ROM switches on machines of several models and checks the bank contents, messages,
 * warnings and returned errors. The fixture writes ROM files into a folder, builds a machine,
 * applies the switches and collects what the sink receives. Each file is filled with one repeated
 * byte, so reading a single ROM address tells which switch wrote it last. Only the Next test
 * passes willBoot and drives the reset service; the others run their switches at once or just
 * build patches.
 */
#include "app/program/rom_switches.hpp"

#include <gtest/gtest.h>

#include "app/machine/companions.hpp"
#include "app/machine/machine_test_util.hpp"
#include "app/next/devices.hpp"

namespace tarvo {
namespace {

// The error's text, or "" for a success.
std::string errorText(const Result<void>& r) { return r ? std::string() : r.error().Message(); }

class ROMSwitches : public testing::Test {
 protected:
  // Replaces the machine and empties both message lists, so a test can call it again to start
  // afresh between cases.
  void model(std::string_view key) {
    m = ModelMachine(roms, key);
    said.clear();
    warned.clear();
  }
  std::string file(const std::string& name, std::size_t size, u8 fill) {
    roms.write(name, std::vector<u8>(size, fill));
    return roms.path + "/" + name;
  }
  // Stands for a start without a firmware boot: willBoot is false, so the patches run before this
  // returns.
  Result<void> apply(std::string_view rom, std::array<std::string, 4> romN, const romBinFlags& bin = {}) {
    const romSink sink{[this](std::string_view s) { said.emplace_back(s); },
                       [this](std::string_view s) { warned.emplace_back(s); }};
    return applyROMSwitches(*m, false, sink, rom, romN, bin);
  }
  // The default address is where the -rom-bin file of LaterSwitchesOfABankWin lands, so the same
  // call shows both whole-file and built banks.
  u8 bank(int b, std::size_t at = 0x100) { return m->memory.rom[std::size_t(b)][at]; }

  RomFolder roms;
  std::unique_ptr<Tarvo> m;
  std::vector<std::string> said, warned;
};

TEST(HashFile, GivesTheSHA256InLowerCaseHex) {
  RomFolder dir;
  // "abc" is a well-known SHA-256 test message, so the expected digest does not depend on this
  // code.
  dir.write("abc", {'a', 'b', 'c'});
  EXPECT_EQ(hashFile(dir.path + "/abc").value_or(""),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_FALSE(hashFile(dir.path + "/missing").has_value());
}

// A Next whose firmware boots: nothing now, one warning, and the switches
// again when the firmware hands over after choosing the machine type.
TEST_F(ROMSwitches, ANextKeepsThemForTheFirmwareHandOver) {
  model("next");
  NextDevices& nx = AttachNext(*m);
  m->memory.SetBootROM(std::vector<u8>(16, 0xB0));
  const std::string a = file("a.rom", 16384, 0xAA);
  // The sink is built here because apply always passes false for willBoot.
  const romSink sink{[this](std::string_view s) { said.emplace_back(s); },
                     [this](std::string_view s) { warned.emplace_back(s); }};
  const u8 before = bank(0);
  ASSERT_EQ(errorText(applyROMSwitches(*m, true, sink, "", {a, "", "", ""}, {})), "");
  EXPECT_EQ(bank(0), before);
  EXPECT_TRUE(said.empty());
  EXPECT_EQ(warned,
            (std::vector<std::string>{
                "a Next loads its ROMs from its card, about 450 frames in, and replaces the ROM banks: the ROM "
                "switches (-rom, -romN, -rom-bin) are applied when it has done, and again after a hard reset; "
                "-rom-fill rom, -rom-save and the warning for a file that does not fit use the ROMs it loaded"}));
  // The register write asks for a soft reset and the reset service then acts on it; the kept
  // patches run from there.
  auto softReset = [&] {
    nx.nextRegWriteDirect(0x02, 0x01);
    m->nextReset->Service();
  };
  softReset();  // still in configuration mode
  EXPECT_EQ(bank(0), before);
  // Chooses the machine type, which ends configuration mode. The next soft reset is therefore the
  // firmware's hand-over, and the patches run.
  nx.nextRegWriteDirect(0x03, 0x03);
  softReset();
  EXPECT_EQ(bank(0), 0xAA);
  // A single message shows that the first soft reset ran nothing.
  EXPECT_EQ(said, (std::vector<std::string>{"ROM bank 0 overridden: " + a}));
}

TEST_F(ROMSwitches, LaterSwitchesOfABankWin) {
  // The +3 has banks 0 to 3, so the list's third element has a bank to go to and bank 3 can be
  // checked as untouched.
  model("plus3");
  const std::string a = file("a.rom", 16384, 0xAA), b = file("b.rom", 16384, 0xBB), c = file("c.rom", 16384, 0xCC);
  const std::string bin = file("p.bin", 16, 0x77);
  const u8 bank1 = bank(1), bank3 = bank(3);
  romBinFlags f;
  f.bin = bin;
  f.at = "0x100";
  f.fill = "rom";
  // Bank 0 is written three times: a from the list, c from -rom0, then 16 bytes of p.bin at
  // 0x100-0x10F. The read at 0x110 is thus the first byte after the file.
  ASSERT_EQ(errorText(apply(a + ", ," + b, {c, "", "", ""}, f)), "");
  EXPECT_EQ(bank(0), 0x77);         // -rom-bin over -rom0 over -rom element 0
  EXPECT_EQ(bank(0, 0x110), 0xCC);  // around the file, the bank -rom0 left
  EXPECT_EQ(bank(1), bank1);        // the empty element changes nothing
  EXPECT_EQ(bank(2), 0xBB);
  EXPECT_EQ(bank(3), bank3);
  const std::vector<std::string> want{
      "ROM bank 0 overridden: " + a, "ROM bank 2 overridden: " + b, "ROM bank 0 overridden: " + c,
      "ROM bank 0 built: p.bin at 0x0100-0x010F (16 bytes), around it what ROM bank 0 held"};
  EXPECT_EQ(said, want);
  EXPECT_TRUE(warned.empty());
}

TEST_F(ROMSwitches, FailuresWarnOrStopAsTheirSwitchSays) {
  // One command line and its expected result. The texts in error and warned are compared as
  // beginnings only.
  struct Case {
    std::string rom, rom1;
    romBinFlags bin;
    std::string error;  // empty: no error returned
    std::vector<std::string> warned;
  };
  model("48k");
  const std::string big = file("big.bin", 20000, 0x11), small = file("s.rom", 100, 1);
  const std::string missing = roms.path + "/none.rom";
  // The 48K has one bank of 16384 bytes. The 20000-byte file would end at 19999 (0x4E1F), so 20000
  // - 16384 = 3616 bytes are cut. The -rom-save case expects the cut warning as well as its error,
  // because the image is built before the save is refused.
  const Case cases[] = {
      {missing, "", {}, "", {"-rom bank 0: error reading ROM bank 0 override " + missing + ": open " + missing}},
      {"", small, {}, "", {"-rom1: rom bank 1 not valid for this model (valid range: 0-0)"}},
      {small, "", {}, "", {"-rom bank 0: ROM bank must be 16384 bytes, got 100"}},
      {"",
       "",
       {big, "", "zero", 0, ""},
       "",
       {"-rom-bin: 20000 bytes at 0x0000 end at 0x4E1F, past the 16 KiB ROM (0x3FFF); cut at 0x3FFF, 3616 bytes "
        "left out"}},
      {"", "", {big, "", "zero", 1, ""}, "-rom-bank 1 not valid for this model (valid range: 0-0)", {}},
      {"",
       "",
       {big, "", "zero", 0, big},
       "-rom-save: " + big + " is the -rom-bin file; give another name",
       {"-rom-bin: 20000 bytes at 0x0000"}},
      {"", "", {big, "0x4000", "zero", 0, ""}, "-rom-at: ", {}},
      {"", "", {missing, "", "zero", 0, ""}, "-rom-bin: cannot read " + missing, {}},
  };
  for (const Case& c : cases) {
    model("48k");
    SCOPED_TRACE(c.rom + "|" + c.rom1 + "|" + c.bin.bin + "|" + c.bin.save);
    auto ok = apply(c.rom, {"", c.rom1, "", ""}, c.bin);
    if (c.error.empty()) {
      EXPECT_EQ(errorText(ok), "");
    } else {
      EXPECT_TRUE(!ok && errorText(ok).starts_with(c.error)) << errorText(ok);
    }
    // Has to be an ASSERT: with fewer warnings than expected, the loop below would read past the
    // end of warned.
    ASSERT_EQ(warned.size(), c.warned.size());
    for (std::size_t i = 0; i < c.warned.size(); ++i) EXPECT_TRUE(warned[i].starts_with(c.warned[i])) << warned[i];
  }
}

TEST_F(ROMSwitches, RomBinSaveWritesTheBuiltImage) {
  model("48k");
  romBinFlags f;
  f.bin = file("p.bin", 4, 0x5A);
  // Two bytes below the end of the ROM, so two of the file's four bytes fit, at 0x3FFE and 0x3FFF.
  // The saved image is still a full 16384 bytes.
  f.at = "$3FFE";
  f.save = roms.path + "/built.rom";
  ASSERT_EQ(errorText(apply("", {"", "", "", ""}, f)), "");
  std::ifstream saved(f.save, std::ios::binary);
  std::vector<u8> bytes((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 16384u);
  EXPECT_EQ(bytes[0x3FFD], 0);
  EXPECT_EQ(bytes[0x3FFE], 0x5A);
  EXPECT_EQ(bytes[0x3FFF], 0x5A);
  EXPECT_EQ(said.back(), "ROM bank 0 built: p.bin at 0x3FFE-0x3FFF (2 bytes), around it zeroes, saved as " + f.save);
}

TEST_F(ROMSwitches, KeysNameTheFileDigestAndTheOptions) {
  model("48k");
  romBinFlags f;
  f.bin = file("k.bin", 3, 0);
  f.at = "$10";
  f.fill = "rom";
  f.bank = 0;
  auto p = romBinPatch(f);
  ASSERT_TRUE(p.has_value());
  // The key holds the address as typed and quoted, not the parsed number, so "$10" and "0x10"
  // would give different keys.
  EXPECT_EQ(p->key, "rom-bin sha256:" + hashFile(f.bin).value() + " at \"$10\" fill rom bank 0");
  EXPECT_TRUE(p->fatal);
  // Neither bank 2 on a 48K nor a 3-byte file is refused here: making a patch only reads and
  // hashes, and the bank and size are tested when it runs.
  auto w = romFilePatch("-rom2", 2, f.bin);
  ASSERT_TRUE(w.has_value());
  EXPECT_EQ(w->key, "rom bank 2 sha256:" + hashFile(f.bin).value());
  EXPECT_FALSE(w->fatal);
}

}  // namespace
}  // namespace tarvo
