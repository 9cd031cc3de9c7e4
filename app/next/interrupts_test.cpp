/*
 * Drives the interrupt controller, the CTC channels, the line interrupt and the video line counter
 * through a NextRig, without running a program. The tests set registers and ports, move time on by
 * calling ctcTick or LineInterrupt or by changing cpu.Cycles, and then look at the pending bits,
 * the vector or cpu.INT. Order matters within a test: a request becomes pending only once hardware
 * mode is on, and it stays so until its vector is fetched, the mode is left or the test clears it.
 */
#include <gtest/gtest.h>

#include "app/next/devices_testing.hpp"

namespace tarvo {
namespace {

TEST(NextInterrupts, HardwareVectorsGoByPriorityThenToTheIdleVector) {
  NextRig r;
  r.reg(0xC0, 0xA1);
  r.reg(0x22, 0x02);  // line interrupt enabled
  r.reg(0xC5, 0x01);  // CTC 0 enabled
  EXPECT_TRUE(r.nx.nextIntRaise(kIntCTC0));
  EXPECT_TRUE(r.nx.nextIntRaise(kIntLine));
  // CTC 0 was raised first, yet the line interrupt comes out first because its source number is
  // lower.
  EXPECT_EQ(r.m->io.GetInterruptVector(), 0xA0);
  EXPECT_EQ(r.m->io.GetInterruptVector(), 0xA6);
  EXPECT_EQ(r.m->io.GetInterruptVector(), 0xB6);
  r.reg(0xC0, 0xA0);  // out of hardware mode
  EXPECT_FALSE(r.nx.nextIntRaise(kIntCTC0));
  EXPECT_EQ(r.m->io.GetInterruptVector(), 0xFF);
}

// T-states between the first three interrupts of channel 0 as a timer.
std::vector<i64> timerPeriods(u8 control, u8 constant) {
  NextRig r;
  r.reg(0xC0, 0x01);
  r.reg(0xC5, 0x01);
  r.m->io.WritePort(0x183B, control);
  r.m->io.WritePort(0x183B, constant);
  std::vector<i64> fired;
  // The bound leaves room for three periods of 8192 T-states, 24576 in all, and ends the loop if
  // the channel never fires; the list then comes out short and the comparison fails.
  for (i64 t = 1; t <= 30000 && fired.size() < 3; t++) {
    r.nx.ctcTick(8);  // one T-state at 3.5 MHz
    if (r.nx.nextInt.pending & (1 << kIntCTC0)) {
      fired.push_back(t);
      // Nothing fetches the vector here, so the request is cleared by hand; otherwise the next
      // T-state would count it again.
      r.nx.nextInt.pending = 0;
    }
  }
  std::vector<i64> periods;
  for (size_t i = 1; i < fired.size(); i++) periods.push_back(fired[i] - fired[i - 1]);
  return periods;
}

TEST(NextCTC, TimerPeriodFollowsPrescalerAndTimeConstant) {
  struct Case {
    u8 control, constant;
    i64 period;
  };
  // Periods are in T-states of 8 ticks: 16 * 256 / 8 = 512, 256 * 256 / 8 = 8192 and 16 * 10 / 8 =
  // 20.
  const Case cases[] = {
      {0x05, 0, 512},   // 16 x 256 ticks of 28 MHz
      {0x25, 0, 8192},  // prescaler 256
      {0x85, 10, 20},   // 16 x 10 ticks; bit 7 enables the interrupt too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "control " << int(c.control) << " constant " << int(c.constant));
    EXPECT_EQ(timerPeriods(c.control, c.constant), (std::vector<i64>{c.period, c.period}));
  }
}

TEST(NextCTC, CounterChannelCountsTheZeroCountsOfTheOneBefore) {
  NextRig r;
  r.reg(0xC0, 0x01);
  r.reg(0xC5, 0x03);
  r.m->io.WritePort(0x193B, 0x45);  // channel 1: counter mode, constant follows
  r.m->io.WritePort(0x193B, 2);
  r.m->io.WritePort(0x183B, 0x05);  // channel 0: timer
  r.m->io.WritePort(0x183B, 1);
  int zeros0 = 0, zeros1 = 0;
  // With constant 1, channel 0 reaches zero on every 16 ticks; channel 1 has constant 2 and so
  // reaches it on every second one.
  for (int i = 0; i < 10; i++) {
    r.nx.ctcTick(16);
    zeros0 += (r.nx.nextInt.pending >> kIntCTC0) & 1;
    zeros1 += (r.nx.nextInt.pending >> (kIntCTC0 + 1)) & 1;
    r.nx.nextInt.pending = 0;
  }
  EXPECT_EQ(zeros0, 10);
  EXPECT_EQ(zeros1, 5);
  EXPECT_EQ(r.m->io.ReadPort(0x193B), r.nx.nextInt.ctc[1].count);
  r.m->io.WritePort(0x183B, 0x03);  // software reset stops channel 0
  EXPECT_FALSE(r.nx.nextInt.ctcOn);
}

TEST(NextLineInterrupt, FiresInTheLineBeforeTheOneAskedFor) {
  NextRig r;
  r.reg(0x23, 0);
  r.reg(0x22, 0x02);
  ASSERT_TRUE(r.nx.lineInt.on);
  EXPECT_EQ(r.nx.lineInt.at, 14264);
  // Arms the interrupt for a new frame, whatever the clock said when the registers were written.
  r.nx.nextLineIntFrameStart();
  r.m->cpu.INT = false;
  r.nx.LineInterrupt(14263);
  EXPECT_FALSE(r.m->cpu.INT);
  r.nx.LineInterrupt(14264);
  EXPECT_TRUE(r.m->cpu.INT);
  r.nx.LineInterrupt(14264 + 31);
  EXPECT_TRUE(r.m->cpu.INT);
  // The pulse has lasted its 32 T-states, so INT drops.
  r.nx.LineInterrupt(14264 + 32);
  EXPECT_FALSE(r.m->cpu.INT);
}

TEST(NextLineInterrupt, LinesPastTheFrameSwitchItOff) {
  struct Case {
    u8 reg22, reg23;
    bool on;
  };
  // Bit 0 of 0x22 is the ninth bit of the line: 0x136 is 310, the last line of a 311-line frame.
  const Case cases[] = {{0x03, 0x36, true},    // line 310
                        {0x03, 0x37, false},   // line 311
                        {0x03, 0xFF, false},   // line 511
                        {0x00, 0x10, false}};  // not enabled
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "0x22 " << int(c.reg22) << " 0x23 " << int(c.reg23));
    NextRig r;
    r.reg(0x23, c.reg23);
    r.reg(0x22, c.reg22);
    EXPECT_EQ(r.nx.lineInt.on, c.on);
  }
}

