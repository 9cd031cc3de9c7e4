/*
 * Runs the settings record through its JSON text, the disk and the accessors, and checks the
 * result byte by byte. The Record tests use memory alone and tie the field table, the built-in
 * default and the encoder to each other. The SettingsFile tests put a file, or a folder that
 * blocks it, at a path in a temporary directory, call Load or Save on it, then look at the
 * returned Result and at what lies on disk, including the ".bad" and ".tmp" neighbours. Message
 * texts are compared whole, so a change of wording in Load or Save has to be made here too.
 */
#include "pkg/settingsconfig/settings.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "base/temp_dir_testing.hpp"

namespace settingsconfig {

// Failures print a record as its JSON text.
void PrintTo(const Settings& s, std::ostream* os) { *os << Encode(s).value_or("(not encodable)"); }

namespace {

namespace fs = std::filesystem;

// The names stand in the order the expected messages list them ("must be one of: Dark, Light,
// Spectrum"). Spectrum here and Spleen below must stay, since DefaultDocument names them and is
// validated against these lists.
const std::vector<std::string> kThemes = {"Dark", "Light", "Spectrum"};
const std::vector<std::string> kFonts = {"Sinclair", "SinclairNarrow", "TomThumb",   "Spleen",
                                         "Cozette",  "Creep",          "HaxorMedium"};
// Ends the message of a Load that sets SaveRefused. The problems the schema found, if there are
// some, come after it on their own lines.
constexpr std::string_view kLeft = " (it is left as it is, and changes in this run are not saved)";

// Reads in binary so that comparisons see the exact bytes. A missing file gives an empty string
// just as an empty file does, which is why the tests ask fs::exists when absence matters.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Replaces whatever the file held. The stream closes on return, so the bytes are written out
// before the Load that follows; the folder must already exist.
void put(const fs::path& p, std::string_view data) {
  std::ofstream out(p, std::ios::binary);
  out << data;
}

// GoogleTest builds a new fixture for each test, so files from one test are not seen by the next.
// Nothing exists at path_ until a test puts it there.
class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.Path();
    path_ = (dir_ / "settings.json").string();
  }

  // Load fails only on a broken default, so an error here is a test failure whatever the file
  // holds. The empty Result then lets the test go on to its other checks.
  Result load() {
    auto r = Load(path_, DefaultDocument, kThemes, kFonts);
    EXPECT_TRUE(r) << r.error().Message();
    return r.value_or(Result{});
  }
  // Dereferences without a check, relying on DefaultDocument being valid against the two name
  // lists.
  Settings defaults() { return *parseAndValidate(DefaultDocument, kThemes, kFonts); }

  tarvo::test::TempDir tmp_{"settings"};
  fs::path dir_;
  std::string path_;
};

// A record with every field set to a value that is not empty.
Settings full() {
  // A new field needs a value here: an empty one that is not Write::Always would be left out of
  // the text, and its key would be missing from the list the first Record test expects. Theme and
  // Font must come from kThemes and kFonts, because the record is also read back through the
  // schema.
  Settings s;
  s.Version = 1;
  s.Theme = "Light";
  s.Font = "Creep";
  s.FontZoom = 2;
  s.DisplayScale = 4;
  s.FixedMenuBar = true;
  s.Toolbar = true;
  // False is not the same as unset: the key is still written, and DockOn gives false where an
  // unset field reads as true.
  s.Dock = false;
  s.Multi = true;
  s.StopAnimation = false;
  s.TapeAutoload = true;
  s.Drop = "copy";
  s.DropShift = "ask";
  s.SnapshotStart = "play";
  s.TapeDeck = "bottom";
  s.TapeCassette = "small";
  s.Escape = "query";
  s.Microdigital = "portuguese";
  s.DebugColours = "frappe";
  s.DebugLineGap = 3;
  s.DebugBudget = 50;
  s.VSCodeCommand = "codium -r";
  s.RecentSnapshots = {"a.z80"};
  s.RecentFiles = {"b.tap", "c.dsk"};
  s.RecentTapes = {"d.tzx"};
  s.OpenFolder = "/games";
  s.DiskFolder = "/disks";
  s.FileDialog = FileDialogView{true, true, "date", true};
  return s;
}

