/*
 * Exercises the Next's numbered registers and compares three things: the value read back, the
 * state of the device behind the register, and the trace text. Values arrive through the rig's
 * reg, the NEXTREG opcode, the register ports or SetNextRegister, and the tests pin down where
 * these routes differ. Every test or table case that needs a machine builds a new one, so no
 * paging lock, clip index or speed carries over.
 */
#include "app/next/registers.hpp"

#include <gtest/gtest.h>

#include "app/next/devices_testing.hpp"

namespace tarvo {
namespace {

TEST(NextRegisters, ReadOnlyRegisterKeepsItsValueAndIsNotTracedWithTheLogOff) {
  NextRig r;
  const auto [out, err] = capturedLog([&] { r.reg(0x00, 0x05); });
  EXPECT_EQ(r.readReg(0x00), 0x0A);
  EXPECT_EQ(err, "");
}

TEST(NextRegisters, WatchedRegistersAreTracedOnStandardError) {
  NextRig r;
  // Both pieces are read as hex, with or without the prefix, so 22 watches register 0x22 and not
  // decimal 22.
  ASSERT_TRUE(setNextRegLog(r.nx.regLog, "0x07,22"));
  const auto [out, err] = capturedLog([&] {
    r.reg(0x07, 0x02);
    r.reg(0x08, 0x01);  // not watched
    r.reg(0x22, 0x00);
  });
  EXPECT_EQ(err, "[nextreg] 07 <- 02\n[nextreg] 22 <- 00\n");
  EXPECT_EQ(out, "");
}

TEST(NextRegisters, LogOptionParsesHexNumbersAndAll) {
  struct Case {
    std::string_view text;
    bool ok;
    // Follows whether a register ended up watched, not whether the parse succeeded: "07,100" fails
    // but leaves the log on for 0x07.
    bool on;
    std::vector<int> watched;  // registers that must be watched (all: 256)
    int count;                 // how many are watched
  };
  const Case cases[] = {
      {"0x07,22", true, true, {0x07, 0x22}, 2},
      {" 1F , ,0XfF ", true, true, {0x1F, 0xFF}, 2},
      {"ALL", true, true, {0x00, 0x80, 0xFF}, 256},
      {"", true, false, {}, 0},
      {"07,100", false, true, {0x07}, 1},  // pieces before the bad one stay
      {"zz", false, false, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    nextRegLog log;
    log.watch[0x33] = true;  // cleared by every call
    const auto res = setNextRegLog(log, c.text);
    EXPECT_EQ(res.has_value(), c.ok);
    EXPECT_EQ(log.on, c.on);
    for (int w : c.watched) EXPECT_TRUE(log.watch[w]) << w;
    // Counting the whole table catches stray entries too. If the call kept 0x33 from above,
    // "0x07,22" would count 3 instead of 2.
    EXPECT_EQ(std::count(log.watch.begin(), log.watch.end(), true), c.count);
  }
  nextRegLog log;
  EXPECT_EQ(setNextRegLog(log, " 100 ").error().Message(), "-nextreg-log: \"100\" is not a register number in hex");
}

TEST(NextRegisters, ClipWindowTakesFourBytesAndWrapsItsIndex) {
  NextRig r;
  for (u8 v : {10, 200, 20, 150}) r.reg(0x18, v);
  EXPECT_EQ(r.readReg(0x18), 10);  // the index wrapped to X1
  EXPECT_EQ(r.readReg(0x18), 10);  // a read does not move it
  r.reg(0x18, 11);
  EXPECT_EQ(r.readReg(0x18), 200);
  EXPECT_EQ(r.readReg(0x1C), 0x01);  // Layer 2 index 1
  // Puts the Layer 2 index back to 0 and leaves the bytes alone, so the next read gives the 11
  // stored there and not the 200 at index 1.
  r.reg(0x1C, 0x01);
  EXPECT_EQ(r.readReg(0x18), 11);
  EXPECT_EQ(r.nx.nextRegs.clip[0].bytes, (std::array<u8, 4>{11, 200, 20, 150}));
}

TEST(NextRegisters, NextregOpcodeWritesAndMovesTheSlotAtOnce) {
  NextRig r;
  // Pages are 8 KB and start at physical 0x40000, so page 0x57 begins at 0x40000 + 0xAE000 =
  // 0xEE000.
  r.nx.memory.nextPhysWrite(0x40000 + 0x57 * 0x2000, 0x99);  // page 0x57
  const u8 code[] = {0xED, 0x91, 0x50, 0x57,                 // NEXTREG 0x50, 0x57
                     0x3A, 0x00, 0x00};                      // LD A,(0x0000)
  r.code(code);
  r.m->stepCPU();
  EXPECT_EQ(r.readReg(0x50), 0x57);
  // The load reads address 0 through slot 0, so it finds 0x99 only if the opcode before it has
  // already changed the mapping.
  r.m->stepCPU();
  EXPECT_EQ(r.m->cpu.A, 0x99);
}

TEST(NextRegisters, SpeedReadsInBothNibbles) {
  NextRig r;
  // Only the low two bits choose the speed: 0xFE & 3 = 2, which reads back as 0x22.
  r.reg(0x07, 0xFE);
  EXPECT_EQ(r.readReg(0x07), 0x22);
  EXPECT_EQ(r.nx.nextSpeed.shift, 2);
}

TEST(NextRegisters, SideDoorsStoreAndReadWithoutTheDispatch) {
  NextRig r;
  r.nx.SetNextRegister(0x00, 0x42);  // whatever the access kind
  EXPECT_EQ(r.readReg(0x00), 0x42);
  r.nx.SetNextRegister(0x07, 0x03);  // no speed change
  EXPECT_EQ(r.nx.nextSpeed.shift, 0);
  EXPECT_EQ(r.nx.GetNextRegister(0x07), 0x00);  // the effective speed
  // The slot registers differ from the two around them: even by this route the memory mapping
  // changes.
  r.nx.SetNextRegister(0x51, 0x0E);
  EXPECT_EQ(r.m->memory.nextSlots[1], 0x0E);
  r.nx.SetNextRegister(0x02, 0x03);  // no reset request
  EXPECT_EQ(r.m->io.nextResetRequest, 0);
  // Bank 3 appears in bits 6-4 of register 0x8E as 0x30, and bit 3 reads as 1, which makes 0x38.
  r.m->io.WritePort(0x7FFD, 0x03);
  EXPECT_EQ(r.nx.GetNextRegister(0x8E), 0x00);  // the stored byte
  EXPECT_EQ(r.readReg(0x8E), 0x38);             // built from the paging ports
}

// A register write or a port write, in the order a program makes them.
struct Write {
  bool reg;
  u16 target;
  u8 value;
};
void apply(NextRig& r, const std::vector<Write>& writes) {
  // Order matters, because a lock set by one write decides whether a later port write counts.
  for (const Write& w : writes) {
    if (w.reg)
      r.reg(static_cast<u8>(w.target), w.value);
    else
      r.m->io.WritePort(w.target, w.value);
  }
}
constexpr bool kReg = true, kPort = false;

TEST(NextRegisters, Register08UnlocksPort7FFD) {
  // 0x7FFD = 0x30 is what 48 BASIC leaves: ROM 1 and the lock.
  struct Case {
    const char* name;
    std::vector<Write> writes;
    u8 reg08, shadow;  // register 0x08, register 0x69 bit 6
  };
  // Bit 7 of register 0x08 reads 1 while the port is unlocked and bit 4 is the speaker. Locking
  // therefore turns 0x90 into 0x10, and in the last case, where 0x80 also switched the speaker
  // off, it leaves 0x00.
  const Case cases[] = {
      {"locked, the shadow screen write is ignored", {{kPort, 0x7FFD, 0x30}, {kPort, 0x7FFD, 0x08}}, 0x10, 0x00},
      {"unlocked, the write switches the screen",
       {{kPort, 0x7FFD, 0x30}, {kReg, 0x08, 0x90}, {kPort, 0x7FFD, 0x18}},
       0x90,
       0x40},
      {"locked again by the port",
       {{kPort, 0x7FFD, 0x30}, {kReg, 0x08, 0x80}, {kPort, 0x7FFD, 0x30}, {kPort, 0x7FFD, 0x08}},
       0x00,
       0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NextRig r;
    EXPECT_EQ(r.readReg(0x08), 0x90) << "unlocked from power-on, speaker on";
    apply(r, c.writes);
    EXPECT_EQ(r.readReg(0x08), c.reg08);
    EXPECT_EQ(r.readReg(0x69) & 0x40, c.shadow);
    EXPECT_EQ(r.m->memory.screenBank(), c.shadow ? 7 : 5);
  }
}

TEST(NextRegisters, Register08ReadsTheTimexPortBack) {
  struct Case {
    const char* name;
    std::vector<Write> writes;
    u8 want;
  };
  // 0x14 is the speaker bit plus bit 2, which makes port 0xFF readable. Register 0x69 passes its
  // low six bits to that port, so 0x02 replaces the 0x38.
  const Case cases[] = {
      {"hi-colour with its ink", {{kReg, 0x08, 0x14}, {kPort, 0x00FF, 0x16}}, 0x16},
      {"hi-res", {{kReg, 0x08, 0x14}, {kPort, 0x00FF, 0x3E}}, 0x3E},
      {"register 0x69 writes the port too", {{kReg, 0x08, 0x14}, {kPort, 0x00FF, 0x38}, {kReg, 0x69, 0x02}}, 0x02},
      {"without bit 2 the floating bus answers", {{kReg, 0x08, 0x10}, {kPort, 0x00FF, 0x16}}, 0xFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NextRig r;
    // The floating bus gives 0xFF in the border; over the display area the last case could read
    // screen data instead.
    r.m->io.StartFrame();
    r.m->frameOrigin = r.m->cpu.Cycles;  // the beam in the top border
    apply(r, c.writes);
    EXPECT_EQ(r.m->io.ReadPort(0x00FF), c.want);
  }
}

TEST(NextRegisters, PortsAnswerOnEveryModelWithNextEffectsOnlyOnTheNext) {
  RomFolder roms;
  auto m = ModelMachine(roms, "48k");
  NextDevices& nx = AttachNext(*m);
  // The selected register stays selected, so the write and the read after it both reach 0x07.
  m->io.WritePort(0x243B, 0x07);
  m->io.WritePort(0x253B, 0x03);
  EXPECT_EQ(m->io.ReadPort(0x253B), 0x03);  // stored only
  EXPECT_EQ(nx.nextSpeed.shift, 0);
  m->io.WritePort(0x243B, 0x00);
  EXPECT_EQ(m->io.ReadPort(0x253B), 0x0A);
}

}  // namespace
}  // namespace tarvo
