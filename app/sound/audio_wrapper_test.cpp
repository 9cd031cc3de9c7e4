/*
 * Checks AY register access through the wrapper, first with an engine and then without one, where
 * reads give 0xFF and calls succeed without effect.
 */
#include "app/sound/audio_wrapper.hpp"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

TEST(AudioWrapper, AYRegistersReadBackMaskedAndHighNumbersReadFF) {
  auto sound = NewAudioWrapper(kAudioBackendStream);
  ASSERT_NE(sound->Engine(), nullptr);
  struct Case {
    u8 reg, written, read;
  };
  // Register 8 keeps five bits, so 0x3F reads back as 0x1F; the write to 16 is dropped and its
  // read gives 0xFF.
  const Case kCases[] = {
      {0, 0xFF, 0xFF}, {1, 0xFF, 0x0F},  {6, 0xFF, 0x1F},  {7, 0xAA, 0xAA},
      {8, 0x3F, 0x1F}, {13, 0xFF, 0x0F}, {15, 0x5A, 0x5A}, {16, 0x12, 0xFF},
  };
  for (const Case& c : kCases) {
    sound->WriteAYRegister(c.reg, c.written);
    EXPECT_EQ(sound->ReadAYRegister(c.reg), c.read) << "register " << int(c.reg);
  }
  sound->ResetAY();
  for (u8 r = 0; r < 16; ++r) EXPECT_EQ(sound->ReadAYRegister(r), r == 7 ? 0xFF : 0x00) << int(r);
}

TEST(AudioWrapper, ASilentWrapperReadsFFAndIgnoresEverything) {
  auto sound = NewAudioWrapper(kAudioBackendSilent);
  EXPECT_EQ(sound->Engine(), nullptr);
  sound->WriteAYRegister(7, 0x00);
  sound->ResetAY();
  // Register 16 is included to cover a number past the last register.
  for (u8 r = 0; r < 17; ++r) EXPECT_EQ(sound->ReadAYRegister(r), 0xFF) << int(r);
  EXPECT_TRUE(sound->Initialize());
  EXPECT_TRUE(sound->SetEnabled(false));
}

}  // namespace
}  // namespace tarvo
