// The Help and About windows, and the Developer submenu's
// launch-configuration rows: the project dialog and what dialog kinds 11 and
// 12 do with the path chosen in it.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "app/bar/menu_bar_testing.hpp"
#include "base/env_testing.hpp"
#include "kovui/linked_text.hpp"
#include "kovui/text.hpp"

namespace tarvo {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Polls until cond holds or five seconds pass: whether it held.
template <class F>
bool until(F cond) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!cond()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

struct DeveloperRowsTest : test::BarFixture {
  test::TempDir dir{"developer"};
  const fs::path home = dir / "home", bin = dir / "bin", project = dir / "My Game", record = dir / "args.txt";
  std::optional<test::EnvSet> path, homeVar;

  void SetUp() override {
    BarFixture::SetUp();
    fs::create_directories(home);
    fs::create_directories(bin);
    fs::create_directories(project);
    homeVar.emplace("HOME", home.string());
    bar->launchConfig = [] { return attachDZRPConfig("127.0.0.1", {14000}, {"48k"}); };
  }
  // A stand-in `code` that writes its arguments, one a line, into the record.
  void fakeCode() {
    const fs::path code = bin / "code";
    std::ofstream(code) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" << record.string()
                        << ".part\"\nmv \"" << record.string() << ".part\" \"" << record.string() << "\"\n";
    fs::permissions(code, fs::perms::owner_all);
  }
  // Picks a row of the Developer submenu.
  void developer(int row) {
    bar->openLogoMenu(W);
    ASSERT_TRUE(pick(bar->logoSpec, *m, 8, row));
  }
};

struct HelpWindowsTest : test::BarFixture {
  // The row of the open help menu that is no title and reads label; -1: none.
  int rowOf(std::string_view label) const {
    for (std::size_t i = 0; i < bar->logoSpec.size(); ++i)
      if (bar->logoSpec[i].label == label && !bar->logoSpec[i].title) return int(i);
    return -1;
  }
  int helpRow() const { return rowOf("Help"); }
};

// Help and About flow each paragraph to the window's width: in a window
// narrower than the texts were written for, a paragraph fills its rows as
// far as they go instead of breaking where the text's lines end; lists and
// the rows of the command-line table keep their breaks.
TEST_F(HelpWindowsTest, HelpAndAboutFlowTheirParagraphsToTheWindow) {
  const struct {
    const char* row;
    std::string paragraph;
  } cases[] = {
      {"Help",
       "Rest the mouse at the top edge of the window to reveal the menu bar. The button at its left end switches "
       "between the menus and a toolbar of the actions used most; the button at its right end opens Help and "
       "Tools."},
      {"About...",
       "Tarvo is free software: you may use, copy, change and share it under the terms of its licence, which comes "
       "with the program."},
  };
  // 8-pixel cells: a 400 pixel window has a body of 356 pixels, 44 cells.
  W = 400, H = 600;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    bar->openLogoMenu(W);
    ASSERT_TRUE(pick(bar->logoSpec, *m, rowOf(c.row), -1));
    bar->logoMenu.reset();
    ASSERT_TRUE(bar->activeModal);
    frame(0, 0);
    const kovui::TextModal& w = *bar->activeModal;
    ASSERT_EQ(w.body.W, 356);
    const std::vector<std::string> want = kovui::WrapLinkedText(c.paragraph, 42, "  ");
    ASSERT_GT(want.size(), 2u);
    const auto at = std::ranges::search(w.rows, want);
    EXPECT_FALSE(at.empty()) << "the rows:\n" << fmt::format("{}", fmt::join(w.rows, "\n"));
    for (const std::string& r : w.rows) EXPECT_LE(kovui::RuneCount(r) * 8, w.body.W) << r;
    bar->activeModal.reset();
  }

  // A list item flows under its own text; each row of the command-line
  // table starts a row of the window.
  bar->openLogoMenu(W);
  ASSERT_TRUE(pick(bar->logoSpec, *m, helpRow(), -1));
  bar->logoMenu.reset();
  frame(0, 0);
  const std::vector<std::string>& rows = bar->activeModal->rows;
  const auto item = std::ranges::find(rows, "  - F3 or Shift+F12 runs the diagnostics;");
  ASSERT_NE(item, rows.end());
  EXPECT_EQ(*(item + 1), "    F12 shows the snapshot information.");
  for (std::string_view start : {"  tarvo -tape=game.tap", "  tarvo -model=128k -tape=game.tzx"})
    EXPECT_TRUE(std::ranges::any_of(rows, [&](const std::string& r) { return r.starts_with(start); })) << start;
}

