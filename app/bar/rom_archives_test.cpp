/*
 * Runs loadROMArchives over files written to a temporary folder and compares the links and the
 * exact warning, so reading, parsing and the fallback are covered in one go. A table drives the
 * cases whose outcome is fully fixed; separate tests take text that is not JSON and a directory in
 * the file's place, where part of the message comes from elsewhere. The rest pins down the two
 * built-in links, the address check that decides which entries count, and the stamp that tells the
 * bar when to read again.
 */
#include "app/bar/rom_archives.hpp"

#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include "base/temp_dir_testing.hpp"

namespace tarvo {
namespace {

using links = std::vector<romArchive>;

// Compared letter for letter, so a change of wording in the loader must be made here too. The noun
// follows the count: TwoLeftOut below expects "2 entries".
const std::string kLeftOne = "1 entry of rom-archives.json left out: each needs a text_label and an http(s) url";
const std::string kNoneUsable =
    "no entry of rom-archives.json has both a text_label and an http(s) url; the standard ROM links are used";

// One row of the table. When builtIn is true, want is not looked at, so a row can leave it empty.
struct archiveCase {
  std::string name;
  std::optional<std::string> file;  // nothing: no rom-archives.json
  links want;                       // empty with builtIn set: the built-in links
  bool builtIn;
  std::string warning;
};

class LoadROMArchivesTest : public testing::TestWithParam<archiveCase> {};

TEST_P(LoadROMArchivesTest, LinksAndWarning) {
  const archiveCase& c = GetParam();
  test::TempDir dir("archives");
  // Without a value the folder exists but stays empty. An empty string would be another case: a
  // file of no bytes.
  if (c.file) (void)dir.Write("rom-archives.json", *c.file);
  const auto [got, warning] = loadROMArchives(dir.Path());
  // The expected fallback is taken from builtInROMArchives itself, so the table need not change
  // when those links do.
  EXPECT_EQ(got, c.builtIn ? builtInROMArchives() : c.want);
  EXPECT_EQ(warning, c.warning);
}

// An empty array or null is a valid answer of no links, without a warning, whereas a list with
// entries of which none is usable falls back to the built-in links. In FtpLeftOut three entries go
// in: "Two" is dropped for its scheme, the blanks around "Three" and its address are trimmed, and
// two links come out with a count of 1. Member names match in either case and unknown members are
// ignored. A member of the wrong JSON type rejects the whole list, naming the entry counted from
// 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadROMArchivesTest,
    testing::Values(
        archiveCase{"NoFile", std::nullopt, {}, true, ""}, archiveCase{"EmptyArray", "[]", {}, false, ""},
        archiveCase{"Null", "null", {}, false, ""},
        archiveCase{"FtpLeftOut",
                    R"([{"text_label": "One", "url": "https://one.example/roms"},
                        {"text_label": "Two", "url": "ftp://two.example/"},
                        {"text_label": "  Three ", "url": " http://three.example "}])",
                    {{"One", "https://one.example/roms"}, {"Three", "http://three.example"}},
                    false,
                    kLeftOne},
        archiveCase{
            "BlankLabelLeftOut",
            R"([{"text_label": "   ", "url": "https://a.example/"}, {"text_label": "B", "url": "https://b.example/"}])",
            {{"B", "https://b.example/"}},
            false,
            kLeftOne},
        archiveCase{
            "NoHostLeftOut",
            R"([{"text_label": "A", "url": "https:///path"}, {"text_label": "B", "url": "https://b.example/"}])",
            {{"B", "https://b.example/"}},
            false,
            kLeftOne},
        archiveCase{
            "TwoLeftOut",
            R"([{"text_label": "A"}, {"url": "https://b.example/"}, {"text_label": "C", "url": "https://c.example"}])",
            {{"C", "https://c.example"}},
            false,
            "2 entries of rom-archives.json left out: each needs a text_label and an http(s) url"},
        archiveCase{"CapitalSchemeAndMemberNames",
                    R"([{"TEXT_LABEL": "Caps", "Url": "HTTPS://Caps.Example/X", "other": 5}])",
                    {{"Caps", "https://Caps.Example/X"}},
                    false,
                    ""},
        archiveCase{
            "NoneUsable",
            R"([{"text_label": "", "url": "https://a.example/"}, {"text_label": "B", "url": "mailto:b@example"}])",
            {},
            true,
            kNoneUsable},
        archiveCase{"UrlIsANumber",
                    R"([{"text_label": "A", "url": 5}])",
                    {},
                    true,
                    "rom-archives.json is not a list of {\"text_label\", \"url\"} (entry 1: member \"url\" is a JSON "
                    "number, not a string); the standard ROM links are used"},
        archiveCase{"ObjectNotArray",
                    R"({"text_label": "A", "url": "https://a.example/"})",
                    {},
                    true,
                    "rom-archives.json is not a list of {\"text_label\", \"url\"} (the document is a JSON object, "
                    "not an array); the standard ROM links are used"}),
    [](const auto& info) { return info.param.name; });

