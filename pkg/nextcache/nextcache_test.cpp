/*
 * Exercises the cache from key to pruning, against temporary folders and a small card image built
 * in memory. Most cases start from one sample key, write an entry with it, then read, decode, list
 * or prune what landed on disk. Expected messages, file names and header bytes are spelled out in
 * full, so a change of wording or layout fails here. The refusals are told apart by error kind:
 * nothing cached, damaged and stale.
 */
#include "pkg/nextcache/nextcache.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/temp_dir_testing.hpp"
#include "pkg/nextcard/nextcard_testing.hpp"

namespace nextcache {
namespace {

namespace fs = std::filesystem;
using tarvo::test::TempDir;

// ReadFiles must arrive at these same two values for a file holding "abc" and for an empty one, so
// they serve both as input records and as expected results.
const std::string kShaABC = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const std::string kShaEmpty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Copies the characters without a terminating zero, so "abc" gives three bytes.
std::vector<u8> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

// A valid key to vary one field at a time. Patches stays unset, which the header writes as null.
// The Combine results are dereferenced unchecked, so the records here must remain acceptable to
// it.
Key sampleKey() {
  Key k;
  k.BootROM = std::string(64, 'a');
  k.DivMMCROM = std::string(64, 'b');
  k.Firmware = *Combine({{"TBBLUE.FW", 3, kShaABC}});
  k.Startup = *Combine({{"TBBLUE.FW", 3, kShaABC}, {"NEXTZXOS/BROWSER.CFG", 0, kShaEmpty}});
  k.Issue = "2";
  k.Version = "0.51.1";
  k.Layout = "00ff";
  return k;
}

TEST(NextCache, CanonicalPathsAndTheListedTwiceRefusal) {
  EXPECT_EQ(canonicalPath("\\nextzxos\\browser.cfg"), "NEXTZXOS/BROWSER.CFG");
  EXPECT_EQ(canonicalPath("/NEXTZXOS/BROWSER.CFG/"), "NEXTZXOS/BROWSER.CFG");
  // Both spellings reduce to the same canonical path, so the second record counts as a duplicate
  // even though the given strings differ.
  auto both = Combine({{"\\nextzxos\\browser.cfg", 0, kShaEmpty}, {"/NEXTZXOS/BROWSER.CFG/", 0, kShaEmpty}});
  ASSERT_FALSE(both);
  EXPECT_EQ(both.error().Message(), "nextcache: NEXTZXOS/BROWSER.CFG is listed twice");
  // The message says A for the given "a", so the path is already canonical when the hash is
  // checked.
  auto noSha = Combine({{"a", 1, "abc"}});
  ASSERT_FALSE(noSha);
  EXPECT_EQ(noSha.error().Message(), "nextcache: A has no SHA-256");
}

TEST(NextCache, TheDigestIgnoresOrderAndMatchesAFixedValue) {
  // The digest below was computed once outside the program from the rule:
  // SHA-256 of the tag, then each file's path length, path, size and hash.
  const std::string want = "4c0eb721738b1d8b964b52093dae7928595e98c6a922f888f0a1b4d0f9036d24";
  // The same two records in both orders, with mixed case and slashes. MACHINES sorts before
  // NEXTZXOS, so it comes first in Files whichever way they were given.
  auto a = Combine({{"/machines/next/tbblue.fw", 3, kShaABC}, {"nextzxos\\enNxtmmc.rom", 0, kShaEmpty}});
  auto b = Combine({{"nextzxos\\enNxtmmc.rom", 0, kShaEmpty}, {"/machines/next/tbblue.fw", 3, kShaABC}});
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->Digest, want);
  EXPECT_EQ(b->Digest, want);
  EXPECT_EQ(a->Files[0].Path, "MACHINES/NEXT/TBBLUE.FW");
}

TEST(NextCache, ReadFilesFromACard) {
  // 525256 sectors is the smallest partition that reaches the FAT32 minimum of 65525 clusters:
  // less 32 reserved sectors and two FATs of 512 sectors, 524200 remain, which is 65525 clusters
  // of 8. One sector less gives 65524 and Build would refuse it.
  nextcard::test::MemImage img{(u64{2048} + 525256) * nextcard::kSectorBytes};
  nextcard::Node root = nextcard::NewDir("");
  root.Add("TBBLUE.FW", bytesOf("abc"));
  root.AddDir("nextzxos").Add("browser.cfg", {});
  ASSERT_TRUE(nextcard::Build(img, nextcard::test::MBR(0x0C, 2048, 525256), 2048, 525256, root, nullptr, nullptr));

  // absent.cfg is not on the card and, being optional, must vanish from the result without an
  // error.
  const std::vector<std::string> required{"TBBLUE.FW"}, optional{"nextzxos/browser.cfg", "nextzxos/absent.cfg"};
  auto fw = ReadFiles(img, required, optional);
  ASSERT_TRUE(fw) << fw.error().Message();
  EXPECT_EQ(fw->Files, (std::vector<FileDigest>{{"NEXTZXOS/BROWSER.CFG", 0, kShaEmpty}, {"TBBLUE.FW", 3, kShaABC}}));
  // The folder nextzxos does exist on the card, but a required path has to be a file. The message
  // repeats the path as it was given, not in canonical form.
  const std::vector<std::string> missing{"TBBLUE.FW", "nextzxos"};
  auto bad = ReadFiles(img, missing, {});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "nextcache: the card has no nextzxos");
}

