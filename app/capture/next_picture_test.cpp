// Screenshots of a Next with its real devices: the picture seam reads the
// registers, ports, palettes and bank 5 the devices hold, and the frame they
// compose.
#include <gtest/gtest.h>

#include "app/capture/capture.hpp"
#include "app/machine/machine_test_util.hpp"
#include "app/next/devices.hpp"
#include "app/next/video.hpp"

namespace tarvo {
namespace {

TEST(NextPictureOf, ReadsTheDevices) {
  RomFolder roms;
  auto m = ModelMachine(roms, "next");
  EXPECT_EQ(NextPictureOf(*m), nullptr) << "no devices attached";
  NextDevices& nx = AttachNext(*m);
  auto pic = NextPictureOf(*m);
  ASSERT_NE(pic, nullptr);

  nx.nextRegWriteDirect(0x69, 0x80);
  EXPECT_EQ(pic->layer2Access(), 0x02) << "register 0x69 bit 7 is the port's bit 1";
  nx.nextRegWriteDirect(0x43, 0x14);  // write palette 1, show the second Layer 2 palette
  nx.nextRegWriteDirect(0x40, 7);
  nx.nextRegWriteDirect(0x41, 0xE0);
  m->io.WritePort(0x123B, 0x02);
  m->io.WritePort(0x00FF, 0x06);
  m->memory.Write(0x5801, 0x47);
  EXPECT_EQ(pic->GetNextRegister(0x69) & 0x80, 0x80);
  EXPECT_EQ(pic->GetNextRegister(0x12), 8);
  EXPECT_EQ(pic->nextTimexPort(), 0x06);
  EXPECT_EQ(pic->layer2Access(), 0x02);
  EXPECT_EQ(pic->paletteEntry(1, 7), (zxn::Color333{7, 0, 0}));
  EXPECT_EQ(pic->paletteEntry(0, 1), (zxn::Color333{0, 0, 5}));
  EXPECT_TRUE(pic->displaySecondLayer2());
  EXPECT_FALSE(pic->displaySecondULA());
  EXPECT_EQ(pic->bank5(0x1801), 0x47);
  EXPECT_EQ(shotULA(*m, pic.get()), 3);
  EXPECT_TRUE(ShotApplicable(*m, ShotFormat::Layer2, pic.get()));

  // The shot is the composed frame, as the machine's own picture gives it.
  const RGBAImage frame = pic->Frame();
  EXPECT_EQ(frame.width, 640);
  EXPECT_EQ(frame.height, 256);
  const auto shot = ShotImage(*m, true, pic.get());
  ASSERT_TRUE(shot.has_value());
  EXPECT_EQ(shot->pixels, frame.pixels);
  EXPECT_EQ(m->DecodeDisplay().pixels, frame.pixels);
}

TEST(NextPictureOf, OtherModelsHaveNone) {
  RomFolder roms;
  auto m = ModelMachine(roms, "128k");
  AttachNext(*m);
  EXPECT_EQ(NextPictureOf(*m), nullptr);
  EXPECT_EQ(m->DecodeDisplay().width, 256) << "the renderer's picture";
}

}  // namespace
}  // namespace tarvo
