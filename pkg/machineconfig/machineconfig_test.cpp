/*
 * Checks how the machine menu is loaded: which document wins, the one on disk or the built-in
 * default, and what warning or error comes with it. The helpers build JSON text from lists of
 * model ids, so a case differs from a valid menu by one small change. The first test parses the
 * default directly, without touching the disk. The fixture tests move the process into a folder of
 * their own, write machines.json there, and call Load with the default and the known ids. They
 * then compare the returned Result with a separately parsed copy of the default or with the file's
 * own items.
 */
#include "pkg/machineconfig/machineconfig.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <unistd.h>

#include "base/temp_dir_testing.hpp"

namespace machineconfig {
namespace {

namespace fs = std::filesystem;

// Eleven ids, so in a document made by models(kModels) the models sit at items[0] to items[10] and
// anything appended starts at items[11]. The expected warnings below rely on these positions.
const std::vector<std::string> kModels = {"48k",          "128k",       "plus2",       "plus2a",
                                          "plus3",        "spanish48k", "spanish128k", "spanishplus2",
                                          "spanishplus3", "ts2068",     "next"};

// A one-line node list holding each model once; replace parts of it per case.
std::string doc(std::string items, std::string version = "1") {
  // Both arguments are spliced in as raw JSON, so a version of "1.5" or "1e300" reaches the parser
  // as a number, not as a string.
  return R"({"version": )" + version + R"(, "items": [)" + items + "]}";
}
std::string models(const std::vector<std::string>& ids) {
  std::string out;
  // The separator goes in front of each entry but the first, so an empty list gives an empty
  // string and the result can be joined to other items.
  for (const std::string& id : ids)
    out += std::string(out.empty() ? "" : ", ") + R"({"type": "model", "id": ")" + id + R"(", "label": "L"})";
  return out;
}
std::vector<std::string> without(std::string_view drop) {
  std::vector<std::string> out;
  for (const std::string& id : kModels) {
    if (id != drop) out.push_back(id);
  }
  return out;
}

TEST(Default, IsTheShippedMenu) {
  // Pins the exact byte length, so any edit to the default text, even to its white space, has to
  // be matched by a new number here.
  EXPECT_EQ(DefaultDocument.size(), 1175u);
  auto cfg = parseAndValidate(DefaultDocument, kModels);
  ASSERT_TRUE(cfg) << cfg.error().Message();
  EXPECT_TRUE(checkCompleteness(cfg->Items, kModels));
  EXPECT_EQ(cfg->Version, 1);
  struct Row {
    std::string_view type, id, label;
  };
  // The expected menu in file order. The Spanish models repeat the labels of the others, so the id
  // is what tells those rows apart.
  const Row want[] = {
      {"separator", "", ""},
      {"title", "", "Sinclair Research Ltd"},
      {"model", "48k", "ZX Spectrum 48k"},
      {"model", "128k", "ZX Spectrum 128k"},
      {"separator", "", ""},
      {"title", "", "Amstrad plc"},
      {"model", "plus2", "ZX Spectrum +2"},
      {"model", "plus2a", "ZX Spectrum +2A"},
      {"model", "plus3", "ZX Spectrum +3"},
      {"separator", "", ""},
      {"title", "", "TBBlue / SpecNext Ltd"},
      {"model", "next", "ZX Spectrum Next"},
      {"separator", "", ""},
      {"title", "", "In Spanish"},
      {"model", "spanish48k", "ZX Spectrum 48k"},
      {"model", "spanish128k", "ZX Spectrum 128k"},
      {"model", "spanishplus2", "ZX Spectrum +2"},
      {"model", "spanishplus3", "ZX Spectrum +3"},
      {"separator", "", ""},
      {"title", "", "Timex"},
      {"model", "ts2068", "Timex Sinclair 2068"},
  };
  // Stops the test on a different count, because the loop below indexes cfg->Items by the size of
  // want.
  ASSERT_EQ(cfg->Items.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); i++) {
    const Node& n = cfg->Items[i];
    EXPECT_EQ(n.Type, want[i].type) << i;
    EXPECT_EQ(n.ID, want[i].id) << i;
    EXPECT_EQ(n.Label, want[i].label) << i;
    EXPECT_EQ(n.Indent, 0) << i;
    EXPECT_TRUE(n.Items.empty()) << i;
  }
  EXPECT_EQ(jsonrecord::LayoutGap<Node>(), "");
  EXPECT_EQ(jsonrecord::LayoutGap<Config>(), "");
}

// Each test runs in a folder of its own, where Load looks for machines.json.
class MenuFile : public ::testing::Test {
 protected:
  // The working directory belongs to the whole process, so the old one is kept for TearDown.
  // TearDown runs before the fixture's members are destroyed, so the process has left the folder
  // by the time tmp_ goes away.
  void SetUp() override {
    dir_ = tmp_.Path();
    old_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override { fs::current_path(old_); }
  // A bad file on disk still counts as success here: the problem is reported in Warning, and an
  // error from Load fails the test.
  Result load() {
    auto r = Load("machines.json", DefaultDocument, kModels);
    EXPECT_TRUE(r) << r.error().Message();
    EXPECT_EQ(r->DiskPath, "machines.json");
    return r.value_or(Result{});
  }
  // The temporary stream closes at the end of the statement, so the text is on disk before load()
  // runs. Opening it also truncates what the previous case wrote.
  void put(std::string_view text) { std::ofstream("machines.json", std::ios::binary) << text; }

  tarvo::test::TempDir tmp_{"machineconfig"};
  fs::path dir_, old_;
};

TEST_F(MenuFile, UnusableFilesGiveTheDefault) {
  const std::string schema = "schema validation failed: validation failed: ";
  auto dup = without("next");
  // Still eleven entries, but with "next" gone and "48k" twice, so one document triggers both
  // halves of the coverage message.
  dup.push_back("48k");
  const std::string sep = R"({"type": "separator"})";
  struct Case {
    std::string content;
    std::string want;  // the Warning between "machines.json: " and " (using the built-in default instead)"
  };
  // An index in a message counts top-level items from zero. Ten models fill 0 to 9, so the unknown
  // "zx81" is items[10]. A submenu inside a submenu is reported at the outer one, items[1] after
  // the separator. Two failures at once switch the message to an indented list, which is why the
  // "1.5" case spells out its text instead of using the schema prefix.
  const Case cases[] = {
      {doc(models(without("ts2068"))), "model coverage; missing: [ts2068]"},
      {doc(models(dup)), "model coverage; missing: [next]; duplicated: [48k]"},
      {doc(models(without("ts2068")) + R"(, {"type": "model", "id": "zx81", "label": "ZX81"})"),
       schema + "items[10]: none of the validators passed"},
      {doc(sep + R"(, {"type": "submenu", "label": "S", "items": [{"type": "submenu", "label": "T", "items": [)" +
           models(kModels) + "]}]}"),
       schema + "items[1]: none of the validators passed"},
      {doc(models(kModels), "0"), schema + "version: must be >= 1"},
      {doc("", "1.5"),
       "schema validation failed: validation failed:\n  items: must have at least 1 items, got 0\n"
       "  version: must be an integer"},
      {doc(sep + R"(, {"type": "title", "label": "T", "indent": -1})" + "," + models(kModels)),
       schema + "items[1]: none of the validators passed"},
      {doc(models(kModels) + R"(, {"type": "title", "label": "T", "indent": 1.5})"),
       schema + "items[11]: none of the validators passed"},
      {doc(R"({"type": "separator", "label": "x"}, )" + models(kModels)),
       schema + "items[0]: none of the validators passed"},
      {doc(R"({"type": "title", "id": "48k", "label": "x"}, )" + models(kModels)),
       schema + "items[0]: none of the validators passed"},
      // Integers past what the record holds are validation errors, never internal ones.
      {doc(models(kModels), "1e300"), schema + "version: must be <= 9007199254740991"},
      {doc(models(kModels) + R"(, {"type": "title", "label": "T", "indent": 1e300})"),
       schema + "items[11]: none of the validators passed"},
      {"[" + doc(models(kModels)) + "]", "invalid JSON: cannot read array into an object"},
      {std::string(600, '{'), ""},  // the reader's own text: checked below
  };
  const Config def = *parseAndValidate(DefaultDocument, kModels);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content.substr(0, 80));
    put(c.content);
    Result r = load();
    EXPECT_FALSE(r.FromDisk);
    // Compares the whole menu, so items from the rejected file cannot be mixed into the default
    // unnoticed.
    EXPECT_EQ(r.Config, def);
    if (c.want.empty()) {
      EXPECT_TRUE(r.Warning.starts_with("machines.json: invalid JSON: ")) << r.Warning;
      EXPECT_TRUE(r.Warning.ends_with(" (using the built-in default instead)")) << r.Warning;
    } else {
      EXPECT_EQ(r.Warning, "machines.json: " + c.want + " (using the built-in default instead)");
    }
  }
}

