/*
 * Tests how the menu bar turns a settings record into its fields, builds a record back from them
 * and saves it as JSON. The tests either read a record and compare the fields or the record that
 * currentSettings returns, or dispatch a menu row as a click would and look at the file written.
 * The last ones follow a save that fails: it is printed, and then goes to the machine as a notice
 * or, while start-up holds the notices, into the bar's own list.
 */
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "app/bar/menu_bar.hpp"
#include "app/bar/menu_bar_testing.hpp"
#include "base/temp_dir_testing.hpp"

namespace tarvo {
namespace {

using BarSettingsTest = test::BarFixture;

// A file that cannot be opened gives an empty string, so a save that never happened shows up as a
// key not found.
std::string readFile(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The record sets FontZoom alone, so all four switches are absent from it. The encoded text is
// searched too, because an encoder that dropped a key would still pass the checks on the record.
TEST_F(BarSettingsTest, AbsentSwitchesReadOnAndAreWrittenBack) {
  makeBar({.FontZoom = 2});
  EXPECT_TRUE(bar->dockOn && bar->multiOn && bar->stopAnimation && bar->tapeAutoload);
  const settingsconfig::Settings s = bar->currentSettings(*m);
  EXPECT_EQ(s.Dock, true);
  EXPECT_EQ(s.Multi, true);
  EXPECT_EQ(s.StopAnimation, true);
  EXPECT_EQ(s.TapeAutoload, true);
  const auto encoded = settingsconfig::Encode(s);
  ASSERT_TRUE(encoded);
  for (const char* key : {"\"dock\": true", "\"multi\": true", "\"stopAnimation\": true", "\"tapeAutoload\": true"})
    EXPECT_NE(encoded->find(key), std::string::npos) << key;
}

TEST_F(BarSettingsTest, KeysReadWithTheirDefaultsAndClamps) {
  struct Case {
    settingsconfig::Settings s;
    int dropPlain, dropShift, lineGap, budget;
  };
  // An unknown Drop reads as 0 and an absent DropShift as 2. The line gap is held to 0..10, so -3
  // gives 0 and 42 gives 10; a budget of 0 counts as unset and gives 20, while 500 is cut to 100.
  const Case cases[] = {
      {{.Drop = "copy"}, 1, 2, 0, 20},
      {{.Drop = "bogus", .DropShift = "ask"}, 0, 0, 0, 20},
      {{.DebugLineGap = -3, .DebugBudget = 0}, 0, 2, 0, 20},
      {{.DebugLineGap = 42, .DebugBudget = 500}, 0, 2, 10, 100},
  };
  // The cases share one bar, so an absent key has to put its default back: dropShift is 0 after
  // the second case and must be 2 again after the third.
  for (const Case& c : cases) {
    bar->readSettings(&c.s);
    EXPECT_EQ(bar->dropPlain, c.dropPlain);
    EXPECT_EQ(bar->dropShift, c.dropShift);
    EXPECT_EQ(bar->hudLineGap, c.lineGap);
    EXPECT_EQ(bar->hudRunBudget, c.budget);
  }
}

TEST_F(BarSettingsTest, WithoutARecordTheDefaults) {
  auto made = newAppMenuBar(*m, "", "Dark", "48k", nullptr, "", out);
  ASSERT_TRUE(made);
  // The new bar replaces the fixture's, so no value read earlier can pass for a default.
  bar = std::move(*made);
  EXPECT_EQ(bar->fontName, "Spleen");
  EXPECT_EQ(bar->scale, 2);
  EXPECT_FALSE(bar->fixed);
  EXPECT_FALSE(bar->toolbarOn);
  EXPECT_EQ(bar->dropPlain, 0);
  EXPECT_EQ(bar->dropShift, 2);
  EXPECT_EQ(bar->tapeDeck, 1);
  EXPECT_EQ(bar->tapeCassette, 1);
  EXPECT_EQ(bar->hudColours, 1);
  EXPECT_EQ(bar->vscodeCommand, "code");
}

// The default "code" is written as empty, outer spaces are trimmed while the inner one stays, and
// a command marked by vscodeFlag is kept out of the record even though it differs from the
// default.
TEST_F(BarSettingsTest, EditorCommandWrittenOnlyWhenItIsTheUsersOwn) {
  struct Case {
    const char* command;
    bool flag;
    const char* written;
  };
  const Case cases[] = {{"code", false, ""}, {"  subl -w ", false, "subl -w"}, {"subl", true, ""}};
  for (const Case& c : cases) {
    // The temporary record lives until the end of this statement, so the pointer is valid during
    // the call and dangles afterwards; currentSettings below runs when it is gone.
    bar->readSettings(
        std::make_unique<settingsconfig::Settings>(settingsconfig::Settings{.VSCodeCommand = c.command}).get());
    bar->vscodeFlag = c.flag;
    EXPECT_EQ(bar->currentSettings(*m).VSCodeCommand, c.written) << c.command;
  }
}

TEST_F(BarSettingsTest, FullScreenSavesTheWindowedScale) {
  auto dm = NewDisplayManager(&m->screen);
  bar->display = dm.get();
  m->screen.multiplier = 2;
  EXPECT_EQ(bar->currentSettings(*m).DisplayScale, 2);
  // In full screen the live multiplier, 5 here, must be passed over for windowedMultiplier, or the
  // next windowed start would take the full-screen size.
  dm->fullscreen = true;
  dm->windowedMultiplier = 3;
  m->screen.multiplier = 5;
  EXPECT_EQ(bar->currentSettings(*m).DisplayScale, 3);
}

TEST_F(BarSettingsTest, ThemeFlag) {
  struct Case {
    const char* text;
    const char* theme;
    const char* printed;
  };
  // Case and spaces do not count in a match, inner spaces included. An unknown name falls back to
  // Dark, and the warning quotes it as it was typed.
  const Case cases[] = {
      {"Spec trum", "Spectrum", ""},
      {" LIGHT", "Light", ""},
      {"dark", "Dark", ""},
      {"Neon", "Dark",
       "Warning: unrecognised -theme value \"Neon\", using Dark. Valid values: Dark, Light, Spectrum\n"},
  };
  for (const Case& c : cases) {
    std::FILE* f = std::tmpfile();
    EXPECT_EQ(parseThemeFlag(c.text, f), c.theme);
    // C requires a repositioning between writing a stream and reading it, and the text has to be
    // read from its beginning.
    std::rewind(f);
    std::string got;
    for (int ch; (ch = std::fgetc(f)) != EOF;) got += char(ch);
    std::fclose(f);
    EXPECT_EQ(got, c.printed) << c.text;
  }
}

// One click has to reach the bar's scale, the widget's own copy, the check marks and the file. The
// starting zoom is 2, so its mark must go out as that of 1 comes on.
TEST_F(BarSettingsTest, FirstZoomRowSetsZoomOneAndSaves) {
  test::TempDir dir("bar");
  const std::string path = dir.Path() + "/settings.json";
  makeBar({.FontZoom = 2}, path);
  const int zoomOne = 10;
  bar->dispatch(*m, {kMenuTheme, bar->themeFontAt, zoomOne, true});
  EXPECT_EQ(bar->scale, 1);
  EXPECT_EQ(bar->widget->scale, 1);
  EXPECT_TRUE(*bar->zoomChecked.at(1));
  EXPECT_FALSE(*bar->zoomChecked.at(2));
  EXPECT_FALSE(*bar->zoomChecked.at(3));
  // The comma belongs to the search: without it a zoom of 10 would match as well.
  EXPECT_NE(readFile(path).find("\"fontZoom\": 1,"), std::string::npos);
}

TEST_F(BarSettingsTest, ThemeRowSavesTheTheme) {
  test::TempDir dir("bar");
  const std::string path = dir.Path() + "/settings.json";
  makeBar({.FontZoom = 2}, path);
  // The -1 picks the row itself; the font and zoom rows pass an index into their submenu there.
  bar->dispatch(*m, {kMenuTheme, 3, -1, true});
  EXPECT_NE(readFile(path).find("\"theme\": \"Spectrum\","), std::string::npos);
}

TEST_F(BarSettingsTest, FontRowSwitchesFaceAndMarks) {
  const int spleen = 4;
  bar->dispatch(*m, {kMenuTheme, bar->themeFontAt, spleen, true});
  EXPECT_EQ(bar->fontName, "Spleen");
  // The cell width shows that the text renderer took the new face, not just that the name changed.
  EXPECT_EQ(bar->text->CellW(), 5);
  EXPECT_TRUE(*bar->fontChecked.at("Spleen"));
  EXPECT_FALSE(*bar->fontChecked.at("Sinclair"));
  EXPECT_FALSE(bar->ApplyFont("Nonesuch"));
  EXPECT_EQ(bar->fontName, "Spleen");
}

TEST_F(BarSettingsTest, WithoutASettingsPathNothingIsWritten) {
  test::TempDir dir("bar");
  const auto was = std::filesystem::current_path();
  // With an empty folder as working directory, a file written under a relative name would land
  // there and be found by the last check.
  std::filesystem::current_path(dir.Path());
  bar->fixed = true;
  for (int i = 0; i < 3; ++i) frame(10, 300);
  bar->dispatch(*m, {kMenuTheme, 2, -1, true});
  bar->dispatch(*m, {kMenuTheme, bar->themeFontAt, 11, true});
  // The working directory belongs to the whole process, so it is put back before the temporary
  // folder goes and other tests run.
  std::filesystem::current_path(was);
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

TEST_F(BarSettingsTest, RefusedSaveIsReported) {
  test::TempDir dir("bar");
  const std::string path = dir.Path() + "/settings.json";
  makeBar({.FontZoom = 2}, path);
  // With this set, saveSettings has to fail without creating the file, and the same reason must
  // appear in the printed warning and the notice.
  bar->saveRefused = true;
  bar->saveSettings(*m);
  const std::string why = path + " was left as it is at start; changes in this run are not saved";
  EXPECT_EQ(printed(), "Warning: could not save " + path + ": " + why + "\n");
  EXPECT_EQ(notices, std::vector<std::string>{"The settings could not be saved to " + path + ": " + why});
  EXPECT_FALSE(std::filesystem::exists(path));
}

// A save that fails while start-up holds the notices (a tape given at start
// goes into the recent list before the window shows its notes) is printed
// each time and kept once among the notes, not given to the machine, whose
// notice the notes would cover.
TEST_F(BarSettingsTest, AFailedSaveAtStartIsAmongTheStartUpNotes) {
  test::TempDir dir("bar");
  // A plain file stands where the settings folder would be, so creating that folder fails whatever
  // rights the user has.
  const std::string blocked = dir.Write("file", std::string_view("x"));
  const std::string path = blocked + "/settings.json";
  makeBar({.FontZoom = 2}, path);
  // An engaged list, even an empty one, is what marks the notices as held.
  bar->heldNotices.emplace();
  bar->saveSettings(*m);
  bar->saveSettings(*m);
  const std::string why = "could not create " + blocked + ": Not a directory";
  EXPECT_EQ(printed(),
            "Warning: could not save " + path + ": " + why + "\nWarning: could not save " + path + ": " + why + "\n");
  EXPECT_EQ(notices, std::vector<std::string>{});
  EXPECT_EQ(*bar->heldNotices, std::vector<std::string>{"The settings could not be saved to " + path + ": " + why});
}

}  // namespace
}  // namespace tarvo