TEST(NextCache, WriteThenReadGivesTheEntryBack) {
  TempDir dir("nextcache");
  // Neither folder exists yet, so Write has to create the whole path.
  const std::string folder = dir.Path() + "/deep/caches";
  Entry e{.Key = sampleKey(), .Stage = "settled", .Frames = 812, .State = bytesOf("the state")};
  ASSERT_TRUE(Write(folder, e));
  const std::string path = Path(folder, e.Key.Firmware.Digest, "settled");
  // The name holds the first 24 digits of the firmware digest and the stage. Keys that differ
  // elsewhere share a file, which is why the key inside has to be compared as well.
  EXPECT_EQ(fs::path(path).filename().string(), e.Key.Firmware.Digest.substr(0, 24) + ".settled.zxnc");
  auto got = Read(folder, "settled", e.Key);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->State, e.State);
  EXPECT_EQ(got->Key, e.Key);
  EXPECT_EQ(got->Frames, 812);
  // Created was left at zero, so Write stamps the current time; a minute of slack covers a slow
  // run.
  const auto age = std::chrono::system_clock::now() - got->Created;
  EXPECT_LT(std::chrono::abs(age), std::chrono::minutes(1));
  // A time given is kept to the second through the local zone's offset.
  e.Created =
      std::chrono::sys_days(std::chrono::year(2026) / 12 / 14) + std::chrono::hours(22) + std::chrono::seconds(5);
  // The same key and stage lead to the same path, so this replaces the first file.
  ASSERT_TRUE(Write(folder, e));
  EXPECT_EQ(Read(folder, "settled", e.Key)->Created, e.Created);

  // The header's keys in their written order.
  std::ifstream in(path, std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(file.substr(0, 13), "ZXNEXTCACHE1\n");
  // The header starts at byte 17, after 13 bytes of magic and 4 of length.
  EXPECT_EQ(file.substr(17, 27), R"({"key":{"boot_rom":"aaaaaaa)");
  EXPECT_NE(
      file.find(R"(,"patches":null,"version":"0.51.1","layout":"00ff"},"stage":"settled","frames":812,"created":")"),
      std::string::npos);
  EXPECT_TRUE(file.ends_with("the state"));

  // No cache for another stage.
  auto none = Read(folder, "hand-over", e.Key);
  // The settled file is still there; the stage is part of the name, so the lookup finds nothing
  // for hand-over.
  ASSERT_FALSE(none);
  EXPECT_TRUE(tarvo::Is(none.error(), ErrNoCache));
  EXPECT_EQ(none.error().Message(), "nextcache: no cache");
}