TEST(Record, DescriptionCoversEveryFieldInTableOrder) {
  EXPECT_EQ(jsonrecord::LayoutGap<Settings>(), "");
  EXPECT_EQ(jsonrecord::LayoutGap<FileDialogView>(), "");
  auto text = Encode(full());
  ASSERT_TRUE(text);
  std::vector<std::string> keys;
  // ordered_json keeps the keys as they come in the text, where the plain json type would sort
  // them by name and hide a wrong order. The document needs a name of its own because items() only
  // refers to it.
  const auto doc = nlohmann::ordered_json::parse(*text);
  for (const auto& [k, v] : doc.items()) keys.push_back(k);
  const std::vector<std::string> want = {"version",
                                         "theme",
                                         "font",
                                         "fontZoom",
                                         "displayScale",
                                         "fixedMenuBar",
                                         "toolbar",
                                         "dock",
                                         "multi",
                                         "stopAnimation",
                                         "tapeAutoload",
                                         "drop",
                                         "dropShift",
                                         "snapshotStart",
                                         "tapeDeck",
                                         "tapeCassette",
                                         "escape",
                                         "microdigital",
                                         "debuggerColours",
                                         "debuggerLineGap",
                                         "debuggerRunBudget",
                                         "vscodeCommand",
                                         "recentSnapshots",
                                         "recentFiles",
                                         "recentTapes",
                                         "openFolder",
                                         "diskFolder",
                                         "fileDialog"};
  EXPECT_EQ(keys, want);
  // Comparing whole records also catches a key that is written from one field and read into
  // another.
  auto back = parseAndValidate(*text, kThemes, kFonts);
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(*back, full());
}

TEST(Record, DefaultDocumentIsWhatSaveWrites) {
  EXPECT_EQ(DefaultDocument.size(), 143u);
  auto def = parseAndValidate(DefaultDocument, kThemes, kFonts);
  ASSERT_TRUE(def);
  // Byte equality means a file recreated from the default and one saved from the default record
  // are the same. Reordering the Fields table or changing the layout of the text therefore needs
  // the same change in DefaultDocument.
  EXPECT_EQ(Encode(*def).value(), DefaultDocument);
  // A broken default is the one error Load returns.
  auto r = Load("", R"({"version": 1, "theme": "dark", "font": "Spleen", "fontZoom": 3, "displayScale": 3,
                       "fixedMenuBar": true})",
                kThemes, kFonts);
  // The default is checked even though the empty path means no file is read. It fails because
  // theme names are matched by case: "dark" is not "Dark".
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(),
            "built-in default settings.json is itself invalid: schema validation failed: validation failed: "
            "theme: must be one of: Dark, Light, Spectrum");
}