TEST_F(DeveloperRowsTest, TheProjectDialogProposesLaunchJsonInTheHomeFolder) {
  developer(8);
  ASSERT_TRUE(bar->diskDialog);
  EXPECT_EQ(bar->dialogKind, kDialogEditor);
  const kovui::DialogConfig& c = bar->diskDialog->cfg;
  EXPECT_EQ(c.Title, "Open the project folder in VS Code");
  EXPECT_EQ(c.Mode, kovui::ModeSave);
  EXPECT_EQ(c.StartDir, home.string());
  EXPECT_EQ(c.Filters, std::vector<std::string>{"json"});
  EXPECT_EQ(c.DefaultExt, "json");
  EXPECT_EQ(c.Name, "launch.json");
  EXPECT_TRUE(c.NoOverwriteConfirm);
  developer(7);
  EXPECT_EQ(bar->diskDialog->cfg.Title, "Write DeZog configuration into the project folder");
  EXPECT_EQ(bar->dialogKind, kDialogDZRPConfig);
}

TEST_F(DeveloperRowsTest, WriteDeZogConfigWritesIntoTheChosenFilesFolder) {
  developer(7);
  bar->acceptDialog(*m, (project / ".vscode" / "launch.json").string());
  const fs::path written = project / ".vscode" / "launch.json";
  EXPECT_EQ(notices, std::vector<std::string>{"DeZog configuration written to " + written.string()});
  EXPECT_NE(slurp(written).find("\"port\": 14000"), std::string::npos);
  EXPECT_FALSE(bar->diskDialog);
}

TEST_F(DeveloperRowsTest, OpenInVSCodeWritesTheConfigurationAndStartsCodeFromThePath) {
  fakeCode();
  const test::EnvSet onPath("PATH", bin.string() + ":/usr/bin:/bin");
  developer(8);
  bar->acceptDialog(*m, (project / "launch.json").string());
  EXPECT_EQ(notices, std::vector<std::string>{"DeZog configuration written; VS Code is opening My Game"});
  EXPECT_TRUE(fs::exists(project / ".vscode" / "launch.json"));
  ASSERT_TRUE(until([&] { return fs::exists(record); }));
  EXPECT_EQ(slurp(record), "-n\n" + project.string() + "\n");
  ASSERT_EQ(bar->editors.size(), 1u);
  EXPECT_TRUE(until([&] {
    frame(10, 10);  // each frame reaps the editors that have ended
    return bar->editors.empty();
  }));

  // The editor command of -vscode or the settings, split into words.
  fs::remove(record);
  bar->vscodeCommand = "code --reuse-window";
  developer(8);
  bar->acceptDialog(*m, (project / ".vscode" / "launch.json").string());
  ASSERT_TRUE(until([&] { return fs::exists(record); }));
  EXPECT_EQ(slurp(record), "--reuse-window\n-n\n" + project.string() + "\n");
}

TEST_F(DeveloperRowsTest, WithoutCodeOnThePathTheNoticeSaysItCouldNotStart) {
  const test::EnvSet onPath("PATH", bin.string());  // holds no code
  developer(8);
  bar->acceptDialog(*m, (project / "launch.json").string());
  EXPECT_EQ(notices, std::vector<std::string>{"VS Code could not be started (code): no such file or directory"});
  EXPECT_TRUE(bar->editors.empty());
  EXPECT_TRUE(fs::exists(project / ".vscode" / "launch.json"));
}

TEST_F(DeveloperRowsTest, AConfigurationThatCannotBeWrittenStartsNoEditor) {
  fakeCode();
  const test::EnvSet onPath("PATH", bin.string() + ":/usr/bin:/bin");
  std::ofstream(project / ".vscode") << "a file where the folder would go";
  developer(8);
  bar->acceptDialog(*m, (project / "launch.json").string());
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_TRUE(notices[0].starts_with("The DeZog configuration could not be written: ")) << notices[0];
  EXPECT_TRUE(bar->editors.empty());  // nothing was started
}

}  // namespace
}  // namespace tarvo
