// The machine's turbo loading frames with a real tape player: what reaches
// the real memory and the screen, and when.
#include <functional>

#include <gtest/gtest.h>

#include "app/machine/headless.hpp"
#include "app/machine/machine_test_util.hpp"
#include "app/tape/tape.hpp"
#include "pkg/tap/tap.hpp"

namespace tarvo {
namespace {

const std::string kTurboRoms = std::string(TARVO_SHARED_DIR) + "/roms";

// A TAP image of headerless data blocks (flag 0xFF) holding the payloads.
std::vector<u8> dataTape(std::initializer_list<std::vector<u8>> payloads) {
  std::vector<u8> image;
  for (const auto& p : payloads) {
    const std::vector<u8> b = tap::dataBlock(p);
    image.insert(image.end(), b.begin(), b.end());
  }
  return image;
}

// Loads the image into m's tape player and plays it in the turbo mode; with
// boundaries, records the first pulse of each block as the block boundaries
// (a TZX image records them; a TAP image does not).
TapePlayer& playTurbo(Tarvo& m, const std::vector<u8>& image, bool boundaries = true) {
  TapePlayer& tape = InstallTape(m);
  EXPECT_TRUE(tape.loadTAP(image));
  tape.st.Loaded = true;
  if (boundaries)
    for (const BlockPulses& b : tape.st.blockPulses) tape.st.BlockBoundaries.push_back(b.first);
  tape.SetMode(kTapeTurbo);
  tape.Play();
  return tape;
}

// Calls the ROM's LD-BYTES for a data block of n bytes at at; it returns to
// a JR $ at 0x8000.
void callLoadBytes(Tarvo& m, u16 at, u16 n) {
  m.memory.Write(0x8000, 0x18);
  m.memory.Write(0x8001, 0xFE);
  m.cpu.SP = 0xFF00;
  m.memory.Write(0xFEFE, 0x00);
  m.memory.Write(0xFEFF, 0x80);
  m.cpu.SP = 0xFEFE;
  m.cpu.SetIX(at);
  m.cpu.SetDE(n);
  m.cpu.A = 0xFF;
  m.cpu.F = 0x01;  // carry: load, not verify
  m.cpu.PC = 0x0556;
  m.cpu.IFF1 = m.cpu.IFF2 = false;
}

// A picture: every byte of the bitmap and attributes a function of its place.
std::vector<u8> picture() {
  std::vector<u8> p(kScreenSize);
  for (std::size_t i = 0; i < p.size(); i++) p[i] = u8(i * 7 >> 3);
  return p;
}

bool shadowShows(const Tarvo& m, const std::vector<u8>& p) {
  return std::equal(m.screen.bitmap.begin(), m.screen.bitmap.end(), p.begin()) &&
         std::equal(m.screen.attributes.begin(), m.screen.attributes.end(), p.begin() + kScreenBitmapSize);
}

std::unique_ptr<Tarvo> realMachine(std::string_view model) {
  auto made = NewHeadlessMachine(model, kTurboRoms);
  if (!made) return nullptr;
  return std::move(*made);
}

// The loaded bytes stay in the flat copy while their block loads and reach
// the machine (the shadow shows the picture) as its last pulse plays, before
// the next block's boundary, whether the image records boundaries or not.
TEST(Turbo, TheLoadingScreenReachesTheShadowAsItsBlockEnds) {
  if (!realMachine("48k")) GTEST_SKIP() << "no ROM images in " << kTurboRoms;
  const std::vector<u8> pic = picture();
  for (const bool boundaries : {false, true}) {
    SCOPED_TRACE(boundaries ? "block boundaries recorded (TZX)" : "none recorded (TAP)");
    auto m = realMachine("48k");
    TapePlayer& tape = playTurbo(*m, dataTape({pic, std::vector<u8>(16, 0x55)}), boundaries);
    callLoadBytes(*m, 0x4000, kScreenSize);
    const int end = tape.st.blockPulses[0].end, second = tape.st.blockPulses[1].first;
    bool seenMidLoad = false;
    int frames = 0;
    while (tape.st.Position < end && frames++ < 10000) {
      m->RunTurboAwareFrame(false);
      EXPECT_TRUE(m->turboActive);
      if (tape.st.Position < end) {
        // Loaded bytes stay in the flat copy: the shadow has none of them.
        EXPECT_FALSE(shadowShows(*m, pic));
        if (m->cpu.IX() > 0x4800 && m->cpu.IX() < 0x5800) {
          seenMidLoad = true;
          EXPECT_EQ(m->screen.bitmap[0], 0);
          EXPECT_EQ((*m->turboMem)[0x4000], pic[0]);
        }
      }
    }
    ASSERT_GE(tape.st.Position, end);
    ASSERT_LT(tape.st.Position, second) << "the frame ended in the gap";
    EXPECT_TRUE(seenMidLoad);
    EXPECT_TRUE(shadowShows(*m, pic));
    EXPECT_TRUE(m->turboActive);
    EXPECT_EQ(m->turboNextBoundary, 1);
    while (tape.st.Position < second && frames++ < 10000) m->RunTurboAwareFrame(false);
    EXPECT_EQ(m->turboNextBoundary, boundaries ? 2 : 1);
    EXPECT_EQ(m->cpu.PC, 0x8000);  // LD-BYTES returned
    EXPECT_TRUE(m->cpu.F & 1) << "the block loaded without error";
  }
}

TEST(Turbo, StoppingMidBlockCopiesThePartialBlockAndReturnsToNormalFrames) {
  auto m = realMachine("48k");
  if (!m) GTEST_SKIP() << "no ROM images in " << kTurboRoms;
  std::vector<u8> data(2000);
  for (std::size_t i = 0; i < data.size(); i++) data[i] = u8(i | 1);
  TapePlayer& tape = playTurbo(*m, dataTape({data}));
  callLoadBytes(*m, 0x9000, u16(data.size()));
  for (int f = 0; f < 10000 && m->cpu.IX() < 0x9000 + 500; f++) m->RunTurboAwareFrame(false);
  ASSERT_GE(m->cpu.IX(), 0x9000 + 500);
  ASSERT_TRUE(m->turboActive);
  const int loaded = m->cpu.IX() - 0x9000;
  tape.Stop();
  const i64 before = m->frameCount;
  m->RunTurboAwareFrame(false);
  EXPECT_FALSE(m->turboActive);
  EXPECT_EQ(m->cpu.FastMem, nullptr);
  EXPECT_EQ(m->cpu.FastPort, nullptr);
  EXPECT_TRUE(bool(m->cpu.ContendedMemDelay)) << "contention is back";
  EXPECT_EQ(m->turboNextBoundary, 0);
  EXPECT_EQ(m->frameCount, before + 1);
  for (int i = 0; i < loaded; i++) ASSERT_EQ(m->memory.Read(u16(0x9000 + i)), data[std::size_t(i)]) << i;
  EXPECT_EQ(m->memory.Read(u16(0x9000 + data.size() - 1)), 0) << "the rest never came";
}

// A program at 0x8000 (in flat memory during turbo frames):
//   ld a,0x11 ; ld (0xC000),a      marks the bank at 0xC000
//   ld bc,0x7FFD ; ld a,0x30 ; out (c),a
//   ld a,0x22 ; ld (0xC001),a      marks the bank there now
//   ld a,0x99 ; ld (0x0000),a      a write to ROM
//   ld a,0x10 ; out (c),a          ignored once locked
//   jr $
const std::vector<u8> kPager = {0x3E, 0x11, 0x32, 0x00, 0xC0, 0x01, 0xFD, 0x7F, 0x3E, 0x30, 0xED, 0x79, 0x3E, 0x22,
                                0x32, 0x01, 0xC0, 0x3E, 0x99, 0x32, 0x00, 0x00, 0x3E, 0x10, 0xED, 0x79, 0x18, 0xFE};

TEST(Turbo, PagingThroughTheFlatPorts) {
  RomFolder roms;
  struct Case {
    const char* model;
    u8 romBank, bankAtTop;
    bool locked;
    int firstMarkBank, secondMarkBank;
  } cases[] = {
      // 0x30: ROM 1, bank 0 at 0xC000, locked; the first mark went to bank 7.
      {"128k", 1, 0, true, 7, 0},
      // The 48K has no paging port: everything stays in its one layout.
      {"48k", 0, 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    auto m = ModelMachine(roms, c.model);
    m->memory.SetPaging(0x07);  // bank 7 at 0xC000 on the 128K
    for (std::size_t i = 0; i < kPager.size(); i++) m->memory.Write(u16(0x8000 + i), kPager[i]);
    m->cpu.PC = 0x8000;
    m->cpu.IFF1 = m->cpu.IFF2 = false;
    const u8 rom0 = m->memory.rom[0][0], rom1 = m->memory.rom[1][0];
    TapePlayer& tape = playTurbo(*m, dataTape({std::vector<u8>(4000, 0)}));
    m->RunTurboAwareFrame(false);
    ASSERT_TRUE(m->turboActive);
    EXPECT_EQ(m->cpu.PC, 0x801A);
    EXPECT_EQ((*m->turboMem)[0], m->turboSlotPage[0] == 1 ? rom1 : rom0) << "the flat ROM took no write";
    // The real paging has not moved yet.
    EXPECT_EQ(m->memory.pagingLocked(), false);
    tape.Stop();
    m->RunTurboAwareFrame(false);
    ASSERT_FALSE(m->turboActive);
    EXPECT_EQ(m->memory.romBank(), c.romBank);
    EXPECT_EQ(m->memory.ramBankTop(), c.bankAtTop);
    EXPECT_EQ(m->memory.pagingLocked(), c.locked);
    EXPECT_EQ(m->memory.ram[std::size_t(c.firstMarkBank)][0], 0x11);
    EXPECT_EQ(m->memory.ram[std::size_t(c.secondMarkBank)][1], 0x22);
    EXPECT_EQ(m->memory.rom[0][0], rom0);
    EXPECT_EQ(m->memory.rom[1][0], rom1);
  }
}

// Port writes of a program that runs while a turbo tape plays (through
// turbo frames on the models that have them, normal frames on the others)
// reach the machine as in an ordinary frame: the border and the sound chip
// at once, the paging once the flat copies are synced back.
TEST(Turbo, PortWritesReachTheMachine) {
  RomFolder roms;
  struct Case {
    const char* what;
    const char* model;
    std::vector<u8> code;  // at 0x8000, ended by JR $
    bool turbo;            // turbo frames run
    bool atOnce;           // seen while the tape still plays
    std::function<bool(const Tarvo&)> seen;
  };
  const Case cases[] = {
      {"border",
       "48k",
       {0x3E, 0x04, 0xD3, 0xFE},
       true,
       true,
       [](const Tarvo& m) { return m.io.borderColor == 4 && m.io.ulaLastOut == 0x04; }},
      {"border 128K",
       "128k",
       {0x3E, 0x02, 0xD3, 0xFE},
       true,
       true,
       [](const Tarvo& m) { return m.io.borderColor == 2; }},
      // LD BC,0xFFFD ; LD A,7 ; OUT (C),A ; LD B,0xBF ; LD A,0x3E ; OUT (C),A
      {"AY register",
       "128k",
       {0x01, 0xFD, 0xFF, 0x3E, 0x07, 0xED, 0x79, 0x06, 0xBF, 0x3E, 0x3E, 0xED, 0x79},
       true,
       true,
       [](const Tarvo& m) { return m.io.ayRegister == 7 && m.io.ayRegisters[7] == 0x3E; }},
      // LD A,0x3C ; LD (0x4000),A (the screen of bank 5) ; LD BC,0x7FFD ;
      // LD A,0x1F ; OUT (C),A: ROM 1, bank 7 at the top and on screen
      {"0x7FFD",
       "128k",
       {0x3E, 0x3C, 0x32, 0x00, 0x40, 0x01, 0xFD, 0x7F, 0x3E, 0x1F, 0xED, 0x79},
       true,
       false,
       [](const Tarvo& m) {
         return m.memory.port7FFD() == 0x1F && m.memory.romBank() == 1 && m.memory.ramBankTop() == 7 &&
                m.memory.screenBank() == 7 && m.memory.ram[5][0] == 0x3C && m.screen.bitmap[0] == 0x7E;
       }},
      // LD BC,0x7FFD ; LD A,0x12 ; OUT (C),A (bank 2 at 0xC000 too) ;
      // LD A,0x77 ; LD (0xC100),A ; LD A,(0x8100) ; LD (0x9000),A: the
      // write through one address is read through the other (turbo ends)
      {"bank 2 at 0xC000",
       "128k",
       {0x01, 0xFD, 0x7F, 0x3E, 0x12, 0xED, 0x79, 0x3E, 0x77, 0x32, 0x00, 0xC1, 0x3A, 0x00, 0x81, 0x32, 0x00, 0x90},
       false,
       true,
       [](const Tarvo& m) {
         return m.memory.ramBankTop() == 2 && m.memory.ram[2][0x100] == 0x77 && m.memory.ram[2][0x1000] == 0x77;
       }},
      // LD BC,0x1FFD ; LD A,0x04 ; OUT (C),A: the high ROM bit
      {"0x1FFD",
       "plus3",
       {0x01, 0xFD, 0x1F, 0x3E, 0x04, 0xED, 0x79},
       false,
       true,
       [](const Tarvo& m) { return m.memory.port1FFD() == 0x04 && m.memory.romBank() == 2; }},
      // LD A,0x06 ; OUT (0xFF),A: the Timex screen mode
      {"Timex 0xFF",
       "ts2068",
       {0x3E, 0x06, 0xD3, 0xFF},
       false,
       true,
       [](const Tarvo& m) { return m.io.ts2068Port0xFF == 0x06; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto m = ModelMachine(roms, c.model);
    std::vector<u8> code = c.code;
    code.insert(code.end(), {0x18, 0xFE});
    for (std::size_t i = 0; i < code.size(); i++) m->memory.Write(u16(0x8000 + i), code[i]);
    if (m->memory.is128K()) m->memory.ram[7][0] = 0x7E;  // the second screen's first byte
    m->cpu.PC = 0x8000;
    m->cpu.IFF1 = m->cpu.IFF2 = false;
    TapePlayer& tape = playTurbo(*m, dataTape({std::vector<u8>(4000, 0)}));
    m->RunTurboAwareFrame(false);
    ASSERT_EQ(m->turboActive, c.turbo);
    ASSERT_EQ(m->cpu.PC, 0x8000 + code.size() - 2) << "the program ran";
    if (c.atOnce) {
      EXPECT_TRUE(c.seen(*m)) << "while the tape plays";
    }
    tape.Stop();
    m->RunTurboAwareFrame(false);
    ASSERT_FALSE(m->turboActive);
    EXPECT_TRUE(c.seen(*m)) << "after the tape";
  }
}

TEST(Turbo, AResetDuringTurboFramesKeepsTheResetPaging) {
  RomFolder roms;
  auto m = ModelMachine(roms, "128k");
  m->memory.SetPaging(0x07);
  for (std::size_t i = 0; i < kPager.size(); i++) m->memory.Write(u16(0x8000 + i), kPager[i]);
  m->cpu.PC = 0x8000;
  m->cpu.IFF1 = m->cpu.IFF2 = false;
  playTurbo(*m, dataTape({std::vector<u8>(4000, 0)}));
  m->RunTurboAwareFrame(false);
  ASSERT_TRUE(m->turboActive);
  m->Reset();
  EXPECT_FALSE(m->turboActive);
  EXPECT_EQ(m->cpu.FastMem, nullptr) << "the reset machine reads its real memory";
  EXPECT_EQ(m->memory.romBank(), 0);
  EXPECT_EQ(m->memory.ramBankTop(), 0);
  m->RunTurboAwareFrame(false);
  EXPECT_FALSE(m->memory.pagingLocked()) << "the paging written during turbo frames did not come back";
}

TEST(Turbo, WhichFramesRun) {
  RomFolder roms;
  struct Case {
    const char* model;
    bool scriptWaiting;
    int mode;
    bool turbo;
  } cases[] = {
      {"48k", false, kTapeTurbo, true},     {"128k", false, kTapeTurbo, true},
      {"48k", true, kTapeTurbo, false},  // an action script waits
      {"48k", false, kTapeAccurate, false}, {"plus3", false, kTapeTurbo, false},
      {"plus2a", false, kTapeTurbo, false}, {"ts2068", false, kTapeTurbo, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.model << " script " << c.scriptWaiting << " mode " << c.mode);
    auto m = ModelMachine(roms, c.model);
    TapePlayer& tape = playTurbo(*m, dataTape({std::vector<u8>(100, 0)}));
    tape.SetMode(c.mode);
    const int before = tape.st.Position;
    m->RunTurboAwareFrame(c.scriptWaiting);
    EXPECT_EQ(m->turboActive, c.turbo);
    EXPECT_EQ(m->cpu.FastMem != nullptr, c.turbo);
    EXPECT_GT(tape.st.Position, before) << "the tape plays either way";
    EXPECT_EQ(m->frameCount, 1);
  }
}

}  // namespace
}  // namespace tarvo