TEST_F(SettingsFile, UsableAndUnusableFiles) {
  // Builds 101 entries, one past the limit of 100. The comma goes before each entry but the first,
  // so the text stays valid JSON and the count is its only problem.
  std::string many = R"({"recentFiles": [)";
  for (int i = 0; i < 101; i++) many += std::string(i ? "," : "") + "\"f\"";
  many += "]}";
  struct Case {
    std::string content;
    std::string wantReason;  // empty: the file is used
    // True when the old content is moved to ".bad" and reported in Warning; false when there was
    // nothing in it to keep and a Note is enough.
    bool setAside;
    std::vector<std::string> problems = {};  // the lines after the message
  };
  const std::string unusable = "is not usable";
  // The first case shows that 2.0 passes as an integer and that missing keys come from the
  // default. A null is reported as "required" for version but as "cannot be null" for toolbar. In
  // the case with several faults the problems come sorted by key, not in file order, and fontZoom
  // 0.5 gives two of them, being both below 1 and not whole. The 600 nested brackets are balanced,
  // so depth alone refuses them.
  const Case cases[] = {
      {R"({"theme": "Dark", "fontZoom": 2.0})", "", false},
      {R"({"theme": "Dark", "bogus": 1})", unusable, true, {"bogus: unexpected field"}},
      {R"({"theme": "dark"})", unusable, true, {"theme: must be one of: Dark, Light, Spectrum"}},
      {R"({"toolbar": null})", unusable, true, {"toolbar: field cannot be null"}},
      {R"({"version": null})", unusable, true, {"version: field is required"}},
      {many, unusable, true, {"recentFiles: must have at most 100 items, got 101"}},
      {R"({"recentFiles": ["a", ""]})", unusable, true, {"recentFiles[1]: length must be at least 1, got 0"}},
      {R"({"fileDialog": {"sort": "name", "size": true}})", unusable, true, {"fileDialog.size: unexpected field"}},
      {R"({"fontZoom": 0.5, "escape": "ESC", "toolbar": 1, "theme": 2.5})",
       unusable,
       true,
       {"escape: must be one of: off, close, query, on", "fontZoom: must be >= 1", "fontZoom: must be an integer",
        "theme: expected string, got a number", "toolbar: expected boolean, got a number"}},
      // Integers past what the record holds are validation errors, never internal ones.
      {R"({"version": 1e19})", unusable, true, {"version: must be <= 9007199254740991"}},
      {R"({"version": 1e300})", unusable, true, {"version: must be <= 9007199254740991"}},
      {"[1, 2]", "is not a JSON object", true},
      {std::string(600, '[') + std::string(600, ']'), "is not valid JSON: nesting deeper than 512 levels", true},
      {" \n\t\n", "was empty", false},
      {"", "was empty", false},
      {"null", "had no settings in it", false},
      {"{}", "had no settings in it", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content.substr(0, 60));
    // A ".bad" file left by the case before would fail the check that none exists. Removing a
    // missing file is no error, so the first round passes too.
    fs::remove(path_ + ".bad");
    put(path_, c.content);
    Result r = load();
    EXPECT_EQ(r.DiskPath, path_);
    EXPECT_FALSE(r.SaveRefused);
    if (c.wantReason.empty()) {
      EXPECT_TRUE(r.FromDisk);
      EXPECT_EQ(r.Warning + r.Note, "");
      // Load does not rewrite a file it can use, even one that leaves out most keys.
      EXPECT_EQ(slurp(path_), c.content);
      continue;
    }
    EXPECT_FALSE(r.FromDisk);
    EXPECT_TRUE(r.Recreated);
    // One problem discards the whole file: in {"theme": "Dark", "bogus": 1} the valid theme is
    // dropped as well.
    EXPECT_EQ(r.Settings, defaults());
    EXPECT_EQ(slurp(path_), DefaultDocument);
    const std::string message = path_ + " " + c.wantReason + ": using the built-in default, and recreated the file";
    // Each problem on a line of its own after the message, which ends the first line.
    std::string lines;
    for (const std::string& p : c.problems) lines += "\n  " + p;
    if (c.setAside) {
      EXPECT_EQ(r.Warning, message + "; the old one is " + path_ + ".bad" + lines);
      EXPECT_EQ(r.Note, "");
      EXPECT_EQ(slurp(path_ + ".bad"), c.content);
    } else {
      EXPECT_EQ(r.Note, message);
      EXPECT_EQ(r.Warning, "");
      EXPECT_FALSE(fs::exists(path_ + ".bad"));
    }
  }
}