TEST(NextInterrupts, ControllerRegistersShareTheLineControlBits) {
  NextRig r;
  // Line interrupt on and the ULA's off, since bit 2 disables. Writing 0x01 to 0xC4 must turn both
  // round.
  r.reg(0x22, 0x06);
  r.reg(0xC4, 0x01);
  EXPECT_EQ(r.nx.nextRegs.regs[0x22] & 6, 0);
  EXPECT_EQ(r.readReg(0xC4), 0x01);
  r.reg(0xC4, 0x82);  // line on, ULA off
  EXPECT_EQ(r.readReg(0xC4), 0x82);
  EXPECT_EQ(r.nx.nextRegs.regs[0x22] & 6, 6);

  r.reg(0xC0, 0x01);
  r.nx.nextIntRaise(kIntLine);
  EXPECT_EQ(r.readReg(0xC8), 0x02);
  r.reg(0xC8, 0x02);  // clears the stored bit; the pending line keeps it
  EXPECT_EQ(r.nx.nextRegs.regs[0xC8], 0);
  EXPECT_EQ(r.readReg(0xC8), 0x02);
  // Fetching the vector takes the pending request, the last thing that kept the status bit up.
  r.m->io.GetInterruptVector();
  EXPECT_EQ(r.readReg(0xC8), 0x00);
}

TEST(NextInterrupts, FrameInterruptIsTheULAsUnlessTakenOrSwitchedOff) {
  NextRig r;
  EXPECT_TRUE(r.nx.FrameInterrupt());
  r.reg(0xC4, 0x00);  // ULA interrupt off
  EXPECT_FALSE(r.nx.FrameInterrupt());
  r.reg(0xC4, 0x01);
  r.reg(0xC0, 0x01);  // the controller takes it
  // False doesn't mean lost here: the request waits in the controller.
  EXPECT_FALSE(r.nx.FrameInterrupt());
  EXPECT_EQ(r.nx.nextInt.pending, 1 << kIntULA);
}

TEST(NextVideoLine, CountsFromTheFirstPictureLine) {
  NextRig r;
  r.m->frameOrigin = r.m->cpu.Cycles;
  r.m->cpu.Cycles += 63 * 228 + 5;
  EXPECT_EQ(r.readReg(0x1F), 0);
  r.m->cpu.Cycles += 228 * 200;
  EXPECT_EQ(r.readReg(0x1F), 200);
  r.reg(0x64, 100);
  // 200 + 100 no longer fits a byte, so 0x1E supplies the high bit: 1 * 256 + 44.
  EXPECT_EQ(r.readReg(0x1E) << 8 | r.readReg(0x1F), 300);
}

}  // namespace
}  // namespace tarvo
