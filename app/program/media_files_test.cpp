// The file actions of the window over the real tape player and snapshot
// formats: what a user gets for each kind of file dropped on a machine.
#include <gtest/gtest.h>

#include "app/input/files.hpp"
#include "app/input/files_testing.hpp"
#include "app/machine/machine_test_util.hpp"
#include "app/snapshot/own.hpp"
#include "app/snapshot/snapshot_files.hpp"
#include "app/tape/tape.hpp"
#include "app/tape/tape_files.hpp"
#include "pkg/tap/tap.hpp"

namespace tarvo {
namespace {

struct Fixture {
  RomFolder roms;
  test::TempDir dir{"media"};
  PlayerTapeFiles tapes;
  MachineSnapshotFiles snapshots;
  test::NoMedia none;
  MachineFiles files{{tapes, snapshots, none, none}};
};

TEST(MediaFiles, DroppedSnapshotsLoadOrAreRefusedInTheUsersWords) {
  Fixture f;
  auto m48 = ModelMachine(f.roms, "48k");
  auto m128 = ModelMachine(f.roms, "128k");
  m48->memory.Write(0x8000, 0x5A);
  const std::string own48 = f.dir.Path() + "/a.tvs", own128 = f.dir.Path() + "/b.tvs";
  ASSERT_TRUE(SaveSnapshot(*m48, own48));
  ASSERT_TRUE(SaveSnapshot(*m128, own128));
  std::vector<u8> snaBytes(49179, 0);
  snaBytes[24] = 0x80;  // SP 0x8000, where the return address is popped from
  const std::string sna = f.dir.Write("c.sna", snaBytes);
  const std::string cut = f.dir.Write("d.sna", std::vector<u8>(100, 0));

  auto target = ModelMachine(f.roms, "48k");
  EXPECT_EQ(loadDroppedFile(*target, f.files, own48), "The snapshot a.tvs has been restored");
  EXPECT_EQ(target->memory.Read(0x8000), 0x5A);
  EXPECT_EQ(loadDroppedFile(*target, f.files, own128), "b.tvs is a 128K snapshot and this machine is a 48K");
  EXPECT_EQ(loadDroppedFile(*target, f.files, sna), "The SNA snapshot c.sna has been restored");
  EXPECT_EQ(loadDroppedFile(*target, f.files, cut), "d.sna could not be loaded as a snapshot");
}

TEST(MediaFiles, ADroppedTapeGoesIntoTheMachinesPlayerRewound) {
  Fixture f;
  auto m = ModelMachine(f.roms, "128k");
  ASSERT_EQ(tapeOf(*m), nullptr);
  const u8 program[] = {0, 10, 1, 0, 13};
  const std::string path = f.dir.Write("game.tap", tap::EncodeProgram("game", program, 10));
  EXPECT_EQ(loadDroppedFile(*m, f.files, path),
            "The tape game.tap is loaded and rewound (2 blocks): choose Tape Loader, then press Play");
  ASSERT_NE(tapeOf(*m), nullptr);
  EXPECT_EQ(tapeOf(*m)->st.Blocks.size(), 2u);
  EXPECT_EQ(m->tapeControl, tapeOf(*m));
  EXPECT_EQ(loadDroppedFile(*m, f.files, f.dir.Path() + "/missing.tap"), "missing.tap could not be loaded as a tape");
  EXPECT_EQ(tapeOf(*m)->st.Blocks.size(), 2u);  // the loaded tape stays
}

// A tape with nothing on it is refused in words that say so, whatever its
// format, and the tape in the player stays.
TEST(MediaFiles, ADroppedEmptyTapeIsRefusedAsEmpty) {
  Fixture f;
  auto m = ModelMachine(f.roms, "48k");
  const u8 program[] = {0, 10, 1, 0, 13};
  ASSERT_EQ(loadDroppedFile(*m, f.files, f.dir.Write("game.tap", tap::EncodeProgram("game", program, 10))),
            "The tape game.tap is loaded and rewound (2 blocks): type LOAD \"\" and press Play");
  const std::vector<u8> header = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20};
  std::vector<u8> text = header;
  text.insert(text.end(), {0x30, 2, 'h', 'i'});  // a text description and nothing else
  const std::pair<std::string, std::vector<u8>> empties[] = {
      {"none.tap", {}}, {"none.tzx", {}}, {"header.tzx", header}, {"text.tzx", text}};
  for (const auto& [name, bytes] : empties) {
    EXPECT_EQ(loadDroppedFile(*m, f.files, f.dir.Write(name, bytes)),
              "The tape " + name + " is empty: it holds no blocks to load");
    EXPECT_EQ(tapeOf(*m)->st.Filename, f.dir.Path() + "/game.tap") << name;
    EXPECT_EQ(tapeOf(*m)->st.Blocks.size(), 2u) << name;
  }
}

}  // namespace
}  // namespace tarvo