// A file name that is not UTF-8 (as names from old archives are) is kept in
// every path field in a form that reads back to its own bytes, beside the
// UTF-8 names, which are stored as they are: one such name never stops the
// rest being saved.
TEST_F(SettingsFile, PathsThatAreNotUTF8ReadBackToTheirBytes) {
  struct Case {
    std::string path;    // as the file system names it
    std::string stored;  // the JSON string Save writes
  };
  const Case cases[] = {
      {"/games/g.tap", R"("/games/g.tap")"},
      {"/j\xc3\xa9u/\xe2\x82\xac.tzx", "\"/j\xc3\xa9u/\xe2\x82\xac.tzx\""},  // UTF-8 as it is
      {"/g\xff.tap", R"("/g\u0000ff.tap")"},
      {"/\xc0\xafx.z80", R"("/\u0000c0\u0000afx.z80")"},            // an overlong form
      {"/a\xe2\x82.sna", R"("/a\u0000e2\u000082.sna")"},            // a sequence cut short
      {"/\xed\xa0\x80.tap", R"("/\u0000ed\u0000a0\u000080.tap")"},  // a surrogate
      {"/\x80\xff", R"("/\u000080\u0000ff")"},
      {std::string("/n\0ul", 5), R"("/n\u000000ul")"},
  };
  Settings rec = defaults();
  for (const Case& c : cases) {
    rec.RecentFiles.push_back(c.path);
    rec.RecentTapes.push_back(c.path);
    rec.RecentSnapshots.push_back(c.path);
  }
  rec.OpenFolder = cases[2].path;
  rec.DiskFolder = cases[3].path;
  // A Result made by hand is enough for Save, which needs only the path and SaveRefused, false by
  // default.
  Result target;
  target.DiskPath = path_;
  ASSERT_TRUE(Save(target, rec));
  const std::string text = slurp(path_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(UnescapePath(EscapePath(c.path)), c.path);
    // Four spaces are the indent of a list item, two levels deep. A match in one of the three
    // lists satisfies this; the comparison of whole records below covers the others and
    // diskFolder.
    EXPECT_NE(text.find("    " + c.stored), std::string::npos) << text;
  }
  EXPECT_NE(text.find(R"("openFolder": "/g\u0000ff.tap")"), std::string::npos) << text;
  Result back = load();
  EXPECT_TRUE(back.FromDisk);
  EXPECT_EQ(back.Warning + back.Note, "");
  EXPECT_EQ(back.Settings, rec);
  // An escape cut short or with a letter past f stays as it is.
  for (std::string_view odd : {std::string_view("a\0f", 3), std::string_view("a\0fg", 4), std::string_view("\0", 1)})
    EXPECT_EQ(UnescapePath(odd), odd);
}

TEST_F(SettingsFile, FileOverDefaultAndSavedWhole) {
  put(path_, R"({"theme": "Dark"})");
  Result r = load();
  Settings want = defaults();
  want.Theme = "Dark";
  EXPECT_EQ(r.Settings, want);
  // The file held one key; after this it holds the complete record, so later changes to the
  // built-in default no longer reach the keys it had left out.
  ASSERT_TRUE(Save(r, r.Settings));
  EXPECT_EQ(slurp(path_), Encode(want).value());
  EXPECT_EQ(load().Settings, want);
  EXPECT_FALSE(fs::exists(path_ + ".tmp"));
}

TEST_F(SettingsFile, InvalidJSONIsSetAside) {
  put(path_, "{\"theme\": ");
  Result r = load();
  const std::string prefix = path_ + " is not valid JSON: ";
  const std::string suffix = ": using the built-in default, and recreated the file; the old one is " + path_ + ".bad";
  EXPECT_TRUE(r.Warning.starts_with(prefix)) << r.Warning;
  EXPECT_TRUE(r.Warning.ends_with(suffix)) << r.Warning;
  // The parser's own explanation stands between prefix and suffix. Its wording is not fixed here,
  // only that there is some.
  EXPECT_GT(r.Warning.size(), prefix.size() + suffix.size());
  EXPECT_EQ(slurp(path_ + ".bad"), "{\"theme\": ");
}

