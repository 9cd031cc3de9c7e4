// Screenshots of a Next with its real devices: the picture seam reads the
// registers, ports, palettes and bank 5 the devices hold, and the frame they
// compose.
#include <vector>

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

// Screenshots of each ULA screen mode save the bank shown: bank 7 while Z80
// code has shown the shadow screen through port 0x7FFD bit 3 or register
// 0x69 bit 6, bank 5 otherwise. Banks 5 and 7 hold patterns of their own.
TEST(NextPictureOf, ScreensComeFromTheBankShown) {
  struct Step {
    bool nextreg;
    u16 target;  // register or port
    u8 value;
  };
  const struct {
    const char* what;
    u8 mode;  // port 0xFF
    ShotFormat format;
  } modes[] = {
      {"standard", 0x00, ShotFormat::SCR},
      {"second display file", 0x01, ShotFormat::SCR},
      {"hi-colour", 0x02, ShotFormat::HiColourSCR},
      {"hi-res", 0x3E, ShotFormat::HiResSCR},
  };
  const struct {
    const char* what;
    std::vector<Step> steps;  // after port 0xFF; the mode's bits added to register 0x69
    int bank;
  } ways[] = {
      {"bank 5", {}, 5},
      {"port 0x7FFD", {{false, 0x7FFD, 0x08}}, 7},
      {"register 0x69", {{true, 0x69, 0x40}}, 7},
      {"port 0x7FFD, then register 0x69 without bit 6", {{false, 0x7FFD, 0x08}, {true, 0x69, 0x00}}, 5},
      {"register 0x69, then port 0x7FFD without bit 3", {{true, 0x69, 0x40}, {false, 0x7FFD, 0x00}}, 5},
  };
  for (const auto& mode : modes)
    for (const auto& way : ways) {
      SCOPED_TRACE(::testing::Message() << mode.what << ", " << way.what);
      RomFolder roms;
      auto m = ModelMachine(roms, "next");
      NextDevices& nx = AttachNext(*m);
      auto pattern = [](int bank, int i) { return static_cast<u8>(i * 7 + (i >> 8) + bank * 0x35); };
      for (int bank : {5, 7})
        for (int i = 0; i < 0x4000; i++) nx.memory.pageWrite(2 * bank + i / 0x2000, i % 0x2000, pattern(bank, i));
      std::vector<u8> code{0xF3};  // DI
      auto out = [&](u16 port, u8 v) {
        code.insert(code.end(), {0x01, static_cast<u8>(port), static_cast<u8>(port >> 8), 0x3E, v, 0xED, 0x79});
      };
      out(0x00FF, mode.mode);
      for (const Step& s : way.steps) {
        if (s.nextreg)
          code.insert(code.end(),
                      {0xED, 0x91, static_cast<u8>(s.target), static_cast<u8>(s.value | (mode.mode & 0x3F))});
        else
          out(s.target, s.value);
      }
      code.push_back(0x76);  // HALT
      m->memory.Load(0x8000, code);
      m->cpu.PC = 0x8000;
      for (int i = 0; i < 100 && !m->cpu.Halted; i++) m->stepCPU();
      ASSERT_TRUE(m->cpu.Halted);

      auto bytes = [&](int from, int count) {
        std::vector<u8> v;
        for (int i = from; i < from + count; i++) v.push_back(pattern(way.bank, i));
        return v;
      };
      std::vector<u8> want;
      if (mode.format == ShotFormat::SCR) {
        want = bytes(mode.mode == 1 ? 0x2000 : 0, kScreenSize);
      } else {
        want = bytes(0, kScreenBitmapSize);
        const std::vector<u8> second = bytes(0x2000, kScreenBitmapSize);
        want.insert(want.end(), second.begin(), second.end());
        if (mode.format == ShotFormat::HiResSCR) want.push_back(mode.mode);
      }
      auto pic = NextPictureOf(*m);
      ASSERT_NE(pic, nullptr);
      auto b = ShotBytes(*m, mode.format, false, pic.get());
      ASSERT_TRUE(b.has_value()) << b.error().Message();
      EXPECT_EQ(*b, want);
    }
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
