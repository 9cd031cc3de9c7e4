// Exported programs started as processes: a damaged one does not start, a
// sound one takes over the model, snapshot and format before anything else.
#include <filesystem>

#include <gtest/gtest.h>

#include "base/temp_dir_testing.hpp"
#include "base/version.hpp"
#include "tests/exported_program.hpp"
#include "tests/process.hpp"

namespace tarvo::e2e {
namespace {

namespace fs = std::filesystem;

Program smallProgram() {
  Program p;
  p.Model = "128k";
  p.Version = std::string(kVersion);
  p.Snapshot = std::vector<u8>(64, 0x11);  // never loaded by these runs
  p.View = ProgramView{.Border = false, .FPS = true};
  return p;
}

TEST(ExportedProgram, AnyDamagedPayloadByteEndsTheRunBeforeAnythingElse) {
  test::TempDir dir("exported-e2e");
  auto payload = smallProgram().payload();
  ASSERT_TRUE(payload);
  const std::size_t L = payload->size() - 24;
  // The magic, the description's length, the description, the snapshot and the digest.
  for (std::size_t at : {std::size_t(0), std::size_t(9), std::size_t(20), L - 40, L - 1}) {
    std::vector<u8> bad = *payload;
    bad[at] ^= 0x40;
    const std::string exe = dir / "game.exe";
    writeProgramFile(TARVO_EXE, exe, bad);
    const ProcessResult r = runProcess(exe, "game.exe", {"-version"});
    EXPECT_EQ(r.code, 1) << at;
    EXPECT_EQ(r.err, "Error: the program's machine is damaged (its checksum is wrong)\n") << at;
    EXPECT_EQ(r.out, "") << at;
  }
}

TEST(ExportedProgram, ASoundProgramLeavesTheOtherOptionsAlone) {
  test::TempDir dir("exported-e2e");
  const std::string exe = dir / "game.exe";
  writeProgramFile(TARVO_EXE, exe, smallProgram());
  const ProcessResult plain = runProcess(TARVO_EXE, "tarvo", {"-version"});
  const ProcessResult r = runProcess(exe, "game.exe", {"-model=48k", "-snapshot=x.sna", "-version"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, plain.out);
  EXPECT_NE(r.out.find(kVersion), std::string::npos) << r.out;
}

}  // namespace
}  // namespace tarvo::e2e