TEST_F(SettingsFile, MissingFileAndEmptyPath) {
  Result r = load();
  EXPECT_EQ(r.Settings, defaults());
  EXPECT_EQ(r.Warning + r.Note, "");
  // A missing file is a normal start, not a problem: unlike an empty file, it is not recreated,
  // and it appears only with the first Save.
  EXPECT_FALSE(r.FromDisk || r.Recreated || r.SaveRefused);
  EXPECT_FALSE(fs::exists(path_));

  auto none = Load("", DefaultDocument, kThemes, kFonts);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->Settings, defaults());
  EXPECT_TRUE(Save(*none, full()));  // writes nothing
}

// A file that cannot be read is left alone, and so is one that cannot be set aside.
TEST_F(SettingsFile, FilesLeftAsTheyAreAreNeverSavedOver) {
  // A directory in place of the file makes reading fail for whichever user runs the test, which
  // file permissions would not do for root.
  fs::create_directory(path_);
  put(fs::path(path_) / "keep", "mine");
  Result unreadable = load();
  EXPECT_EQ(unreadable.Warning, path_ + ": open " + path_ + ": is a directory" + std::string(kLeft));
  EXPECT_TRUE(unreadable.SaveRefused);
  EXPECT_FALSE(unreadable.Recreated);
  EXPECT_EQ(unreadable.Settings, defaults());
  fs::remove_all(path_);

  put(path_, "{\"theme\": \"dark\"}");
  // A file cannot be renamed over a directory, and with something inside, a plain remove cannot
  // clear it either. So the unusable file has nowhere to go and must stay.
  fs::create_directory(path_ + ".bad");
  put(fs::path(path_ + ".bad") / "older", "x");
  Result stuck = load();
  EXPECT_EQ(stuck.Warning, path_ + " is not usable: using the built-in default" + std::string(kLeft) +
                               "\n  theme: must be one of: Dark, Light, Spectrum");
  EXPECT_TRUE(stuck.SaveRefused);
  EXPECT_FALSE(stuck.Recreated);
  EXPECT_EQ(stuck.Note, "");
  EXPECT_EQ(slurp(path_), "{\"theme\": \"dark\"}");

  // The refusal belongs to the Result, not to the state of the disk: the directory behind the
  // first one is already gone, and Save still refuses.
  for (const Result* r : {&unreadable, &stuck}) {
    auto saved = Save(*r, full());
    ASSERT_FALSE(saved);
    EXPECT_TRUE(tarvo::Is(saved.error(), ErrSaveRefused));
    EXPECT_EQ(saved.error().Message(), path_ + " was left as it is at start; changes in this run are not saved");
  }
  EXPECT_EQ(slurp(path_), "{\"theme\": \"dark\"}");
  EXPECT_FALSE(fs::exists(path_ + ".tmp"));
}

TEST_F(SettingsFile, SaveFailuresLeaveTheOldFile) {
  // A folder that does not exist is made first.
  Result nested;
  nested.DiskPath = (dir_ / "a" / "b" / "settings.json").string();
  ASSERT_TRUE(Save(nested, full()));
  EXPECT_EQ(slurp(nested.DiskPath), Encode(full()).value());
  // The mask can be read only by setting it, so it is set to 0 and put back at once. With a mask
  // of 022 the new folder has mode 0755, with 077 it has 0700.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(fs::status(dir_ / "a").permissions() & fs::perms::all, fs::perms(0755 & ~mask));

  // The final rename fails: the place keeps what it held, and no .tmp is left.
  Result target;
  target.DiskPath = path_;
  // The ".tmp" file can still be written beside this directory, so the failure comes at the last
  // step, the rename.
  fs::create_directory(path_);
  put(fs::path(path_) / "inside", "old");
  auto replaced = Save(target, full());
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error().Message(), "could not replace " + path_ + ": Is a directory");
  EXPECT_EQ(slurp(fs::path(path_) / "inside"), "old");
  EXPECT_FALSE(fs::exists(path_ + ".tmp"));
  fs::remove_all(path_);

  // Encoding fails on a text that is not UTF-8 outside the path fields (no
  // such text comes from the program): the old file is untouched.
  put(path_, "old");
  Settings bad = full();
  // The command is not a path field, so it is not escaped and the JSON encoder meets the byte 0xFF
  // at index 0.
  bad.VSCodeCommand = "\xff\xfe";
  auto encoded = Save(target, bad);
  ASSERT_FALSE(encoded);
  EXPECT_EQ(encoded.error().Message(), "could not encode settings: invalid UTF-8 byte at index 0: 0xFF");
  EXPECT_EQ(slurp(path_), "old");

  // The folder cannot be made: a file stands in its place.
  Result blocked;
  // The folder Save has to make is path_ itself, which is a regular file at this point.
  blocked.DiskPath = (fs::path(path_) / "settings.json").string();
  auto made = Save(blocked, full());
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().Message(), "could not create " + path_ + ": Not a directory");
  EXPECT_EQ(slurp(path_), "old");
}