// The middle of this warning is the JSON decoder's own text, so only the fixed beginning and end
// and the words "parse error" are checked.
TEST(LoadROMArchives, TextThatIsNotJSONGivesTheBuiltInLinksAndTheDecodersError) {
  test::TempDir dir("archives");
  (void)dir.Write("rom-archives.json", "not json at all");
  const auto [got, warning] = loadROMArchives(dir.Path());
  EXPECT_EQ(got, builtInROMArchives());
  EXPECT_TRUE(warning.starts_with("rom-archives.json is not a list of {\"text_label\", \"url\"} (")) << warning;
  EXPECT_TRUE(warning.ends_with("); the standard ROM links are used")) << warning;
  EXPECT_NE(warning.find("parse error"), std::string::npos) << warning;
}

TEST(LoadROMArchives, FolderInPlaceOfTheFileCannotBeRead) {
  test::TempDir dir("archives");
  // A directory of that name does exist, so this is not the silent "no file" case: the read fails
  // and the user is told.
  std::filesystem::create_directory(dir / "rom-archives.json");
  const auto [got, warning] = loadROMArchives(dir.Path());
  EXPECT_EQ(got, builtInROMArchives());
  EXPECT_TRUE(warning.starts_with("rom-archives.json could not be read (")) << warning;
  EXPECT_TRUE(warning.ends_with("); the standard ROM links are used")) << warning;
}

TEST(BuiltInROMArchives, TwoHttpsLinksWithLabels) {
  const links b = builtInROMArchives();
  // Stops the test here on a wrong count, since the lines below index both elements.
  ASSERT_EQ(b.size(), 2u);
  EXPECT_TRUE(b[0].Label.ends_with(" ROM mods"));
  EXPECT_TRUE(b[1].Label.ends_with(" ROM archive"));
  // Each built-in address must already be in normal form; a refused one would compare as nothing
  // and fail as well.
  for (const romArchive& l : b) EXPECT_EQ(normalWebURL(l.URL), l.URL) << l.URL;
  for (const romArchive& l : b) EXPECT_TRUE(l.URL.starts_with("https://")) << l.URL;
}

// Only the scheme is put in lower case; host and path keep their capitals. Bytes outside ASCII are
// percent-encoded, so c3 a9 becomes %C3%A9. A user name, a port of digits and a bracketed IPv6
// host are accepted, but "user@" with nothing after it has no host.
TEST(NormalWebURL, WebAddressesWithAHostOnly) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"https://example.com", "https://example.com"},
      {"HtTp://Example.COM/Path?q=1#f", "http://Example.COM/Path?q=1#f"},
      {"https://user@host.example:8080/x", "https://user@host.example:8080/x"},
      {"https://[::1]:8080/", "https://[::1]:8080/"},
      {"https://host.example/caf\xc3\xa9", "https://host.example/caf%C3%A9"},
      {"ftp://example.com/", std::nullopt},
      {"https://", std::nullopt},
      {"https:///only/path", std::nullopt},
      {"http:example.com", std::nullopt},
      {"https://host:80a/", std::nullopt},
      {"https://ho st/", std::nullopt},
      {"https://host/a b", std::nullopt},
      {"https://host/\x01", std::nullopt},
      {"https://user@/", std::nullopt},
      {"https://[::1/", std::nullopt},
      {"example.com", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(normalWebURL(in), want) << in;
}

TEST(ROMArchivesStamp, AbsentOrTimeAndSize) {
  test::TempDir dir("archives");
  EXPECT_EQ(romArchivesStamp(dir.Path()), "absent");
  // A missing folder gives the same stamp as a missing file.
  EXPECT_EQ(romArchivesStamp(dir / "missing"), "absent");
  (void)dir.Write("rom-archives.json", "[]");
  const std::string s = romArchivesStamp(dir.Path());
  // The text "[]" is two bytes long, hence the size after the colon.
  EXPECT_TRUE(s.ends_with(":2")) << s;
  EXPECT_GT(s.size(), 10u) << s;
  (void)dir.Write("rom-archives.json", "[ ]");
  // "[ ]" is three bytes, so the stamp differs even if both writes get the same modification time.
  EXPECT_NE(romArchivesStamp(dir.Path()), s);
}

}  // namespace
}  // namespace tarvo
