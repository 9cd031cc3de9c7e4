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
  r.reg(0x1C, 0x01);
  EXPECT_EQ(r.readReg(0x18), 11);
  EXPECT_EQ(r.nx.nextRegs.clip[0].bytes, (std::array<u8, 4>{11, 200, 20, 150}));
}

TEST(NextRegisters, NextregOpcodeWritesAndMovesTheSlotAtOnce) {
  NextRig r;
  r.nx.memory.nextPhysWrite(0x40000 + 0x57 * 0x2000, 0x99);  // page 0x57
  const u8 code[] = {0xED, 0x91, 0x50, 0x57,                 // NEXTREG 0x50, 0x57
                     0x3A, 0x00, 0x00};                      // LD A,(0x0000)
  r.code(code);
  r.m->stepCPU();
  EXPECT_EQ(r.readReg(0x50), 0x57);
  r.m->stepCPU();
  EXPECT_EQ(r.m->cpu.A, 0x99);
}

TEST(NextRegisters, SpeedReadsInBothNibbles) {
  NextRig r;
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
  r.nx.SetNextRegister(0x51, 0x0E);
  EXPECT_EQ(r.m->memory.nextSlots[1], 0x0E);
  r.nx.SetNextRegister(0x02, 0x03);  // no reset request
  EXPECT_EQ(r.m->io.nextResetRequest, 0);
  r.m->io.WritePort(0x7FFD, 0x03);
  EXPECT_EQ(r.nx.GetNextRegister(0x8E), 0x00);  // the stored byte
  EXPECT_EQ(r.readReg(0x8E), 0x38);             // built from the paging ports
}

TEST(NextRegisters, PortsAnswerOnEveryModelWithNextEffectsOnlyOnTheNext) {
  RomFolder roms;
  auto m = ModelMachine(roms, "48k");
  NextDevices& nx = AttachNext(*m);
  m->io.WritePort(0x243B, 0x07);
  m->io.WritePort(0x253B, 0x03);
  EXPECT_EQ(m->io.ReadPort(0x253B), 0x03);  // stored only
  EXPECT_EQ(nx.nextSpeed.shift, 0);
  m->io.WritePort(0x243B, 0x00);
  EXPECT_EQ(m->io.ReadPort(0x253B), 0x0A);
}

}  // namespace
}  // namespace tarvo