TEST(Accessors, ReadEmptyAndUnsetValues) {
  Settings empty;
  Settings set = full();
  // Values outside the range are clamped: a gap of 99 reads as 10 and a budget of -5 as 1. Only a
  // budget of exactly 0 counts as unset and reads as 20.
  set.DebugLineGap = 99;
  set.DebugBudget = -5;
  set.VSCodeCommand = "  code-insiders \n";
  Settings odd;
  // Words are matched by case and unknown ones fall back, so "ESC" reads as "off" and "latte" as
  // "mocha".
  odd.Escape = "ESC";
  odd.DebugColours = "latte";
  odd.Microdigital = "catalan";
  odd.VSCodeCommand = "  ";
  odd.DebugBudget = 500;
  odd.DebugLineGap = -1;
  struct Case {
    const Settings* s;
    std::vector<std::string> want;
  };
  // Gathers the accessors into one list so that a single comparison covers a record. The expected
  // lists below follow this order, with "-" for a switch that is off.
  auto words = [](const Settings* s) {
    return std::vector<std::string>{DockOn(s) ? "dock" : "-",
                                    MultiOn(s) ? "multi" : "-",
                                    StopAnimationOn(s) ? "stop" : "-",
                                    TapeAutoloadOn(s) ? "auto" : "-",
                                    DropAction(s),
                                    DropShiftAction(s),
                                    SnapshotStartAction(s),
                                    TapeDeckWord(s),
                                    TapeCassetteWord(s),
                                    EscapeWord(s),
                                    MicrodigitalWord(s),
                                    DebugColoursWord(s),
                                    std::to_string(DebugLineGapPixels(s)),
                                    std::to_string(DebugBudgetMillions(s)),
                                    VSCodeCommandLine(s),
                                    OpenFolderPath(s),
                                    DiskFolderPath(s)};
  };
  const std::vector<std::string> defaults = {"dock", "multi",   "stop",  "auto", "ask", "run",  "paused", "top", "big",
                                             "off",  "spanish", "mocha", "0",    "20",  "code", "",       ""};
  const Case cases[] = {
      {nullptr, defaults},
      {&empty, defaults},
      {&set,
       {"-", "multi", "-", "auto", "copy", "ask", "play", "bottom", "small", "query", "portuguese", "frappe", "10", "1",
        "code-insiders", "/games", "/disks"}},
      {&odd,
       {"dock", "multi", "stop", "auto", "ask", "run", "paused", "top", "big", "off", "spanish", "mocha", "0", "100",
        "code", "", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(words(c.s), c.want);
  EXPECT_EQ(RecentFilePaths(&set), set.RecentFiles);
  EXPECT_EQ(RecentSnapshotPaths(&set), set.RecentSnapshots);
  EXPECT_EQ(RecentTapePaths(&set), set.RecentTapes);
  EXPECT_TRUE(RecentTapePaths(nullptr).empty());
}

}  // namespace
}  // namespace settingsconfig
