/*
 * Exercises the DivMMC inside a whole machine, through ports, memory reads, single processor steps
 * and direct fetch reports. Most tests build a DivRig, whose ROM and RAM pages hold distinct
 * bytes, so that one read tells which memory is showing. Paging tests first report or execute a
 * fetch and then read below 0x4000, because that read is what applies a delayed change. The later
 * tests cover the two card slots, the Multiface and the program-name search over a card image
 * written to disk.
 */
#include "app/card/divmmc.hpp"

#include <gtest/gtest.h>

#include "app/card/card_testing.hpp"
#include "app/machine/machine_test_util.hpp"
#include "base/temp_dir_testing.hpp"

namespace tarvo {
namespace {

using test::MemoryCardImage;
using test::patternImage;

// A machine with a DivMMC whose ROM byte at a is 0xD0 + (a & 0x0F), and whose
// RAM page p holds 0x80 + p throughout.
struct DivRig {
  RomFolder roms;
  std::unique_ptr<Tarvo> m;
  DivMMC* div = nullptr;
  MemoryCardImage* image = nullptr;

  explicit DivRig(std::string_view model = "48k") : m(ModelMachine(roms, model)) {
    std::vector<u8> rom(kDivMMCROMSize);
    for (size_t a = 0; a < rom.size(); a++) rom[a] = static_cast<u8>(0xD0 + (a & 0x0F));
    auto img = std::make_unique<MemoryCardImage>(patternImage(8));
    // The raw pointer is taken before the move, because the size argument below is read through it
    // when img may already be empty. The card owns the image.
    image = img.get();
    div = &EnableDivMMC(*m, std::move(img), image->data.size(), rom);
    for (int p = 0; p < 16; p++) std::fill_n(div->sram(p), kDivMMCROMSize, static_cast<u8>(0x80 + p));
  }
  u8 read(u16 a) { return m->memory.Read(a); }
  // Runs one instruction at pc.
  void step(u16 pc) {
    // Setting PC directly lets a test start at an entry or exit address without a jump that would
    // itself be fetched.
    m->cpu.PC = pc;
    (void)m->cpu.Step();
  }
};

TEST(DivMMC, ControlPortKeepsMAPRAM) {
  struct Case {
    std::vector<u8> writes;
    u8 ctrl;
  };
  // The second case shows that bit 7 and the page bits can be cleared again, unlike bit 6; the
  // third merges the kept 0x40 with 0x85 into 0xC5.
  for (const Case& c :
       {Case{{0x40, 0x00}, 0x40}, Case{{0x83, 0x00}, 0x00}, Case{{0x40, 0x85}, 0xC5}, Case{{0x30}, 0x30}}) {
    // A new rig for each case, since a bit 6 set by one case would stay set in the next.
    DivRig r;
    for (u8 v : c.writes) r.m->io.WritePort(0x00E3, v);
    EXPECT_EQ(r.div->ctrl, c.ctrl);
  }
}

TEST(DivMMC, OverlayReadsAndWrites) {
  // The +3's all-RAM paging puts RAM bank 0 under the overlay.
  DivRig r("plus3");
  r.m->io.WritePort(0x1FFD, 0x01);
  auto& under = r.m->memory.ram[0];
  // 0x11 occurs in neither the rig's ROM (0xD0 to 0xDF) nor its RAM pages (0x80 to 0x8F), so it
  // marks the memory underneath.
  under.fill(0x11);
  struct Case {
    const char* name;
    u8 ctrl;
    bool paged;
    u16 address;
    u8 read;
    u8 value;
    u8* target;  // where a write lands, null: dropped
  };
  const Case cases[] = {
      {"out", 0x00, false, 0x0100, 0x11, 0x55, &under[0x0100]},
      {"automap ROM", 0x00, true, 0x0103, 0xD3, 0x55, nullptr},
      {"automap RAM page 5", 0x05, true, 0x2001, 0x85, 0x55, r.div->sram(5) + 1},
      {"MAPRAM page 3 low", 0x40, true, 0x0010, 0x83, 0x55, nullptr},
      {"MAPRAM page 3 high", 0x43, true, 0x2010, 0x83, 0x55, nullptr},
      {"MAPRAM page 4 high", 0x44, true, 0x2010, 0x84, 0x55, r.div->sram(4) + 0x10},
      {"CONMEM ROM", 0x80, false, 0x0004, 0xD4, 0x55, nullptr},
      {"CONMEM with MAPRAM", 0xC3, false, 0x0004, 0xD4, 0x55, nullptr},
      {"CONMEM RAM", 0x82, false, 0x3FFF, 0x82, 0x55, r.div->sram(2) + 0x1FFF},
      {"above", 0x80, true, 0x4000, r.m->memory.Read(0x4000), 0x55, nullptr},
  };
  for (const Case& c : cases) {
    // ctrl is set directly and not through the port, which would carry MAPRAM over from one case
    // to the next.
    r.div->ctrl = c.ctrl;
    r.div->paged = c.paged;
    EXPECT_EQ(r.read(c.address), c.read) << c.name;
    const auto ramBefore = std::vector<u8>(r.div->ramArea().begin(), r.div->ramArea().end());
    const auto underBefore = under;
    r.m->memory.Write(c.address, c.value);
    // At 0x4000 only the read is checked, as that address would index past the 16 KB bank in
    // under.
    if (c.address >= 0x4000) continue;
    // The whole RAM is compared, not just the target byte, so a write that lands in a wrong page
    // is noticed.
    std::vector<u8> ramWant = ramBefore;
    auto underWant = underBefore;
    if (c.target == &under[c.address])
      underWant[c.address] = c.value;
    else if (c.target)
      ramWant[c.target - r.div->sram(0)] = c.value;
    EXPECT_EQ(std::vector<u8>(r.div->ramArea().begin(), r.div->ramArea().end()), ramWant) << c.name;
    EXPECT_TRUE(r.m->memory.ram[0] == underWant) << c.name;
  }
}

TEST(DivMMC, DelayedEntryTakesTheOpcodeFromBelow) {
  DivRig r;
  r.div->SetAutomapEnabled(true);
  auto& rom = r.m->memory.rom[0];
  rom[0x38] = 0x3E;  // LD A,n: the opcode from the ROM, n from the DivMMC ROM
  rom[0x39] = 0x11;
  r.step(0x38);
  // The DivMMC ROM holds 0xD0 + 9 at 0x0039; 0x11 here would mean that the operand still came from
  // the ROM below.
  EXPECT_EQ(r.m->cpu.A, 0xD9);
  EXPECT_TRUE(r.div->paged);
}

TEST(DivMMC, InterruptResponsesPageNothing) {
  DivRig r;
  r.div->SetAutomapEnabled(true);
  for (std::string_view kind : {"IM1", "NMI", "IM2", "IM0", "IM0-fallback"}) {
    r.div->OnM1(0x0038, 0xFF, kind);
    // The read would apply a pending page-in, so it also shows that the report left none behind.
    EXPECT_EQ(r.read(0x0039), r.m->memory.rom[0][0x39]) << kind;
  }
  // The same address reported as an ordinary fetch does page in, which shows that the kind made
  // the difference above.
  r.div->OnM1(0x0038, 0xFF, "normal");
  EXPECT_EQ(r.read(0x0039), 0xD9);
}

TEST(DivMMC, Entry3DxxPagesForTheOpcodeItself) {
  DivRig r;
  r.div->SetAutomapEnabled(true);
  r.div->ctrl = 0x01;
  // With NOPs below, A can become 0x42 only if the opcode itself is read from the overlay.
  std::fill_n(r.m->memory.rom[0].begin() + 0x3D00, 0x100, u8{0x00});
  // RAM pages start at 0x2000, so 0x3D00 is offset 0x1D00 in the page.
  r.div->sram(1)[0x1D00] = 0x3E;  // LD A,0x42 in the selected page
  r.div->sram(1)[0x1D01] = 0x42;
  r.step(0x3D00);
  EXPECT_EQ(r.m->cpu.A, 0x42);
  EXPECT_TRUE(r.div->paged);
}

TEST(DivMMC, DataReadsOfEntryAddressesPageNothing) {
  DivRig r;
  r.div->SetAutomapEnabled(true);
  r.div->timing0 = 0xFF;  // every restart instant
  for (u16 a : {u16{0x3D00}, u16{0x0038}, u16{0x0000}}) {
    // The code runs at 0x8000, outside the overlay, so the entry address is touched only as data.
    const std::vector<u8> code{0x3A, u8(a & 0xFF), u8(a >> 8)};  // LD A,(a)
    r.m->memory.Load(0x8000, code);
    r.step(0x8000);
    EXPECT_EQ(r.m->cpu.A, r.m->memory.rom[0][a]) << a;
    EXPECT_FALSE(r.div->paged) << a;
  }
}

TEST(DivMMC, ExitRangeTakesTheOverlayOutAfterTheOpcode) {
  // The exit has to work with automatic paging off as well, unlike the entries.
  for (bool automap : {true, false}) {
    DivRig r;
    r.div->SetAutomapEnabled(automap);
    r.div->paged = true;
    r.div->bootROM[0x1FF8] = 0x3E;  // LD A,n: n from the ROM below
    // The DivMMC ROM has 0xD9 at this address, so 0x55 in A shows that the overlay went out
    // between the opcode and its operand.
    r.m->memory.rom[0][0x1FF9] = 0x55;
    r.step(0x1FF8);
    EXPECT_EQ(r.m->cpu.A, 0x55) << automap;
    EXPECT_FALSE(r.div->paged);
  }
}

TEST(DivMMC, AutomapOffDropsTheOverlayAndBlocksEntries) {
  DivRig r;
  // Automatic paging is off in a new DivMMC, so this first report must change nothing.
  r.div->OnM1(0x0038, 0xFF, "normal");
  EXPECT_EQ(r.read(0x0039), r.m->memory.rom[0][0x39]);
  r.div->SetAutomapEnabled(true);
  r.div->OnM1(0x0038, 0xFF, "normal");
  EXPECT_EQ(r.read(0x0039), 0xD9);
  r.div->SetAutomapEnabled(false);
  // The overlay is gone straight away, before another fetch or read.
  EXPECT_FALSE(r.div->paged);
  EXPECT_EQ(r.read(0x0039), r.m->memory.rom[0][0x39]);
}

TEST(DivMMC, ControlPortUnreadableOffTheNext) {
  DivRig r;
  r.m->io.WritePort(0x00E3, 0x81);
  // ReadControl gives no value while controlReadable is false, and the port then reads as 0xFF
  // although the write took effect.
  EXPECT_EQ(r.m->io.ReadPort(0x00E3), 0xFF);
}

TEST(DivMMC, EmptySlotTwo) {
  DivRig r;
  // 0xFD ends in the bits 01: bit 0 high releases slot 1 and bit 1 low selects slot 2.
  r.m->io.WritePort(0x00E7, 0xFD);  // slot 1 released, slot 2 selected
  EXPECT_TRUE(r.div->second);
  // These six bytes are the SD reset command CMD0 with its checksum.
  for (u8 b : {0x40, 0, 0, 0, 0, 0x95}) r.m->io.WritePort(0x00EB, b);
  EXPECT_EQ(r.m->io.ReadPort(0x00EB), 0xFF);
  EXPECT_EQ(r.m->io.ReadPort(0x00EB), 0xFF);
  // Slot 1's card must have seen no byte of the command meant for the empty slot.
  EXPECT_TRUE(r.div->sd->cmdBuf.empty());
  EXPECT_TRUE(r.div->sd->pending.empty());
}

TEST(DivMMC, SecondCard) {
  test::TempDir dir("card2");
  const std::string path = dir.Write("two.img", patternImage(2));
  // A machine without EnableDivMMC has no slots, so the insert is refused before the path is
  // opened.
  auto none = NewTarvo(kAudioBackendSilent);
  auto refused = InsertSecondCard(*none, path, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(), "this machine has no SD card slots (a ZX Spectrum Next booting NextZXOS has)");

  DivRig r;
  auto inserted = InsertSecondCard(*r.m, path, true);
  ASSERT_TRUE(inserted);
  // The result is the write protection, true here because the card was asked for read-only.
  EXPECT_TRUE(*inserted);
  EXPECT_EQ(SecondCardPath(*r.m), path);
  r.m->io.WritePort(0x00E7, 0xFD);
  for (u8 b : {0x40, 0, 0, 0, 0, 0x95}) r.m->io.WritePort(0x00EB, b);
  std::vector<u8> got;
  for (int i = 0; i < 4; i++) got.push_back(r.m->io.ReadPort(0x00EB));
  // 0x01 is the SD idle answer to CMD0; the 0xFF bytes before it are the wait for the answer.
  EXPECT_EQ(got, (std::vector<u8>{0xFF, 0xFF, 0xFF, 0x01}));
  EXPECT_TRUE(r.div->sd->cmdBuf.empty());
  EXPECT_TRUE(r.div->sd->pending.empty());
  auto missing = InsertSecondCard(*r.m, dir.Path() + "/none.img", false);
  EXPECT_FALSE(missing);
  EXPECT_EQ(SecondCardPath(*r.m), path);  // a failed insert keeps the card
  RemoveSecondCard(*r.m);
  EXPECT_EQ(SecondCardPath(*r.m), "");
  EXPECT_EQ(r.m->io.ReadPort(0x00EB), 0xFF);
}

TEST(DivMMC, FetchReportsWaitWhileTheMultifaceIsIn) {
  DivRig r;
  r.div->SetAutomapEnabled(true);
  r.m->memory.SetMultifacePaged(true);
  r.m->cpu.M1Hook(0x0038, 0xFF, "normal");
  EXPECT_EQ(r.div->pending, 0);
  r.m->memory.SetMultifacePaged(false);
  r.m->cpu.M1Hook(0x0038, 0xFF, "normal");
  // Pending and not yet paged: by default the timing bit of 0x0038 is clear, so the entry is a
  // delayed one.
  EXPECT_EQ(r.div->pending, 1);
}

}  // namespace
}  // namespace tarvo

