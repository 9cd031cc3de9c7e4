// The Next's real state holder: the whole machine saved, restored into a
// fresh Next, and run on in step with the original.
#include <gtest/gtest.h>

#include "app/card/card_testing.hpp"
#include "app/card/divmmc.hpp"
#include "app/card/state_records.hpp"
#include "app/machine/state_records.hpp"
#include "app/next/devices_testing.hpp"
#include "app/next/state.hpp"
#include "app/next/state_records.hpp"
#include "app/next/video.hpp"

namespace tarvo {
namespace {

// A program that keeps every part of the machine moving: it counts through
// the screen, sets the border and a ULA palette entry from the count, runs at
// 28 MHz and counts its IM 2 interrupts at 0x9300 (vector table at 0x9000,
// handler at 0x9191).
const std::vector<u8> kBusy = {
    0xF3,              // 8000 di
    0x3E, 0x90,        //      ld a,0x90
    0xED, 0x47,        //      ld i,a
    0xED, 0x5E,        //      im 2
    0xFB,              //      ei
    0x21, 0x00, 0x40,  //      ld hl,0x4000
    0x34,              // 800B inc (hl)
    0x23,              //      inc hl
    0x7C,              //      ld a,h
    0xFE, 0x5B,        //      cp 0x5b
    0x20, 0x03,        //      jr nz,+3
    0x21, 0x00, 0x40,  //      ld hl,0x4000
    0x7D,              //      ld a,l
    0xD3, 0xFE,        //      out (0xfe),a
    0x01, 0x3B, 0x24,  //      ld bc,0x243b
    0x3E, 0x41,        //      ld a,0x41
    0xED, 0x79,        //      out (c),a
    0x04,              //      inc b
    0x7D,              //      ld a,l
    0xED, 0x79,        //      out (c),a
    0x18, 0xE2,        //      jr 800B
};
const std::vector<u8> kHandler = {
    0xF5,              // 9191 push af
    0x3A, 0x00, 0x93,  //      ld a,(0x9300)
    0x3C,              //      inc a
    0x32, 0x00, 0x93,  //      ld (0x9300),a
    0xF1,              //      pop af
    0xFB,              //      ei
    0xED, 0x4D,        //      reti
};

struct BusyNext : NextRig {
  BusyNext() {
    code(kBusy, 0x9800);
    m->memory.Load(0x9000, std::vector<u8>(257, 0x91));
    m->memory.Load(0x9191, kHandler);
    reg(0x07, 3);
  }
  std::vector<u8> state() {
    auto b = NextStateBytes(*m);
    EXPECT_TRUE(b) << b.error().Message();
    return b ? *b : std::vector<u8>{};
  }
};

std::string message(const Result<void>& r) { return r ? "" : r.error().Message(); }

// The processor's registers as one comparable list.
std::vector<int> registers(const z80::Z80& c) {
  return {
      c.A,     c.F,  c.B,   c.C,   c.D,   c.E,   c.H, c.L, c.A_, c.F_, c.B_, c.C_,   c.D_,   c.E_,
      c.H_,    c.L_, c.IXH, c.IXL, c.IYH, c.IYL, c.I, c.R, c.SP, c.PC, c.IM, c.IFF1, c.IFF2, int(c.Cycles & 0x7FFFFFFF),
      c.Halted};
}

TEST(NextMachineState, ARestoredNextRunsOnInStepWithTheOriginal) {
  BusyNext a;
  for (int i = 0; i < 30; i++) a.m->RunFrame();
  const auto saved = a.state();
  ASSERT_GT(a.m->memory.Read(0x9300), 0) << "the program's interrupts never ran";

  BusyNext b;  // a fresh Next, its program not yet started
  ASSERT_NE(registers(b.m->cpu), registers(a.m->cpu));
  ASSERT_EQ(message(RestoreNextState(*b.m, saved)), "");
  EXPECT_EQ(registers(b.m->cpu), registers(a.m->cpu));
  EXPECT_EQ(b.state(), saved);

  for (int i = 0; i < 25; i++) {
    a.m->RunFrame();
    b.m->RunFrame();
  }
  EXPECT_EQ(registers(b.m->cpu), registers(a.m->cpu));
  EXPECT_EQ(b.m->frameCount, a.m->frameCount);
  EXPECT_EQ(b.m->io.borderColor, a.m->io.borderColor);
  for (int addr = 0; addr < 0x10000; addr++)
    ASSERT_EQ(b.m->memory.Read(u16(addr)), a.m->memory.Read(u16(addr))) << std::hex << addr;
  const RGBAImage pa = a.m->DecodeDisplay(), pb = b.m->DecodeDisplay();
  EXPECT_EQ(pb.width, pa.width);
  EXPECT_EQ(pb.pixels, pa.pixels);
  EXPECT_EQ(b.state(), a.state());
}

TEST(NextMachineState, SaveRestoreSaveGivesTheSameBytes) {
  BusyNext r;
  for (int i = 0; i < 100; i++) r.m->RunFrame();
  const auto first = r.state();
  ASSERT_EQ(message(RestoreNextState(*r.m, first)), "");
  EXPECT_EQ(r.state(), first);
}

TEST(NextMachineState, AnOldStatesRegister69Bit7SwitchesLayer2On) {
  BusyNext r;
  // As older states held it: the register's bit apart from the port's.
  r.nx.nextRegs.regs[0x69] = 0x81;
  const auto old = r.state();
  BusyNext b;
  ASSERT_EQ(message(RestoreNextState(*b.m, old)), "");
  EXPECT_EQ(b.m->io.layer2AccessPort & 0x02, 0x02);
  EXPECT_EQ(b.readReg(0x69), 0x81);
  EXPECT_TRUE(b.nx.video->layer2Shown());
  b.reg(0x69, 0x01);
  EXPECT_FALSE(b.nx.video->layer2Shown());
}

TEST(NextMachineState, AStateCutShortInItsBodyChangesNothing) {
  BusyNext r;
  for (int i = 0; i < 10; i++) r.m->RunFrame();
  auto state = r.state();
  for (int i = 0; i < 10; i++) r.m->RunFrame();
  const auto before = r.state();
  ASSERT_NE(before, state);
  state.resize(state.size() * 2 / 3);
  EXPECT_NE(message(RestoreNextState(*r.m, state)), "");
  EXPECT_EQ(r.state(), before);
}

TEST(NextMachineState, TraceSwitchesAndThePausedFlagStayTheMachines) {
  BusyNext r;
  auto img = std::make_unique<test::MemoryCardImage>(test::patternImage(4));
  const u64 size = img->data.size();
  DivMMC& div = EnableDivMMC(*r.m, std::move(img), size, std::vector<u8>(kDivMMCROMSize, 0xD1));
  for (int i = 0; i < 5; i++) r.m->RunFrame();
  const auto saved = r.state();
  div.Debug = true;
  div.sd->Debug = true;
  r.nx.regLog.on = true;
  r.m->paused = true;
  div.bootROM[kDivMMCROMSize] = 0x42;  // DivMMC RAM, which the state holds
  ASSERT_EQ(message(RestoreNextState(*r.m, saved)), "");
  EXPECT_TRUE(div.Debug);
  ASSERT_NE(div.sd, nullptr);
  EXPECT_TRUE(div.sd->Debug);
  EXPECT_NE(div.sd->image, nullptr) << "the card keeps its image";
  EXPECT_TRUE(r.nx.regLog.on);
  EXPECT_TRUE(r.m->paused);
  EXPECT_NE(div.bootROM[kDivMMCROMSize], 0x42);
}

TEST(NextMachineState, AnotherLayoutIsRefusedAndTheLayoutIsStable) {
  BusyNext r;
  auto* holder = dynamic_cast<NextStateStream*>(r.m->nextState.get());
  ASSERT_NE(holder, nullptr);
  BusyNext other;
  EXPECT_EQ(holder->Layout().size(), 64u);
  EXPECT_EQ(holder->Layout(), dynamic_cast<NextStateStream*>(other.m->nextState.get())->Layout());
  auto state = r.state();
  state[20] ^= 1;  // within the layout's digest
  EXPECT_EQ(message(RestoreNextState(*r.m, state)), "machinestate: the saved state is of another layout");
}

// Every record of the state that can be made on its own lists all of its
// members, so a member added later cannot be left out of the state unseen.
template <class R>
void expectWholeOne() {
  EXPECT_EQ(machinestate::LayoutGap<R>(), "") << machinestate::TypeOf<R>().name;
}
template <class... R>
void expectWhole() {
  (expectWholeOne<R>(), ...);
}

TEST(NextMachineState, EveryRecordDescribesAllItsMembers) {
  expectWhole<z80::Z80, z80::StepRecord, RGBA, RGBAImage, SpectrumScreen, BorderChange, JoystickState,
              amxInterruptRequest, ClipWindow, NextRegisterFile, nextPhysical, nextConfigState, ctcChannel,
              nextInterrupts, nextLineInt, nextCPUSpeed, nextMultiface, nextDMA, RGB9, nextPaletteSystem,
              spriteAttributes, spritePorts, spriteSystem, nextCopper, nextRaster, sdWriteState, secondCard>();
}

}  // namespace
}  // namespace tarvo
