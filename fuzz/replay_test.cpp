// Replays every kept input of every fuzz target: the inputs that once found a
// fault (regressions/<target>/) and the starting corpus (seeds/<target>/).
// Under the sanitizer build a fault's return fails here, at no fuzzing cost.
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "base/file.hpp"
#include "fuzz/targets.hpp"

namespace {

namespace fs = std::filesystem;
using Target = int (*)(const std::uint8_t*, std::size_t);

const std::map<std::string, Target>& targets() {
  static const std::map<std::string, Target> all = {
#define TARVO_FUZZ_ENTRY(name) {#name, &fuzz::Target_##name},
      TARVO_FUZZ_TARGETS(TARVO_FUZZ_ENTRY)
#undef TARVO_FUZZ_ENTRY
  };
  return all;
}

const fs::path kDir = TARVO_FUZZ_DIR;

// Every <name>_fuzz.cpp of the folder is a listed target, and every listed
// target has its file: a target left out of the list would never be replayed.
TEST(Fuzz, EveryTargetFileIsListed) {
  std::set<std::string> files;
  for (const auto& e : fs::directory_iterator(kDir)) {
    const std::string name = e.path().filename().string();
    if (name.ends_with("_fuzz.cpp")) files.insert(name.substr(0, name.size() - 9));
  }
  std::set<std::string> listed;
  for (const auto& [name, fn] : targets()) listed.insert(name);
  EXPECT_EQ(files, listed);
}

class Replay : public testing::TestWithParam<std::string> {};

// Each kept input runs through its target; the folders may only name targets.
TEST_P(Replay, KeptInputs) {
  const fs::path root = kDir / GetParam();
  if (!fs::exists(root)) GTEST_SKIP() << root << " has no inputs";
  int ran = 0;
  for (const auto& dir : fs::directory_iterator(root)) {
    const std::string name = dir.path().filename().string();
    const auto t = targets().find(name);
    ASSERT_NE(t, targets().end()) << dir.path() << " names no fuzz target";
    for (const auto& f : fs::directory_iterator(dir.path())) {
      auto bytes = tarvo::ReadFile(f.path().string(), 1 << 20);
      ASSERT_TRUE(bytes) << f.path();
      SCOPED_TRACE(f.path().string());
      EXPECT_EQ(t->second(bytes->data(), bytes->size()), 0);
      ++ran;
    }
  }
  EXPECT_GT(ran, 0) << root;
}

INSTANTIATE_TEST_SUITE_P(Fuzz, Replay, testing::Values("regressions", "seeds"));

}  // namespace
