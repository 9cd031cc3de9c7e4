/*
 * Checks the question by itself on a renderer that records its calls, then together with the
 * fetcher against a local server. The first group uses fixed letter sizes, so rectangles, texts
 * and clicks can be written as plain numbers. The second group sends frames of input through the
 * whole path, from the request over the answer and the download to the opener, and reads the
 * collected notices, opened paths and server requests. In both, one frame must pass after opening
 * before a click counts.
 */
#include "app/fetch/gui/manual_ask.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <stdlib.h>

#include "base/temp_dir_testing.hpp"
#include "kovui/recording_renderer.hpp"
#include "pkg/fetch/fetch_testing.hpp"

namespace tarvo {
namespace {

namespace fs = std::filesystem;
using kovui::Call;
using kovui::Rect;

kovui::Input click(int x, int y) {
  kovui::Input in;
  in.MouseX = x;
  in.MouseY = y;
  in.LeftPressed = in.LeftDown = true;
  return in;
}

kovui::Input pointAt(int x, int y) {
  kovui::Input in;
  in.MouseX = x;
  in.MouseY = y;
  return in;
}

struct ManualAskTest : ::testing::Test {
  kovui::RecordingRenderer r{8, 10};  // L = 10, L2 = 20
  manualAsk ask;
  // Opened and laid out in a 640 x 480 window, past its first frame.
  void show() {
    ask.open("Scripts", "scripts");
    ask.paint(r, 640, 480, kovui::DarkTheme());
    ASSERT_EQ(ask.Update({}), kManualAskOpen);
    // Forgets the calls of the first paint, so a test sees only what it draws itself.
    r.Reset();
  }
};

// At 640 wide the panel takes 384, and (384 - 3 * 10) / 2 = 177 is left for each button, the
// second at 138 + 177 + 10 = 325. At 400, 3/5 would be 240 and is raised to 320; at 300 the 320 is
// cut to 280.
TEST_F(ManualAskTest, ThePanelIsCentredWithItsButtonsBelowTheText) {
  struct Case {
    int w, h;
    Rect panel, no, yes;
  };
  // Width: 3/5 of the window, at least 320, at most W - 2L; height L2 + 9L = 110.
  const Case cases[] = {
      {640, 480, {128, 185, 384, 110}, {138, 265, 177, 20}, {325, 265, 177, 20}},
      {400, 300, {40, 95, 320, 110}, {50, 175, 145, 20}, {205, 175, 145, 20}},
      {300, 300, {10, 95, 280, 110}, {20, 175, 125, 20}, {155, 175, 125, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    ask.layout(r, c.w, c.h);
    EXPECT_EQ(ask.panel, c.panel);
    EXPECT_EQ(ask.noBtn, c.no);
    EXPECT_EQ(ask.yesBtn, c.yes);
  }
}

TEST_F(ManualAskTest, PaintsTheQuestionWithTheHoveredButtonHot) {
  show();
  ASSERT_EQ(ask.Update(pointAt(400, 270)), kManualAskOpen);  // over "Download and Open"
  const kovui::Theme th = kovui::DarkTheme();
  ask.paint(r, 640, 480, th);
  // The fraction is cut off, not rounded, as the alpha must equal the painted one exactly.
  const auto dim = [](kovui::Colour c, double by) {
    c.A = u8(int(c.A * by));
    return c;
  };
  // Written out instead of read from ask, so a wrong layout fails here too.
  const Rect panel{128, 185, 384, 110}, no{138, 265, 177, 20}, yes{325, 265, 177, 20};
  const std::vector<Call> want = {
      Call::FillRect({0, 0, 640, 480}, dim(th.Backdrop, 0.8)),
      Call::FillRect(panel, dim(th.Panel, 0.85)),
      Call::StrokeRect(panel, th.Border, 1),
      Call::DrawText("Scripts", 138, 195, 2, th.Text),
      Call::DrawText("This manual is not beside the program.", 138, 225, 1, th.DimText),
      Call::DrawText("Download it from the release's page on GitHub and open it?", 138, 235, 1, th.DimText),
      Call::DrawText("It is kept, and opens from here next time.", 138, 255, 1, th.DimText),
      Call::FillRect(no, th.Button),
      Call::StrokeRect(no, th.Border, 1),
      Call::DrawText("Not now", 138 + (177 - 7 * 8) / 2, 270, 1, th.ButtonText),
      Call::FillRect(yes, th.ButtonHot),
      Call::StrokeRect(yes, th.Border, 1),
      Call::DrawText("Download and Open", 325 + (177 - 17 * 8) / 2, 270, 1, th.ButtonText),
  };
  // Compares the order as well: the backdrop and panel must come before the texts, and a button's
  // fill before its label, or they would cover them.
  EXPECT_EQ(r.Draws(), want);
}

TEST_F(ManualAskTest, AnswersFromTheFrameAfterItOpened) {
  EXPECT_EQ(ask.Update(click(400, 270)), kManualAskOpen) << "not shown";
  ask.open("Scripts", "scripts");
  ask.layout(r, 640, 480);
  // The click that chose the menu entry is not an answer.
  EXPECT_EQ(ask.Update(click(400, 270)), kManualAskOpen);
  EXPECT_TRUE(ask.active);
  EXPECT_FALSE(ask.fresh);

  kovui::Input escape;
  escape.Keys = {kovui::Key::Escape};
  // The two button clicks hit corners: (325, 265) is the first pixel of "Download and Open", and
  // (314, 284) the last of "Not now", as 138 + 177 - 1 = 314 and 265 + 20 - 1 = 284.
  const struct {
    const char* what;
    kovui::Input in;
    int answer;
  } cases[] = {
      {"no press over the button", pointAt(400, 270), kManualAskOpen},
      {"a click on the text", click(200, 230), kManualAskOpen},
      {"Download and Open", click(325, 265), kManualAskAccepted},
      {"Not now", click(314, 284), kManualAskCancelled},
      {"outside the panel", click(10, 10), kManualAskCancelled},
      {"Escape", escape, kManualAskCancelled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    show();
    EXPECT_EQ(ask.Update(c.in), c.answer);
    EXPECT_EQ(ask.active, c.answer == kManualAskOpen);
    // A second click shows the state left behind: a question still open accepts it, a closed one
    // answers 0 wherever the click falls.
    EXPECT_EQ(ask.Update(click(400, 270)), c.answer == kManualAskOpen ? kManualAskAccepted : kManualAskOpen);
  }
}

// The run's side against a loopback release: the question, then the download.
class ManualAskerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sites_.releases = srv_.URL("/releases/");
    sites_.latest = srv_.URL("/latest");
    sites_.index = srv_.URL("/manuals.json");
    ::setenv("TARVO_MANUALS_DIR", (dir_.Path() + "/manuals").c_str(), 1);
    asker_ = std::make_unique<manualAsker>(
        [this](const std::string& p) -> Result<void> {
          opened_.push_back(p);
          return {};
        },
        [this](const std::string& n) { notices_.push_back(n); }, "0.51.1", fetch::File, sites_);
    asker_->fetcher.dirs = {dir_.Path() + "/exe", dir_.Path() + "/manuals"};
  }
  void TearDown() override {
    // The callbacks write to opened_ and notices_, which are declared after asker_ and so would be
    // destroyed before it; the asker goes first here.
    asker_.reset();
    ::unsetenv("TARVO_MANUALS_DIR");
  }
  // Frames of the run until the download's result has been taken.
  void framesUntilDone() {
    // At 10 ms a round this gives up after about ten seconds, and the assertion below then fails
    // instead of the test hanging.
    for (int i = 0; i < 1000 && asker_->fetcher.Running(); i++) {
      asker_->Poll();
      if (asker_->fetcher.Running()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(asker_->fetcher.Running());
  }
  // A frame: the result first, then the question's input, then the drawing.
  void frame(const kovui::Input& in) {
    asker_->Poll();
    asker_->Update(in);
    asker_->paint(r_, 640, 480, kovui::DarkTheme());
  }

  tarvo::test::TempDir dir_{"manual-ask"};
  fetch::test::Server srv_;
  manualSites sites_;
  kovui::RecordingRenderer r_{8, 10};
  std::unique_ptr<manualAsker> asker_;
  std::vector<std::string> opened_, notices_;
};

TEST_F(ManualAskerTest, DownloadAndOpenFetchesTheReleasesManual) {
  // The version and the slug appear in the path, the title in the notices.
  srv_.Serve("/releases/v0.51.1/tarvo-0.51.1-scripts.pdf", "%PDF-1.4 tiny");
  asker_->Request("Scripts", "scripts");
  ASSERT_TRUE(asker_->ask.active);
  frame(click(400, 270));  // the frame it opened in
  EXPECT_TRUE(srv_.Requests().empty());
  frame(click(400, 270));
  EXPECT_FALSE(asker_->ask.active);
  EXPECT_EQ(notices_, (std::vector<std::string>{"Downloading Scripts..."}));
  framesUntilDone();
  const std::string path = dir_.Path() + "/manuals/tarvo-0.51.1-scripts.pdf";
  EXPECT_EQ(notices_.back(), "Scripts saved to " + path);
  EXPECT_EQ(opened_, (std::vector<std::string>{path}));

  // Next time it opens from the manuals folder without a question.
  asker_->Request("Scripts", "scripts");
  EXPECT_FALSE(asker_->ask.active);
  EXPECT_EQ(opened_, (std::vector<std::string>{path, path}));
}

TEST_F(ManualAskerTest, NotNowDownloadsNothing) {
  asker_->Request("The Window", "window");
  // Uses up the opening frame, and its paint places noBtn for the click that follows.
  frame({});
  frame(click(asker_->ask.noBtn.X + 1, asker_->ask.noBtn.Y + 1));
  EXPECT_FALSE(asker_->ask.active);
  EXPECT_FALSE(asker_->fetcher.Running());
  // The fetcher must drop its question as well, not just the window.
  EXPECT_FALSE(asker_->fetcher.Asking());
  EXPECT_TRUE(srv_.Requests().empty());
  EXPECT_TRUE(notices_.empty());
  // Asked again, it asks again.
  asker_->Request("The Window", "window");
  EXPECT_TRUE(asker_->ask.active);
}

}  // namespace
}  // namespace tarvo