namespace tarvo {
namespace {

// The program-name search reaches the DivMMC's cards: a BASIC program whose
// +3DOS header the card served names the machine's first program.
TEST(DivMMCProgramCards, ABlockServedWithAPlus3DOSHeaderNamesTheProgram) {
  test::TempDir dir("divmmc");
  const std::string path = dir / "card.img";
  std::vector<u8> program(300, 0);
  const std::string_view head = "PLUS3DOS\x1A";
  std::copy(head.begin(), head.end(), program.begin());
  nextcard::Node root = nextcard::NewDir("");
  root.Add("autoexec.bas", program);
  root.Add("Chase.bas", program);
  ASSERT_TRUE(nextcard::NewCard(path, static_cast<i64>(nextcard::kOwnCardBytes), root));
  u64 autoexecAt = 0, chaseAt = 0;
  {
    auto img = nextcard::OpenImage(path);
    ASSERT_TRUE(img);
    auto vol = nextcard::Open(**img);
    ASSERT_TRUE(vol);
    // The byte offset of the file's first cluster is where its +3DOS header lies on the card.
    autoexecAt = vol->geo.clusterOffset(vol->Root.Find("autoexec.bas")->src);
    chaseAt = vol->geo.clusterOffset(vol->Root.Find("Chase.bas")->src);
  }

  auto m = NewTarvo(kAudioBackendSilent);
  auto card = openSDCardImage(path, true);
  ASSERT_TRUE(card);
  DivMMC& div = EnableDivMMC(*m, std::move(card->image), nextcard::kOwnCardBytes, std::vector<u8>(8192));
  EXPECT_EQ(m->FirstProgram(), "") << "nothing served yet";
  test::SPIHost host{*div.sd};
  host.initialise();
  // Command 17 reads a single block and is given a block number here, hence the division by 512.
  // The start-up file is served first, so that naming the program after the first sighting alone
  // would fail.
  for (u64 at : {autoexecAt, chaseAt}) (void)host.exchange(17, static_cast<u32>(at / 512), 2 + 515);
  EXPECT_EQ(m->FirstProgram(), "Chase") << "the start-up file never names the program";
  EXPECT_TRUE(div.sd->programAt.empty()) << "the search takes the card's sightings";
}

}  // namespace
}  // namespace tarvo
