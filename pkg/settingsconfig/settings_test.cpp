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

const std::vector<std::string> kThemes = {"Dark", "Light", "Spectrum"};
const std::vector<std::string> kFonts = {"Sinclair", "SinclairNarrow", "TomThumb",   "Spleen",
                                         "Cozette",  "Creep",          "HaxorMedium"};
constexpr std::string_view kLeft = " (it is left as it is, and changes in this run are not saved)";

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void put(const fs::path& p, std::string_view data) {
  std::ofstream out(p, std::ios::binary);
  out << data;
}

class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.Path();
    path_ = (dir_ / "settings.json").string();
  }

  Result load() {
    auto r = Load(path_, DefaultDocument, kThemes, kFonts);
    EXPECT_TRUE(r) << r.error().Message();
    return r.value_or(Result{});
  }
  Settings defaults() { return *parseAndValidate(DefaultDocument, kThemes, kFonts); }

  tarvo::test::TempDir tmp_{"settings"};
  fs::path dir_;
  std::string path_;
};

// A record with every field set to a value that is not empty.
Settings full() {
  Settings s;
  s.Version = 1;
  s.Theme = "Light";
  s.Font = "Creep";
  s.FontZoom = 2;
  s.DisplayScale = 4;
  s.FixedMenuBar = true;
  s.Toolbar = true;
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
  auto back = parseAndValidate(*text, kThemes, kFonts);
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(*back, full());
}

TEST(Record, DefaultDocumentIsWhatSaveWrites) {
  EXPECT_EQ(DefaultDocument.size(), 143u);
  auto def = parseAndValidate(DefaultDocument, kThemes, kFonts);
  ASSERT_TRUE(def);
  EXPECT_EQ(Encode(*def).value(), DefaultDocument);
  // A broken default is the one error Load returns.
  auto r = Load("", R"({"version": 1, "theme": "dark", "font": "Spleen", "fontZoom": 3, "displayScale": 3,
                       "fixedMenuBar": true})",
                kThemes, kFonts);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(),
            "built-in default settings.json is itself invalid: schema validation failed: validation failed: "
            "theme: must be one of: Dark, Light, Spectrum");
}

TEST_F(SettingsFile, UsableAndUnusableFiles) {
  std::string many = R"({"recentFiles": [)";
  for (int i = 0; i < 101; i++) many += std::string(i ? "," : "") + "\"f\"";
  many += "]}";
  struct Case {
    std::string content;
    std::string wantReason;  // empty: the file is used
    bool setAside;
  };
  const std::string unusable = "is not usable: schema validation failed: validation failed: ";
  const Case cases[] = {
      {R"({"theme": "Dark", "fontZoom": 2.0})", "", false},
      {R"({"theme": "Dark", "bogus": 1})", unusable + "bogus: unexpected field", true},
      {R"({"theme": "dark"})", unusable + "theme: must be one of: Dark, Light, Spectrum", true},
      {R"({"toolbar": null})", unusable + "toolbar: field cannot be null", true},
      {R"({"version": null})", unusable + "version: field is required", true},
      {many, unusable + "recentFiles: must have at most 100 items, got 101", true},
      {R"({"recentFiles": ["a", ""]})", unusable + "recentFiles[1]: length must be at least 1, got 0", true},
      {R"({"fileDialog": {"sort": "name", "size": true}})", unusable + "fileDialog.size: unexpected field", true},
      {R"({"fontZoom": 0.5, "escape": "ESC"})",
       "is not usable: schema validation failed: validation failed:\n  escape: must be one of: off, close, query, on\n"
       "  fontZoom: must be >= 1\n  fontZoom: must be an integer",
       true},
      // Integers past what the record holds are validation errors, never internal ones.
      {R"({"version": 1e19})", unusable + "version: must be <= 9007199254740991", true},
      {R"({"version": 1e300})", unusable + "version: must be <= 9007199254740991", true},
      {"[1, 2]", "is not a JSON object", true},
      {std::string(600, '[') + std::string(600, ']'), "is not valid JSON: nesting deeper than 512 levels", true},
      {" \n\t\n", "was empty", false},
      {"", "was empty", false},
      {"null", "had no settings in it", false},
      {"{}", "had no settings in it", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content.substr(0, 60));
    fs::remove(path_ + ".bad");
    put(path_, c.content);
    Result r = load();
    EXPECT_EQ(r.DiskPath, path_);
    EXPECT_FALSE(r.SaveRefused);
    if (c.wantReason.empty()) {
      EXPECT_TRUE(r.FromDisk);
      EXPECT_EQ(r.Warning + r.Note, "");
      EXPECT_EQ(slurp(path_), c.content);
      continue;
    }
    EXPECT_FALSE(r.FromDisk);
    EXPECT_TRUE(r.Recreated);
    EXPECT_EQ(r.Settings, defaults());
    EXPECT_EQ(slurp(path_), DefaultDocument);
    const std::string message = path_ + " " + c.wantReason + ": using the built-in default, and recreated the file";
    if (c.setAside) {
      EXPECT_EQ(r.Warning, message + "; the old one is " + path_ + ".bad");
      EXPECT_EQ(r.Note, "");
      EXPECT_EQ(slurp(path_ + ".bad"), c.content);
    } else {
      EXPECT_EQ(r.Note, message);
      EXPECT_EQ(r.Warning, "");
      EXPECT_FALSE(fs::exists(path_ + ".bad"));
    }
  }
}

