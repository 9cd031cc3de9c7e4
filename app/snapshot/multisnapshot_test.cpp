/*
 * Round-trips decks through the multisnapshot writer and readers, and feeds the readers archives
 * built entry by entry to pin down what they refuse and in which words. Manifests come from
 * manifestOf, are altered per case, and reach an archive either through writeMultiSnapshot or as
 * text passed to MakeZip. Most tests walk a table of cases under SCOPED_TRACE, so a failure names
 * its case. Messages are compared whole, which makes the wording part of the contract. The last
 * two tests work at the real size limits and need hundreds of megabytes of memory.
 */
#include "app/snapshot/multisnapshot.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "app/snapshot/zip_testing.hpp"
#include "base/temp_dir_testing.hpp"

namespace tarvo {
namespace {

using test::MakeZip;
using test::ZipItem;

// The two stream iterators select the vector's range constructor, since neither converts to a u8.
// A file that cannot be opened gives an empty vector, not an error.
std::vector<u8> readBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Directory iteration has no specified order, so the names are sorted before they are compared.
// Names that begin with a point are listed too, which is what lets a leftover ".tms-" file show
// up.
std::vector<std::string> folderNames(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A checked manifest of n machines whose files are machine01.tvs and on.
multiManifest manifestOf(int n) {
  // The front stays at its default of 0, which is a valid index as soon as n is at least 1. The
  // version is set here because the struct's own default is 0.
  multiManifest m{.format = std::string(kMultiSnapshotFormat), .version = 1, .layout = "Grid"};
  // Numbers start at 1 and are padded to two digits, the same names the writer hands out, so n
  // machines get n distinct files.
  for (int i = 1; i <= n; i++) m.machines.push_back({.file = fmt::format("machine{:02}.tvs", i), .model = "48k"});
  return m;
}

std::string manifestText(const multiManifest& m) { return encodeManifest(m); }

TEST(Multisnapshot, PathsEndInTmsInAnyCase) {
  struct Case {
    const char* path;
    bool multi;
  };
  // Both kinds of separator count on any platform: in "saves.tms\\deck" the last point lies before
  // the separator, so the name "deck" has no extension. In "deck.tms.tvs" the last extension
  // decides.
  const Case cases[] = {
      {"deck.tms", true},         {"saves/DECK.TMS", true},
      {"a.b/deck.Tms", true},     {"C:\\saves\\deck.tms", true},
      {"deck.tms.tvs", false},    {"saves.tms/deck", false},
      {"saves.tms\\deck", false}, {"deck", false},
      {"deck.tmsx", false},       {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isMultiSnapshotPath(c.path), c.multi) << c.path;
}

TEST(Multisnapshot, ManifestsAreCheckedInOrder) {
  struct Case {
    const char* what;
    // Edits a valid one-machine manifest in place, or replaces it when the case needs more
    // machines.
    std::function<void(multiManifest&)> change;
    const char* want;  // empty: accepted
  };
  // The count limit is inclusive: 32 pass and 33 fail. With one machine the only valid front is 0,
  // so -1 and 1 are the nearest values outside the range.
  const Case cases[] = {
      {"one machine", [](multiManifest&) {}, ""},
      {"32 machines", [](multiManifest& m) { m = manifestOf(32); }, ""},
      {"33 machines", [](multiManifest& m) { m = manifestOf(33); }, "it has 33 machines, and the most is 32"},
      {"none", [](multiManifest& m) { m.machines.clear(); }, "it has no machines in it"},
      {"front -1", [](multiManifest& m) { m.front = -1; }, "its front machine is not one of its machines"},
      {"front = count", [](multiManifest& m) { m.front = 1; }, "its front machine is not one of its machines"},
      {"version 2", [](multiManifest& m) { m.version = 2; }, "it is of version 2, which this Tarvo does not read"},
      {"another format", [](multiManifest& m) { m.format = "tarvo-snapshot"; }, "it is not a Tarvo multisnapshot"},
      {"format before version",
       [](multiManifest& m) {
         // Both fields are wrong and the format's message is expected, which fixes the order: a
         // version means nothing until the format is known.
         m.format = "";
         m.version = 2;
       },
       "it is not a Tarvo multisnapshot"},
      {"one file twice",
       [](multiManifest& m) {
         // The third machine, index 2, takes the first one's file. Messages count machines from 1,
         // hence "machines 3 and another".
         m = manifestOf(3);
         m.machines[2].file = "machine01.tvs";
       },
       "machines 3 and another are of one file"},
      {"manifest.json", [](multiManifest& m) { m.machines[0].file = "manifest.json"; },
       "machine 1 names a file that is not one of the zip's"},
      {"a folder part",
       [](multiManifest& m) {
         m = manifestOf(2);
         m.machines[1].file = "sub/machine01.tvs";
       },
       "machine 2 names a file that is not one of the zip's"},
      {"a backslash", [](multiManifest& m) { m.machines[0].file = "sub\\m.tvs"; },
       "machine 1 names a file that is not one of the zip's"},
      {"a drive", [](multiManifest& m) { m.machines[0].file = "C:m.tvs"; },
       "machine 1 names a file that is not one of the zip's"},
      {"empty", [](multiManifest& m) { m.machines[0].file = ""; },
       "machine 1 names a file that is not one of the zip's"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh manifest for each case keeps one case's change from leaking into the next.
    multiManifest m = manifestOf(1);
    c.change(m);
    auto ok = m.check();
    if (*c.want == 0)
      EXPECT_TRUE(ok.has_value());
    else {
      ASSERT_FALSE(ok.has_value());
      EXPECT_EQ(ok.error().Message(), c.want);
    }
  }
}

TEST(Multisnapshot, AWrittenFileReadsBackWithItsManifestAndSnapshots) {
  test::TempDir dir("multi");
  const std::string path = dir / "deck.tms";
  // A long run that compresses well, a few bytes, and an empty snapshot. The empty one must come
  // back as an empty vector, not be reported as a missing machine.
  const std::vector<std::vector<u8>> snaps = {std::vector<u8>(5000, 0x11), {1, 2, 3}, {}};
  // Format, version and file names are left unset on purpose: the writer has to supply them, and
  // the expected manifest below adds them by hand.
  const multiManifest m{
      .layout = "Stack Left, Main Right",
      .front = 2,
      .zoom = 3,
      .machines = {
          {.model = "48k", .name = "Left", .renamed = true}, {.model = "next", .name = "Next 2"}, {.model = "plus3"}}};
  ASSERT_TRUE(writeMultiSnapshot(path, snaps, m));
  multiManifest want = m;
  want.format = "tarvo-multisnapshot";
  want.version = 1;
  for (int i = 0; i < 3; i++) want.machines[size_t(i)].file = fmt::format("machine{:02}.tvs", i + 1);

  auto read = readMultiSnapshot(path);
  ASSERT_TRUE(read) << read.error().Message();
  EXPECT_EQ(read->manifest, want);
  EXPECT_EQ(read->snapshots, snaps);
  auto peeked = peekMultiSnapshot(path);
  ASSERT_TRUE(peeked);
  EXPECT_EQ(*peeked, want);

  // The central directory is read by the test helper, independently of the readers under test.
  // Method 8 is deflate, expected even for the empty snapshot, and the manifest must be the first
  // entry.
  std::vector<std::pair<std::string, u16>> entries;
  for (const auto& e : test::CentralEntries(readBytes(path))) entries.emplace_back(e.name, e.method);
  EXPECT_EQ(entries, (std::vector<std::pair<std::string, u16>>{
                         {"manifest.json", 8}, {"machine01.tvs", 8}, {"machine02.tvs", 8}, {"machine03.tvs", 8}}));
  // The listing holds the target alone, so the temporary file was renamed and not copied.
  EXPECT_EQ(folderNames(dir.Path()), std::vector<std::string>{"deck.tms"});
}

TEST(Multisnapshot, TheManifestIsTwoSpaceJSONWithoutEmptyKeys) {
  test::TempDir dir("multi");
  const std::string path = dir / "deck.tms";
  const multiManifest m{.layout = "Side by Side", .front = 1, .machines = {{.model = "48k"}, {.model = "128k"}}};
  ASSERT_TRUE(writeMultiSnapshot(path, {{0}, {1}}, m));
  auto opened = openMultiSnapshot(path);
  ASSERT_TRUE(opened);
  // Opening has already read the manifest once, so this also shows that Find can return to an
  // earlier entry.
  auto entry = opened->archive->Find("manifest.json");
  // Find wraps an optional in a Result: the first test rules out an error, the second an absent
  // entry. Both must hold before the double dereference below.
  ASSERT_TRUE(entry && *entry);
  auto text = readZipEntry(*opened->archive, **entry, kManifestLimit);
  ASSERT_TRUE(text);
  // The zoom is 0, the names are empty and no machine is renamed, so none of those keys appear.
  // Key order and the closing line feed are compared as well.
  EXPECT_EQ(std::string(text->begin(), text->end()),
            "{\n"
            "  \"format\": \"tarvo-multisnapshot\",\n"
            "  \"version\": 1,\n"
            "  \"layout\": \"Side by Side\",\n"
            "  \"front\": 1,\n"
            "  \"machines\": [\n"
            "    {\n"
            "      \"file\": \"machine01.tvs\",\n"
            "      \"model\": \"48k\"\n"
            "    },\n"
            "    {\n"
            "      \"file\": \"machine02.tvs\",\n"
            "      \"model\": \"128k\"\n"
            "    }\n"
            "  ]\n"
            "}\n");
}

TEST(Multisnapshot, WritingRefusesWhatItCannotWriteWhole) {
  multiManifest m = manifestOf(2);
  // The manifest is valid by itself, so the refusal comes from comparing one snapshot with two
  // machines.
  auto ok = writeMultiSnapshot("unused.tms", {{1}}, m);
  ASSERT_FALSE(ok);
  EXPECT_EQ(ok.error().Message(), "1 snapshot for 2 machines");
  // Now the counts agree and only the front is out of range, so the error has to come from the
  // manifest's check.
  m.front = 5;
  ok = writeMultiSnapshot("unused.tms", {{1}, {2}}, m);
  ASSERT_FALSE(ok);
  EXPECT_EQ(ok.error().Message(), "its front machine is not one of its machines");
  EXPECT_FALSE(std::filesystem::exists("unused.tms"));
}

TEST(Multisnapshot, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
  struct Case {
    const char* what;
    FileLayer layer;
    const char* want;
  };
  // Each layer is a working copy of the system's with one operation replaced, so the steps before
  // the failing one really run.
  FileLayer noNewFiles = systemFiles(), noRename = systemFiles();
  // The error repeats its arguments, so the expected message also proves that the temporary file
  // is requested in the target's own folder with the prefix ".tms-".
  noNewFiles.createTemp = [](const std::string& dir, const std::string& prefix) -> Result<TempFile> {
    return Fail(Errorf("open {}/{}XXXXXX: permission denied", dir, prefix));
  };
  noRename.rename = [](const std::string&, const std::string&) -> Result<void> {
    return Fail(Error("rename: permission denied"));
  };
  test::TempDir dir("multi");
  const std::string path = dir / "deck.tms";
  const std::vector<Case> cases = {
      {"the folder takes no new files", noNewFiles, ""},
      {"the rename fails", noRename, "rename: permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    (void)dir.Write("deck.tms", "the old file");
    auto ok = writeMultiSnapshot(path, {{1}}, manifestOf(1), c.layer);
    ASSERT_FALSE(ok);
    // An empty want stands for the message that contains the temporary folder's path, known only
    // at run time.
    if (*c.want != 0)
      EXPECT_EQ(ok.error().Message(), c.want);
    else
      EXPECT_EQ(ok.error().Message(), "open " + dir.Path() + "/.tms-XXXXXX: permission denied");
    const std::vector<u8> old = readBytes(path);
    EXPECT_EQ(std::string(old.begin(), old.end()), "the old file");
    // In the rename case a real temporary file was created first, so this listing checks that the
    // writer removed it.
    EXPECT_EQ(folderNames(dir.Path()), std::vector<std::string>{"deck.tms"});
  }
}

// Reading crafted archives.
struct ReadCase {
  const char* what;
  std::vector<ZipItem> items;
  const char* want;  // the whole error text
};

TEST(Multisnapshot, ReadingRefusesDamagedArchivesWithTheirReasons) {
  const std::string one = manifestText(manifestOf(1)), two = manifestText(manifestOf(2));
  // Encoding does not check the manifest, which is how a version 2 text can be made for the table.
  multiManifest v2 = manifestOf(1);
  v2.version = 2;
  // A declared size overrides the one recorded for the entry while its data stays tiny, so those
  // refusals rest on the declaration. The front 4294967296 is 2^32, which would wrap to 0, a valid
  // front, if it were narrowed to 32 bits without a range check.
  const ReadCase cases[] = {
      {"no manifest", {{.name = "machine01.tvs", .data = "snap"}}, "it has no manifest"},
      {"a manifest in a folder", {{.name = "sub/manifest.json", .data = one}}, "it has no manifest"},
      {"not JSON", {{.name = "manifest.json", .data = "{"}}, "its manifest cannot be read: it is not JSON"},
      {"a list", {{.name = "manifest.json", .data = "[1]"}}, "its manifest cannot be read: it is not a JSON object"},
      {"a version in words",
       {{.name = "manifest.json", .data = R"({"format":"tarvo-multisnapshot","version":"1"})"}},
       "its manifest cannot be read: version is not a whole number"},
      {"a front beyond int",
       {{.name = "manifest.json", .data = R"({"format":"tarvo-multisnapshot","version":1,"front":4294967296})"}},
       "its manifest cannot be read: front is out of range"},
      {"version 2",
       {{.name = "manifest.json", .data = manifestText(v2)}},
       "it is of version 2, which this Tarvo does not read"},
      {"a manifest over 1 MiB",
       {{.name = "manifest.json", .data = one, .declared = kManifestLimit + 1}},
       "manifest.json is too big"},
      {"a missing machine",
       {{.name = "manifest.json", .data = two}, {.name = "machine01.tvs", .data = "a"}},
       "machine 2 has no snapshot in it"},
      {"a machine of 400 MiB",
       {{.name = "manifest.json", .data = one}, {.name = "machine01.tvs", .data = "a", .declared = u64(400) << 20}},
       "machine 1: machine01.tvs is too big"},
      {"a machine one byte over",
       {{.name = "manifest.json", .data = one},
        {.name = "machine01.tvs", .data = "a", .declared = kMultiEntryLimit + 1}},
       "machine 1: machine01.tvs is too big"},
  };
  test::TempDir dir("multi");
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<u8> zip = MakeZip(c.items);
    const std::string path = dir.Write("case.tms", zip);
    auto read = readMultiSnapshot(path);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().Message(), c.want);
    // The same bytes must fail with the same words from memory as from a file. The archive only
    // views them, so zip has to outlive it.
    auto fromMemory = readMultiSnapshot(ZipArchive::OpenMemory(zip).value());
    ASSERT_FALSE(fromMemory);
    EXPECT_EQ(fromMemory.error().Message(), c.want);
  }
}

TEST(Multisnapshot, ReadingWrapsTheArchivesOwnFailures) {
  test::TempDir dir("multi");
  const std::string one = manifestText(manifestOf(1));
  struct Case {
    const char* what;
    std::vector<u8> bytes;
    const char* context;
  };
  const Case cases[] = {
      {"not a zip", {'h', 'e', 'l', 'l', 'o'}, "it is not a multisnapshot"},
      {"a checksum that does not match",
       MakeZip({{.name = "manifest.json", .data = one}, {.name = "machine01.tvs", .zeros = 1000, .badCRC = true}}),
       "machine 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto read = readMultiSnapshot(dir.Write("case.tms", c.bytes));
    ASSERT_FALSE(read);
    // Text is compared with the context alone, while the underlying reason sits in the cause. That
    // reason's wording is left open and only has to be non-empty.
    EXPECT_EQ(read.error().Text(), c.context);
    ASSERT_NE(read.error().Cause(), nullptr);
    EXPECT_FALSE(read.error().Cause()->Text().empty());
  }
  // A file that does not exist gets the same context as one that is not a zip.
  auto missing = peekMultiSnapshot(dir / "missing.tms");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), "it is not a multisnapshot");
}

TEST(Multisnapshot, TheFirstManifestCountsAndUnnamedEntriesAreIgnored) {
  multiManifest first = manifestOf(1), second = manifestOf(1);
  first.layout = "First";
  second.layout = "Second";
  // Both repeated names carry different contents, so the result shows which copy was used: "First"
  // and "one" come from the earlier entries.
  const std::vector<u8> zip = MakeZip({{.name = "manifest.json", .data = manifestText(first)},
                                       {.name = "readme.txt", .data = "hello"},
                                       {.name = "machine01.tvs", .data = "one"},
                                       {.name = "manifest.json", .data = manifestText(second)},
                                       {.name = "machine01.tvs", .data = "two"}});
  auto read = readMultiSnapshot(ZipArchive::OpenMemory(zip).value());
  ASSERT_TRUE(read) << read.error().Message();
  EXPECT_EQ(read->manifest.layout, "First");
  EXPECT_EQ(read->snapshots, (std::vector<std::vector<u8>>{{'o', 'n', 'e'}}));
}

TEST(Multisnapshot, AnEntryIsReadUpToItsLimitAndNoFurther) {
  struct Case {
    const char* what;
    ZipItem item;
    u64 limit;
    const char* want;  // empty: read whole; null: the archive's own failure
  };
  // The limit is inclusive and applies twice: to the declared size, where 101 is refused although
  // only 10 bytes follow, and to the bytes that arrive, where 4 MiB follow a declared 10. The last
  // case holds 300 bytes, also over 100, yet the archive's own error is expected there.
  const Case cases[] = {
      {"at the limit", {.name = "e", .zeros = 100}, 100, ""},
      {"stored at the limit", {.name = "e", .zeros = 100, .deflate = false}, 100, ""},
      {"declared over it", {.name = "e", .zeros = 10, .declared = 101}, 100, "e is too big"},
      {"holding far more than declared", {.name = "e", .zeros = 4 << 20, .declared = 10}, 100, "e is too big"},
      {"holding a little more than declared", {.name = "e", .zeros = 300, .declared = 10}, 100, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<u8> zip = MakeZip({c.item});
    auto archive = ZipArchive::OpenMemory(zip).value();
    auto entry = archive->Find("e");
    ASSERT_TRUE(entry && *entry);
    auto bytes = readZipEntry(*archive, **entry, c.limit);
    // Null has to be ruled out first, since the next branch dereferences want.
    if (c.want == nullptr) {
      ASSERT_FALSE(bytes);
      EXPECT_NE(bytes.error().Message(), "e is too big");
      EXPECT_FALSE(bytes.error().Message().empty());
    } else if (*c.want == 0) {
      ASSERT_TRUE(bytes) << bytes.error().Message();
      EXPECT_EQ(*bytes, std::vector<u8>(size_t(c.item.zeros), 0));
    } else {
      ASSERT_FALSE(bytes);
      EXPECT_EQ(bytes.error().Message(), c.want);
    }
  }
}

// Entries of hundreds of MiB that are really read.
TEST(MultisnapshotLimits, AnEntryOfExactly256MiBIsRead) {
  // Exactly 256 MiB equals the limit for one machine and must pass; one byte more is refused in
  // the table of damaged archives.
  const std::vector<u8> zip = MakeZip({{.name = "manifest.json", .data = manifestText(manifestOf(1))},
                                       {.name = "machine01.tvs", .zeros = kMultiEntryLimit}});
  auto read = readMultiSnapshot(ZipArchive::OpenMemory(zip).value());
  ASSERT_TRUE(read) << read.error().Message();
  ASSERT_EQ(read->snapshots.size(), 1u);
  EXPECT_EQ(read->snapshots[0].size(), kMultiEntryLimit);
}

TEST(MultisnapshotLimits, TheFifthEntryOf250MiBIsTooMuchBeforeItIsRead) {
  // Four entries that hold their 250 MiB, and a fifth that only declares it:
  // reading it would fail otherwise.
  std::vector<ZipItem> items = {{.name = "manifest.json", .data = manifestText(manifestOf(5))}};
  // Each entry stays under the 256 MiB limit for one machine, so only the total can refuse. Four
  // make 1000 MiB, within the 1024 allowed, and the fifth would make 1250.
  for (int i = 1; i <= 4; i++) items.push_back({.name = fmt::format("machine{:02}.tvs", i), .zeros = u64(250) << 20});
  items.push_back({.name = "machine05.tvs", .data = "x", .declared = u64(250) << 20});
  const std::vector<u8> zip = MakeZip(items);
  auto read = readMultiSnapshot(ZipArchive::OpenMemory(zip).value());
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().Message(), "it is too big to be a multisnapshot");
}

}  // namespace
}  // namespace tarvo