TEST(NextCache, DamagedFilesAreRefused) {
  TempDir dir("nextcache");
  const Key key = sampleKey();
  ASSERT_TRUE(Write(dir.Path(), {.Key = key, .Stage = "settled", .Frames = 1, .State = bytesOf("0123456789")}));
  const std::string settled = Path(dir.Path(), key.Firmware.Digest, "settled");
  const std::string handOver = Path(dir.Path(), key.Firmware.Digest, "hand-over");
  // The bytes are intact, but the header still names the settled stage, so the file must not pass
  // under the other name.
  fs::copy_file(settled, handOver);  // another stage's name
  auto copied = Read(dir.Path(), "hand-over", key);
  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error().Message(), "nextcache: the cache file is damaged");

  std::ifstream in(settled, std::ios::binary);
  const std::vector<u8> good((std::istreambuf_iterator<char>(in)), {});
  std::vector<std::vector<u8>> bad;
  bad.push_back(good);
  // The length still agrees here, so it takes the state's SHA-256 to notice the flipped bit.
  bad.back().back() ^= 1;  // one state byte
  bad.push_back(good);
  bad.back().pop_back();  // cut short
  bad.push_back(good);
  bad.back()[0] = 'Y';  // another magic
  bad.push_back(good);
  // Bytes 13 to 16 are the big-endian header length; zero is not allowed there.
  bad.back()[13] = bad.back()[14] = bad.back()[15] = bad.back()[16] = 0;  // no header
  bad.push_back(good);
  bad.back()[16] = 0xFF;  // a header running past the end
  // Sixteen bytes hold the magic and three of the four length bytes.
  bad.push_back({good.begin(), good.begin() + 16});
  for (std::size_t i = 0; i < bad.size(); i++) {
    auto e = Decode(bad[i]);
    ASSERT_FALSE(e) << i;
    EXPECT_TRUE(tarvo::Is(e.error(), ErrDamaged)) << i;
  }
  // The untouched bytes decode, so each refusal above comes from its own edit.
  EXPECT_TRUE(Decode(good));
}

TEST(NextCache, StaleKeysNameWhatChanged) {
  TempDir dir("nextcache");
  const Key cached = sampleKey();
  ASSERT_TRUE(Write(dir.Path(), {.Key = cached, .Stage = "settled", .State = bytesOf("s")}));
  ASSERT_TRUE(Write(dir.Path(), {.Key = cached, .Stage = "hand-over", .State = bytesOf("h")}));

  Key newer = cached;
  // The firmware digest is unchanged, so Read finds the same file and reports it stale instead of
  // missing.
  newer.Version = "0.52.0";
  auto stale = Read(dir.Path(), "settled", newer);
  ASSERT_FALSE(stale);
  EXPECT_TRUE(tarvo::Is(stale.error(), ErrStale));
  EXPECT_EQ(stale.error().Message(), "nextcache: the cache is stale: the Tarvo version");

  // A changed optional file: the hand-over stage does not care, settled does.
  Key changed = cached;
  // Only Startup changes; Firmware, and with it the file name, stays as it was.
  changed.Startup = *Combine({{"TBBLUE.FW", 3, kShaABC}, {"NEXTZXOS/BROWSER.CFG", 3, kShaABC}});
  EXPECT_TRUE(Read(dir.Path(), "hand-over", changed));
  auto settled = Read(dir.Path(), "settled", changed);
  ASSERT_FALSE(settled);
  EXPECT_EQ(settled.error().Message(), "nextcache: the cache is stale: start-up file NEXTZXOS/BROWSER.CFG");
}

