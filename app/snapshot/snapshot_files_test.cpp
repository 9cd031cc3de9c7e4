/*
 * Checks what the user is told when a snapshot is refused: the sentence chosen for each kind of
 * error, and the two class names taken from a mismatch.
 */
#include "app/snapshot/snapshot_files.hpp"

#include <gtest/gtest.h>

#include "app/snapshot/next.hpp"
#include "pkg/snapshot/classes.hpp"

namespace tarvo {
namespace {

// The refusal is found also when the loader wrapped it.
TEST(SnapshotFiles, RefusalsInTheUsersWords) {
  const Error mismatch = snapshot::snapshotMismatch{snapshot::kClassNext, snapshot::kClass48K}.AsError();
  struct Case {
    Error err;
    std::string want;
  };
  // The first two errors are recognised by kind, the first through its wrapping. The last has no
  // known kind and gets the general sentence, without its technical text.
  const Case cases[] = {
      {Wrap("loading x", mismatch), "x.tvs is a Next snapshot and this machine is a 48K"},
      {Error(ErrNextLayout, "the layout differs"), "x.tvs was saved by another build of Tarvo and cannot be loaded"},
      {Error("reading header: EOF"), "x.tvs could not be loaded as a snapshot"},
  };
  for (const Case& c : cases) EXPECT_EQ(snapshotRefusal("x.tvs", c.err), c.want) << c.err.Message();
}

TEST(SnapshotFiles, MismatchGivesTheTwoClassWords) {
  MachineSnapshotFiles files;
  const Error err =
      Wrap("loading x", snapshot::snapshotMismatch{snapshot::kClass128K, snapshot::kClassPlus3}.AsError());
  const auto m = files.Mismatch(err);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->Snapshot, "128K");
  EXPECT_EQ(m->Machine, "+3");
  // An error of another kind must give nothing, not a mismatch with empty names.
  EXPECT_FALSE(files.Mismatch(Error("reading header: EOF")).has_value());
}

}  // namespace
}  // namespace tarvo
