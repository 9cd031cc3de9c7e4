// The zexdoc and zexall instruction exercisers (CP/M programs): every group
// must report OK. Long (minutes); labelled "long" in CTest.
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "z80/cpm_runner.hpp"

namespace z80 {
namespace {

void runExerciser(const char* name) {
  const std::filesystem::path file = std::filesystem::path(TARVO_SHARED_DIR) / "testdata/z80/zex" / name;
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "no exerciser at " << file;
  std::ifstream in(file, std::ios::binary);
  const std::vector<u8> program{std::istreambuf_iterator<char>(in), {}};
  auto machine = std::make_unique<CpmMachine>(program);
  const bool ended = machine->Run(u64(1) << 40);
  const std::string& out = machine->output;
  EXPECT_TRUE(ended);
  EXPECT_NE(out.find("Tests complete"), std::string::npos) << out;
  EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
  // One "OK" per group: the exercisers run 67 groups.
  size_t groups = 0;
  for (size_t at = out.find("OK"); at != std::string::npos; at = out.find("OK", at + 2)) groups++;
  EXPECT_EQ(groups, 67u) << out;
}

TEST(ZexSuite, Zexdoc) { runExerciser("zexdoc.bin"); }
TEST(ZexSuite, Zexall) { runExerciser("zexall.bin"); }

}  // namespace
}  // namespace z80