TEST_F(MenuFile, ValidFileWins) {
  // Models in another order, under two submenus, with indents.
  const std::string content =
      doc(R"({"type": "submenu", "label": "Amstrad", "items": [{"type": "title", "label": "Grey", "indent": 1}, )" +
          models({"plus2", "plus3", "plus2a"}) +
          R"(]}, {"type": "separator"}, {"type": "submenu", "label": "Rest", "items": [)" +
          models({"next", "ts2068", "spanish48k", "spanish128k", "spanishplus2", "spanishplus3"}) + "]}, " +
          R"({"type": "model", "id": "128k", "label": "128", "indent": 2}, )" + models({"48k"}));
  put(content);
  Result r = load();
  EXPECT_TRUE(r.FromDisk);
  EXPECT_EQ(r.Warning, "");
  // Two submenus with a separator between them, then the models 128k and 48k, make five top-level
  // items.
  ASSERT_EQ(r.Config.Items.size(), 5u);
  EXPECT_EQ(r.Config.Items[0].Type, "submenu");
  // The title comes first and the three models follow in the order written, so index 3 is plus2a.
  ASSERT_EQ(r.Config.Items[0].Items.size(), 4u);
  EXPECT_EQ(r.Config.Items[0].Items[0].Indent, 1);
  EXPECT_EQ(r.Config.Items[0].Items[3].ID, "plus2a");
  EXPECT_EQ(r.Config.Items[3].Indent, 2);
  EXPECT_EQ(r.Config.Items[4].ID, "48k");
}

TEST_F(MenuFile, MissingOrUnreadableFileIsPassedOverSilently) {
  const Config def = *parseAndValidate(DefaultDocument, kModels);
  Result missing = load();
  // A directory with the file's name exists but cannot be read as a file. The first load has to
  // come before this line to see the name missing.
  fs::create_directory("machines.json");
  Result unreadable = load();
  for (const Result* r : {&missing, &unreadable}) {
    EXPECT_FALSE(r->FromDisk);
    EXPECT_EQ(r->Warning, "");
    EXPECT_EQ(r->Config, def);
  }
  // The directory is still in place, so Load falls back to the given default. That one lacks a
  // model too, which leaves nothing usable, and Load returns an error instead of a Result with a
  // warning.
  auto broken = Load("machines.json", doc(models(without("next"))), kModels);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().Message(),
            "built-in default machines.json is itself invalid: model coverage; missing: [next]");
}

}  // namespace
}  // namespace machineconfig
