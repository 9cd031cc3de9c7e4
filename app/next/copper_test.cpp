// The copper: program loading through registers 0x60-0x63, its modes, and
// WAIT and MOVE as the beam runs.
#include <gtest/gtest.h>

#include "app/next/video_testing.hpp"

namespace tarvo {
namespace {

using R = PictureRig;

TEST(NextCopper, LoadingThroughTheRegisters) {
  PictureRig r;
  r.copperProgram({0x1234, 0xABCD});  // four writes through 0x63 at address 0
  const auto& mem = r.v.copper.mem;
  EXPECT_EQ((std::vector<u8>{mem[0], mem[1], mem[2], mem[3]}), (std::vector<u8>{0x12, 0x34, 0xAB, 0xCD}));
  EXPECT_EQ(r.readReg(0x61), 4);
  r.reg(0x63, 0x55);  // even address: latched only
  EXPECT_EQ(mem[4], 0);
  r.reg(0x61, 9);  // one write at an odd address stores the latch and the value
  r.reg(0x63, 0x99);
  EXPECT_EQ(mem[8], 0x55);
  EXPECT_EQ(mem[9], 0x99);
  // 0x60 stores single bytes; 0x62 carries address bits 10-8 and the mode.
  r.reg(0x62, 0x07);
  r.reg(0x61, 0xFF);
  r.reg(0x60, 0x42);
  EXPECT_EQ(mem[0x7FF], 0x42);
  EXPECT_EQ(r.readReg(0x61), 0);
  EXPECT_EQ(r.readReg(0x62), 0);
  r.reg(0x62, 0x81);
  EXPECT_EQ(r.readReg(0x62), 0x81);
}

TEST(NextCopper, ModeThreeRestartsAtVideoLineZeroEveryFrame) {
  PictureRig r;
  r.copperProgram({R::wait(0), R::move(0x14, 0x00)});
  r.startFrame();
  r.reg(0x62, 0xC0);
  for (int frame = 0; frame < 3; frame++) {
    SCOPED_TRACE(frame);
    if (frame > 0) r.startFrame();
    r.at(R::lineT(0) - 1);
    EXPECT_EQ(r.readReg(0x14), 0xE3);
    r.at(R::lineT(0) + 1);
    EXPECT_EQ(r.readReg(0x14), 0x00);
    r.endFrame();
    r.reg(0x14, 0xE3);
  }
}

TEST(NextCopper, WaitsBeyondTheFrameNeverComplete) {
  const struct {
    u16 wait;
    bool completes;
  } cases[] = {{R::wait(400), false},
               {R::wait(311), false},
               {R::wait(0, 57), false},
               {R::wait(0, 56), true},
               {R::wait(310), true}};
  for (const auto& c : cases) {
    PictureRig r;
    r.copperProgram({c.wait, R::move(0x4A, 0x1C)});
    r.startFrame();
    r.reg(0x62, 0x40);
    r.endFrame();
    EXPECT_EQ(r.nx.GetNextRegister(0x4A) == 0x1C, c.completes) << std::hex << c.wait;
    if (!c.completes) {
      EXPECT_EQ(r.v.copper.pc, 0);
    }
  }
}

TEST(NextCopper, ModesAndTheProgramCounter) {
  PictureRig r;
  r.copperProgram({R::move(0x4A, 1), R::wait(400), R::move(0x4A, 2)});
  r.startFrame();
  r.reg(0x62, 0x40);  // run from 0
  r.at(100);
  r.readReg(0x00);
  EXPECT_EQ(r.nx.GetNextRegister(0x4A), 1);
  EXPECT_EQ(r.v.copper.pc, 1);
  const struct {
    u8 reg62;
    int pc;
  } steps[] = {{0x80, 1}, {0x40, 0}, {0x00, 1}, {0xC0, 0}, {0x80, 1}};
  r.v.copper.pc = 1;
  for (const auto& s : steps) {
    r.reg(0x62, s.reg62);
    EXPECT_EQ(r.v.copper.mode, s.reg62 >> 6);
    EXPECT_EQ(r.v.copper.pc, s.pc) << std::hex << int(s.reg62);
    r.v.copper.pc = 1;  // writing the mode it has keeps pc
    r.reg(0x62, s.reg62);
    EXPECT_EQ(r.v.copper.pc, 1);
  }
}

TEST(NextCopper, MoveThatStopsTheCopper) {
  PictureRig r;
  r.copperProgram({R::move(0x62, 0x00), R::move(0x4A, 5)});
  r.startFrame();
  r.reg(0x62, 0x40);
  r.at(1000);
  r.readReg(0x00);
  EXPECT_EQ(r.v.copper.mode, 0);
  EXPECT_EQ(r.v.copper.pc, 1);
  EXPECT_EQ(r.nx.GetNextRegister(0x4A), 0xE3);
}

TEST(NextCopper, ModeOneRunsFromTheBeamWhenStarted) {
  // Started in mid-frame, a WAIT for a passed line holds until the frame
  // ends, and the program goes on in the next frame.
  PictureRig r;
  r.copperProgram({R::wait(10), R::move(0x4A, 7)});
  r.startFrame();
  r.at(R::lineT(20));
  r.reg(0x62, 0x40);
  r.at(R::lineT(30));
  r.readReg(0x00);
  EXPECT_EQ(r.nx.GetNextRegister(0x4A), 0xE3);
  r.endFrame();
  r.startFrame();
  r.at(R::lineT(11));
  r.readReg(0x00);
  EXPECT_EQ(r.nx.GetNextRegister(0x4A), 7);
}

}  // namespace
}  // namespace tarvo
