#include "app/machine.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "app/contention.hpp"
#include "app/headless.hpp"

namespace tarvo {
namespace {

const std::string kROMs = std::string(TARVO_SHARED_DIR) + "/roms";

// A machine of the model with the real ROMs, or a skip naming the folder.
std::unique_ptr<Tarvo> realMachine(std::string_view model) {
  if (!std::filesystem::exists(kROMs + "/48.rom")) return nullptr;
  auto m = NewHeadlessMachine(model, kROMs);
  EXPECT_TRUE(m.has_value()) << m.error().Message();
  return m ? std::move(*m) : nullptr;
}
#define REAL_MACHINE(var, model)                                               \
  auto var = realMachine(model);                                               \
  if (!var) GTEST_SKIP() << "no ROM images in " << kROMs << ": boot test skipped"

std::string screenText(const Tarvo& m) {
  std::string all;
  for (int r = 0; r < 24; r++) all += ScreenTextRow(m, BasicROMBank(m), 0x3D00, r) + "\n";
  return all;
}

TEST(Boot, Spectrum48KShowsCopyright) {
  REAL_MACHINE(m, "48k");
  RunFrames(*m, 100);
  EXPECT_EQ(ScreenTextRow(*m, 0, 0x3D00, 23), "© 1982 Sinclair Research Ltd    ") << screenText(*m);
}

}  // namespace
}  // namespace tarvo