TEST_F(SettingsFile, FileOverDefaultAndSavedWhole) {
  put(path_, R"({"theme": "Dark"})");
  Result r = load();
  Settings want = defaults();
  want.Theme = "Dark";
  EXPECT_EQ(r.Settings, want);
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
  EXPECT_GT(r.Warning.size(), prefix.size() + suffix.size());
  EXPECT_EQ(slurp(path_ + ".bad"), "{\"theme\": ");
}

TEST_F(SettingsFile, MissingFileAndEmptyPath) {
  Result r = load();
  EXPECT_EQ(r.Settings, defaults());
  EXPECT_EQ(r.Warning + r.Note, "");
  EXPECT_FALSE(r.FromDisk || r.Recreated || r.SaveRefused);
  EXPECT_FALSE(fs::exists(path_));

  auto none = Load("", DefaultDocument, kThemes, kFonts);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->Settings, defaults());
  EXPECT_TRUE(Save(*none, full()));  // writes nothing
}

// A file that cannot be read is left alone, and so is one that cannot be set aside.
TEST_F(SettingsFile, FilesLeftAsTheyAreAreNeverSavedOver) {
  fs::create_directory(path_);
  put(fs::path(path_) / "keep", "mine");
  Result unreadable = load();
  EXPECT_EQ(unreadable.Warning, path_ + ": open " + path_ + ": is a directory" + std::string(kLeft));
  EXPECT_TRUE(unreadable.SaveRefused);
  EXPECT_FALSE(unreadable.Recreated);
  EXPECT_EQ(unreadable.Settings, defaults());
  fs::remove_all(path_);

  put(path_, "{\"theme\": \"dark\"}");
  fs::create_directory(path_ + ".bad");
  put(fs::path(path_ + ".bad") / "older", "x");
  Result stuck = load();
  EXPECT_EQ(stuck.Warning, path_ +
                               " is not usable: schema validation failed: validation failed: theme: must be one of: "
                               "Dark, Light, Spectrum: using the built-in default" +
                               std::string(kLeft));
  EXPECT_TRUE(stuck.SaveRefused);
  EXPECT_FALSE(stuck.Recreated);
  EXPECT_EQ(stuck.Note, "");
  EXPECT_EQ(slurp(path_), "{\"theme\": \"dark\"}");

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
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(fs::status(dir_ / "a").permissions() & fs::perms::all, fs::perms(0755 & ~mask));

  // The final rename fails: the place keeps what it held, and no .tmp is left.
  Result target;
  target.DiskPath = path_;
  fs::create_directory(path_);
  put(fs::path(path_) / "inside", "old");
  auto replaced = Save(target, full());
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error().Message(), "could not replace " + path_ + ": Is a directory");
  EXPECT_EQ(slurp(fs::path(path_) / "inside"), "old");
  EXPECT_FALSE(fs::exists(path_ + ".tmp"));
  fs::remove_all(path_);

  // Encoding fails on a path that is not UTF-8: the old file is untouched.
  put(path_, "old");
  Settings bad = full();
  bad.OpenFolder = "\xff\xfe";
  auto encoded = Save(target, bad);
  ASSERT_FALSE(encoded);
  EXPECT_EQ(encoded.error().Message(), "could not encode settings: invalid UTF-8 byte at index 0: 0xFF");
  EXPECT_EQ(slurp(path_), "old");

  // The folder cannot be made: a file stands in its place.
  Result blocked;
  blocked.DiskPath = (fs::path(path_) / "settings.json").string();
  auto made = Save(blocked, full());
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().Message(), "could not create " + path_ + ": Not a directory");
  EXPECT_EQ(slurp(path_), "old");
}

TEST(Accessors, ReadEmptyAndUnsetValues) {
  Settings empty;
  Settings set = full();
  set.DebugLineGap = 99;
  set.DebugBudget = -5;
  set.VSCodeCommand = "  code-insiders \n";
  Settings odd;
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
