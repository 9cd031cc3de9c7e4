/*
 * Steps the processor through very short programs and checks what is left behind: T-states at the
 * four speeds, the Multiface NMI and its exit, the ports that page its memory, and the requests
 * raised through register 0x02. A write to 0x02 merely sets a flag; the NMI itself happens in the
 * following stepCPU, so the tests that need it step once after the write. Each test or case builds
 * its own rig, and no state passes between them.
 */
#include <gtest/gtest.h>

#include "app/next/devices_testing.hpp"

namespace tarvo {
namespace {

constexpr u32 kMultiface = 0x14000;  // physical address of the Multiface's memory

TEST(NextCPUStep, FastSpeedsCarryTheFractionOfAT3State) {
  struct Case {
    u8 speed;
    std::vector<int> steps;  // T-states of consecutive NOPs
  };
  // At speed 3 a NOP of 4 T-states is worth half of one, so the carried remainder goes 4, 0, 4, 0
  // and the steps return 0, 1, 0, 1.
  const Case cases[] = {
      {0, {4, 4, 4}},
      {1, {2, 2, 2}},
      {2, {1, 1, 1}},
      {3, {0, 1, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "speed " << int(c.speed));
    NextRig r;
    r.code(std::vector<u8>(8, 0x00));
    r.reg(0x07, c.speed);
    const u64 start = r.m->cpu.Cycles;
    int total = 0;
    std::vector<int> got;
    for (size_t i = 0; i < c.steps.size(); i++) {
      got.push_back(r.m->stepCPU());
      total += got.back();
    }
    EXPECT_EQ(got, c.steps);
    EXPECT_EQ(r.m->cpu.Cycles - start, static_cast<u64>(total));
  }
}

TEST(NextMultiface, StacklessNMIKeepsPCInRegistersAndRETNTakesItBack) {
  NextRig r;
  const u8 retn[] = {0xED, 0x45};
  for (int i = 0; i < 2; i++) r.nx.memory.nextPhysWrite(kMultiface + 0x66 + i, retn[i]);
  const u8 code[] = {0x00, 0x00};
  r.code(code);
  r.m->memory.Write(0x8FFE, 0xAA);
  r.m->memory.Write(0x8FFF, 0xBB);
  r.m->stepCPU();  // PC 0x8001
  r.reg(0xC0, 0x08);
  r.reg(0x02, 0x08);
  ASSERT_TRUE(r.nx.mf.request);
  EXPECT_EQ(r.m->stepCPU(), 11);
  EXPECT_EQ(r.m->cpu.PC, 0x0066);
  EXPECT_EQ(r.m->cpu.SP, 0x8FFE);
  EXPECT_EQ(r.readReg(0xC2), 0x01);
  EXPECT_EQ(r.readReg(0xC3), 0x80);
  EXPECT_TRUE(r.m->memory.mfPaged());
  r.m->memory.SetMultifacePaged(false);
  EXPECT_EQ(r.m->memory.Read(0x8FFE), 0xAA);  // nothing was pushed
  EXPECT_EQ(r.m->memory.Read(0x8FFF), 0xBB);
  // The RETN at 0x0066 lies in the Multiface's memory, which must be paged in again for the next
  // step to fetch it.
  r.m->memory.SetMultifacePaged(true);

  r.m->stepCPU();  // RETN
  // RETN still pops two bytes, here 0xBBAA, which brings SP back to 0x9000; the step then replaces
  // PC with the address kept in 0xC2 and 0xC3.
  EXPECT_EQ(r.m->cpu.SP, 0x9000);
  EXPECT_EQ(r.m->cpu.PC, 0x8001);
  EXPECT_FALSE(r.nx.mf.active);
  EXPECT_FALSE(r.m->memory.mfPaged());
}

TEST(NextMultiface, RETIDoesNotEndIt) {
  NextRig r;
  // 0x4D passes the same mask as the RETN opcodes (0x4D & 0xC7 is 0x45), so multifaceAtRETN has to
  // exclude it by name.
  const u8 reti[] = {0xED, 0x4D};
  for (int i = 0; i < 2; i++) r.nx.memory.nextPhysWrite(kMultiface + 0x66 + i, reti[i]);
  const u8 code[] = {0x00};
  r.code(code);
  r.reg(0x02, 0x08);
  r.m->stepCPU();  // the NMI, return address pushed
  EXPECT_EQ(r.m->memory.Read(0x8FFF), 0x80);
  r.m->stepCPU();  // RETI
  EXPECT_EQ(r.m->cpu.PC, 0x8000);
  EXPECT_TRUE(r.nx.mf.active);
  EXPECT_TRUE(r.m->memory.mfPaged());
}

TEST(NextMultiface, PortsPageItOutAndInWhileVisible) {
  NextRig r;
  r.nx.memory.nextPhysWrite(kMultiface, 0x3C);
  r.m->io.WritePort(0x7FFD, 0x13);
  const u8 code[] = {0x00};
  r.code(code);
  r.reg(0x02, 0x08);
  r.m->stepCPU();
  EXPECT_EQ(r.m->memory.Read(0x0000), 0x3C);
  r.m->io.ReadPort(0x00BF);  // disable port of type 00
  EXPECT_FALSE(r.m->memory.mfPaged());
  // The port's high byte picks what is read back: 0x7F gives the last value written to 0x7FFD.
  EXPECT_EQ(r.m->io.ReadPort(0x7F3F), 0x13);
  EXPECT_TRUE(r.m->memory.mfPaged());
  r.m->io.WritePort(0xEFF7, 0x5E);
  EXPECT_EQ(r.m->io.ReadPort(0xEF3F), 0x5E);
  r.m->io.WritePort(0x003F, 0);  // a write hides it
  r.m->io.ReadPort(0x00BF);
  r.m->io.ReadPort(0x7F3F);
  EXPECT_FALSE(r.m->memory.mfPaged());
}

TEST(NextResetRegister, RequestsResetsAndTheMultifaceUnderItsConditions) {
  struct Case {
    u8 value;
    bool configMode;
    i64 reset;
    bool nmi;
  };
  const Case cases[] = {
      {0x03, false, 2, false},  // hard wins over soft
      {0x01, false, 1, false},
      {0x08, false, 0, true},
      {0x08, true, 0, false},  // no NMI in configuration mode
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "0x02 <- " << int(c.value) << " config " << c.configMode);
    NextRig r;
    r.nx.memory.nextPhysWrite(kMultiface, 0);  // the scratch store exists
    if (c.configMode) r.reg(0x03, 0x07);
    r.reg(0x02, c.value);
    EXPECT_EQ(r.m->io.nextResetRequest, c.reset);
    EXPECT_EQ(r.nx.mf.request, c.nmi);
    EXPECT_EQ(r.readReg(0x02), 0x00) << "it tells the last reset's kind, not the request";
  }
}

}  // namespace
}  // namespace tarvo
