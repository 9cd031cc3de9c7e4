#include "app/program/autoruns.hpp"

#include <gtest/gtest.h>

#include "app/tape/tape.hpp"
#include "base/temp_dir_testing.hpp"

namespace tarvo {
namespace {

// Three machines with tape players; the given models and files.
struct Machines {
  std::vector<std::unique_ptr<Tarvo>> owned;
  std::vector<Tarvo*> list;
  explicit Machines(std::size_t n) {
    for (std::size_t i = 0; i < n; i++) {
      owned.push_back(NewTarvo(kAudioBackendSilent));
      InstallTape(*owned.back());
      list.push_back(owned.back().get());
    }
  }
};

TEST(StartAutoruns, SkipsModelsWithoutALoadCommandAndArmsTheRest) {
  test::TempDir dir("autoruns");
  const std::string p = dir.Write("p.bas", "10 PRINT \"HI\"\n");
  Machines ms(4);
  const std::vector<std::string> models{"ts2068", "48k", "next", "128k"};
  const std::vector<std::string> files{p, p, "q.bas", ""};
  testing::internal::CaptureStdout();
  auto ok = startAutoruns(ms.list, models, files, stdout);
  const std::string said = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(ok) << ok.error().Message();
  EXPECT_EQ(said, "Machine 1 (ts2068): -autorun is not available on this model; " + p + " was not loaded\n" +
                      "Machine 3 (next): -autorun is not available on this model; q.bas was not loaded\n");
  const bool armed[] = {false, true, false, false};
  for (std::size_t i = 0; i < 4; i++) EXPECT_EQ(ms.list[i]->autorun != nullptr, armed[i]) << "machine " << i + 1;
}

TEST(StartAutoruns, AnArmingErrorNamesTheMachine) {
  test::TempDir dir("autoruns");
  const std::string good = dir.Write("p.bas", "10 PRINT \"HI\"\n");
  const std::string bad = dir.Write("bad.bas", "PRINT 1\n");
  Machines ms(3);
  const std::vector<std::string> models{"48k", "plus3", "48k"};
  const std::vector<std::string> files{good, bad, good};
  auto ok = startAutoruns(ms.list, models, files, stdout);
  ASSERT_FALSE(ok);
  EXPECT_EQ(ok.error().Message(), "machine 2: autorun: bad: line does not start with a line number: \"PRINT 1\"");
  EXPECT_NE(ms.list[0]->autorun, nullptr);
  EXPECT_EQ(ms.list[2]->autorun, nullptr);  // the step ended at machine 2
}

}  // namespace
}  // namespace tarvo