TEST(NextCache, DiffWordsInOrder) {
  const Key a = sampleKey();
  Key b = a;
  b.BootROM = std::string(64, 'c');
  b.DivMMCROM = "";
  // One file is added and one has another size. The words follow path order, so NEW.BIN comes
  // before TBBLUE.FW.
  b.Firmware = *Combine({{"TBBLUE.FW", 4, kShaABC}, {"NEW.BIN", 0, kShaEmpty}});
  b.Issue = "4";
  b.Patches = std::vector<std::string>{"ide"};
  b.Version = "x";
  b.Layout = "x";
  EXPECT_EQ(Key::Diff(a, b),
            (std::vector<std::string>{"the boot ROM", "the DivMMC ROM", "firmware file NEW.BIN (not in the cache)",
                                      "firmware file TBBLUE.FW", "the board issue", "the ROM patches",
                                      "the Tarvo version", "the layout of the machine's state"}));
  Key gone = a;
  // An empty list is accepted and has a digest of its own. The words name the lost file and do not
  // mention the digest as well.
  gone.Firmware = *Combine({});
  EXPECT_EQ(Key::Diff(a, gone), (std::vector<std::string>{"firmware file TBBLUE.FW (no longer used)"}));
  Key sameFiles = a;
  // With identical file lists the digest itself is named, so a mismatch never yields an empty
  // answer.
  sameFiles.Firmware.Digest = std::string(64, '0');
  EXPECT_EQ(Key::Diff(a, sameFiles), (std::vector<std::string>{"the firmware digest"}));
  EXPECT_TRUE(Key::Diff(a, a).empty());
}

TEST(NextCache, ListingAndPruning) {
  TempDir dir("nextcache");
  EXPECT_TRUE(List(dir.Path()).empty());
  EXPECT_TRUE(List(dir.Path() + "/absent").empty());
  dir.Write(".nextcache-leftover.tmp", bytesOf("x"));
  // Even when keep accepts everything, the leftover temporary file goes and is counted.
  Pruned only = Prune(dir.Path(), [](const Info&) { return true; });
  EXPECT_EQ(only.Count, 1);
  EXPECT_FALSE(only.Err);
  EXPECT_FALSE(fs::exists(dir.Path() + "/.nextcache-leftover.tmp"));

  Key old = sampleKey();
  // The firmware is the same, so it is the different stage that keeps the two entries in separate
  // files.
  old.Issue = "4";
  ASSERT_TRUE(Write(dir.Path(), {.Key = sampleKey(), .Stage = "settled", .Frames = 9, .State = bytesOf("s")}));
  ASSERT_TRUE(Write(dir.Path(), {.Key = old, .Stage = "hand-over", .State = bytesOf("h")}));
  // Only the 13 bytes of magic: List must still report the file, with its size and an error.
  dir.Write("broken.zxnc", bytesOf("ZXNEXTCACHE1\n"));
  const std::vector<Info> list = List(dir.Path());
  ASSERT_EQ(list.size(), 3u);
  int damaged = 0;
  for (const Info& i : list) {
    if (i.Err) {
      damaged++;
      EXPECT_EQ(fs::path(i.Path).filename(), "broken.zxnc");
      EXPECT_EQ(i.Size, 13);
    }
  }
  EXPECT_EQ(damaged, 1);
  // The broken file goes because it cannot be loaded, the hand-over file because its issue is 4,
  // which makes two.
  Pruned p = Prune(dir.Path(), [](const Info& i) { return i.Key.Issue == "2"; });
  EXPECT_EQ(p.Count, 2);
  const std::vector<Info> left = List(dir.Path());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].Stage, "settled");
  EXPECT_EQ(left[0].Frames, 9);
}

TEST(NextCache, WritingNeedsAFirmwareDigest) {
  TempDir dir("nextcache");
  Entry e;
  e.Stage = "settled";
  auto r = Write(dir.Path(), e);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "nextcache: no firmware digest in the key");
  // The refusal comes before anything is created, so no temporary file is left either.
  EXPECT_TRUE(fs::is_empty(dir.Path()));
}

}  // namespace
}  // namespace nextcache
