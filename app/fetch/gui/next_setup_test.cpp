/*
 * Drives the first-start window frame by frame with made-up input and checks its public state, its
 * page text and the calls a recording renderer collects. The fixture's open builds a window on a
 * temporary folder, frame runs update and then draw, and until repeats frames while a job works on
 * its own thread. A click is aimed at rectangles from an earlier draw, so a test draws once before
 * it clicks. Tests pass either a small stand-alone job function or none, which runs the real setup
 * against local servers.
 */
#include "app/fetch/gui/next_setup.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <tuple>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/temp_dir_testing.hpp"
#include "kovui/recording_renderer.hpp"
#include "pkg/fetch/fetch_testing.hpp"

namespace tarvo {
namespace {

using kovui::Key;
using namespace std::chrono_literals;

// Large enough for the asking page to fit without a scroll bar; tests that need scrolling draw at
// a height of 200 instead.
constexpr int kSetupW = 1024, kSetupH = 768;

// A setup that waits until it is cancelled.
Result<void> cancelWhenAsked(const fetch::CancelToken& ctx, const nextcard::Options&, const nextcard::Progress& p) {
  // One report puts the page on the boot ROM step; after it the job changes nothing until its
  // token is cancelled.
  p(nextcard::Stage::BootROM, 10, 100);
  while (ctx.Sleep(2ms)) {
  }
  return Fail(fetch::Cancelled());
}

class SetupWindow : public ::testing::Test {
 protected:
  std::unique_ptr<nextSetup> open(firmwareRunFunc run, std::string boot = "http://b/nextboot.rom",
                                  std::string folder = "") {
    // An empty folder means the fixture's temporary one. The paste function reads pasted_ on each
    // call, so a test changes the clipboard by setting that member between frames.
    return std::make_unique<nextSetup>(
        folder.empty() ? dir_.Path() : folder, "", std::move(run), [this](const kovui::Input&) { return pasted_; },
        "http://d/dist.zip", std::move(boot));
  }
  // One frame: update, then draw.
  int frame(nextSetup& w, const kovui::Input& in = {}) {
    const int st = w.update(in);
    // Cleared between update and draw, so rec_ holds the calls of the latest frame only.
    rec_.calls.clear();
    w.draw(rec_, kSetupW, kSetupH, theme_);
    return st;
  }
  static kovui::Input keys(std::vector<Key> k) {
    kovui::Input in;
    in.Keys = std::move(k);
    return in;
  }
  static kovui::Input click(const kovui::Rect& r) {
    kovui::Input in;
    in.MouseX = r.X + r.W / 2;
    in.MouseY = r.Y + r.H / 2;
    // The first frame of a press: the button went down now and is held. An Input without LeftDown
    // in a later frame is the release.
    in.LeftPressed = in.LeftDown = true;
    return in;
  }
  // Frames until the status is not 0 or the phase is want; gives the status.
  int until(nextSetup& w, int phase) {
    // Gives up with -1 after 5000 frames, each followed by a sleep of at least 1 ms. Phases run
    // from 0 to 2, so a wanted phase of -1 never matches and only a closing status (1 or 2) ends
    // the loop early.
    for (int i = 0; i < 5000; i++) {
      const int st = frame(w);
      if (st != 0 || w.phase == phase) return st;
      std::this_thread::sleep_for(1ms);
    }
    return -1;
  }

  tarvo::test::TempDir dir_{"first-start"};
  kovui::RecordingRenderer rec_;
  kovui::Theme theme_ = kovui::DefaultTheme();
  // The second value says whether the paste chord was pressed; while it is false, frames paste
  // nothing.
  std::pair<std::string, bool> pasted_{"", false};
};

TEST_F(SetupWindow, TheAskingPageWrapsALongFolder) {
  const std::string folder = "/home/someone/a-rather-long-folder-name/that/goes/on/and/on/for/quite/a-while/tarvo/next";
  auto w = open(nullptr, "http://b/nextboot.rom", folder);
  frame(*w);
  EXPECT_EQ(w->title, "ZX SPECTRUM NEXT: FIRST START");
  EXPECT_EQ(w->buttons, (std::vector<std::string>{"Not now", "Download"}));
  // The folder is broken after a slash and its second row keeps the two-space indent. The first
  // row is 66 characters long, and "quite/" would have made it 72.
  const std::vector<std::string> want = {
      "## Why this is needed",
      "The ZX Spectrum Next starts from an SD card that holds its firmware",
      "and NextZXOS, and from two small ROMs. Tarvo does not include them.",
      "",
      "## What happens",
      "They are downloaded now, once. They are kept in this folder, and",
      "every later start of the Next finds them there:",
      "  /home/someone/a-rather-long-folder-name/that/goes/on/and/on/for/",
      "  quite/a-while/tarvo/next",
      "",
      "The download is about 70 MB. The card in it is then built again as",
      "one the Next's firmware accepts (1 GB; about 2.2 GB of disk is used",
      "while that runs), and the result is verified before the Next starts.",
      "",
      "Nothing is downloaded until you choose Download. Without the files",
      "the Next runs with the +3's ROMs. The two addresses can be changed.",
  };
  EXPECT_EQ(w->lines, want);
}

TEST_F(SetupWindow, AddressEditingByTabPasteTypingAndBackspace) {
  auto w = open(nullptr);
  frame(*w);
  EXPECT_EQ(w->focus, 0);
  frame(*w, keys({Key::Tab}));
  EXPECT_EQ(w->focus, 1);
  frame(*w, keys({Key::Tab, Key::Tab}));  // once per frame
  EXPECT_EQ(w->focus, 0);
  w->distURL.clear();
  // The spaces around the address and the newline after it must be trimmed, while the two-byte é
  // inside is kept.
  pasted_ = {"  http://x/é.zip \n", true};
  frame(*w);
  // Without this reset each later frame would paste the address again.
  pasted_ = {"", false};
  EXPECT_EQ(w->distURL, "http://x/é.zip");
  kovui::Input typed;
  // The exclamation mark and é are taken; the control characters 0x7F and 0x1B are dropped. U+00E9
  // is stored as two bytes of UTF-8.
  typed.Chars = {U'!', U'\x7f', U'\x1b', U'\u00e9'};
  frame(*w, typed);
  EXPECT_EQ(w->distURL, "http://x/é.zip!é");
  // Two Backspaces in one frame erase one character, as with Tab. That character is the é, so both
  // of its bytes must go together.
  frame(*w, keys({Key::Backspace, Key::Backspace}));
  EXPECT_EQ(w->distURL, "http://x/é.zip!");
  // Five frames erase "!", "p", "i", "z" and ".", one each.
  for (int i = 0; i < 5; i++) frame(*w, keys({Key::Backspace}));
  EXPECT_EQ(w->distURL, "http://x/é");
  frame(*w, keys({Key::Backspace}));
  EXPECT_EQ(w->distURL, "http://x/");
  frame(*w, click(w->fields[1]));
  EXPECT_EQ(w->focus, 1);
  // A frame's keys came before its text: the text goes where Tab moved the
  // focus, and Backspace erases what was there before it.
  w->bootURL.clear();
  kovui::Input tabThenText = keys({Key::Tab});
  tabThenText.Chars = {U'z'};
  frame(*w, tabThenText);
  EXPECT_EQ(w->focus, 0);
  EXPECT_EQ(w->distURL, "http://x/z");
  EXPECT_EQ(w->bootURL, "");
  kovui::Input eraseThenText = keys({Key::Backspace});
  eraseThenText.Chars = {U'y'};
  frame(*w, eraseThenText);
  EXPECT_EQ(w->distURL, "http://x/y");
}

TEST_F(SetupWindow, WithNoBootROMAndNoAddressNothingStartsAndThePageAsks) {
  auto w = open(cancelWhenAsked, "");
  // Enter and a click on Download are both refused. The run function given here would wait for a
  // cancel, so a job started by mistake would show as phase 1.
  EXPECT_EQ(frame(*w, keys({Key::Enter})), 0);
  EXPECT_EQ(frame(*w, click(w->btnRects[1])), 0);
  EXPECT_EQ(w->phase, 0);
  EXPECT_FALSE(w->job);
  ASSERT_GE(w->lines.size(), 3u);
  const std::vector<std::string> tail(w->lines.end() - 3, w->lines.end());
  EXPECT_EQ(tail, (std::vector<std::string>{
                      "",
                      "Type or paste the address of a copy of nextboot.rom, the Next's",
                      "boot ROM, in the Boot ROM field.",
                  }));
}

// Download with an address missing starts nothing: the page names what is
// missing and asks for it, in view at the end of a body that does not fit.
TEST_F(SetupWindow, DownloadWithAnAddressMissingSaysWhichOne) {
  struct Case {
    std::string dist, boot;
    std::vector<std::string> said;  // the page's last lines
  };
  // Dist and boot are the two fields' contents. The last case holds a single space, which must
  // count as missing just like an empty field.
  const Case cases[] = {
      {"",
       "",
       {"## Both addresses are missing", "", "Type or paste the address of the distribution, which holds the",
        "card and the DivMMC ROM, in the Distribution field, and the",
        "address of a copy of nextboot.rom, the Next's boot ROM, in the", "Boot ROM field."}},
      {"",
       "http://b/nextboot.rom",
       {"## The distribution's address is missing", "",
        "Type or paste the address of the distribution, which holds the",
        "card and the DivMMC ROM, in the Distribution field."}},
      {"http://d/dist.zip",
       " ",
       {"## The boot ROM's address is missing", "", "Type or paste the address of a copy of nextboot.rom, the Next's",
        "boot ROM, in the Boot ROM field."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said.front());
    auto w = open(cancelWhenAsked, c.boot);
    w->distURL = c.dist;
    const auto step = [&](const kovui::Input& in) {
      const int st = w->update(in);
      rec_.calls.clear();
      // A height of 200 leaves too little room for the lines, so the request at the end is visible
      // only if the refusal scrolls down to it.
      w->draw(rec_, kSetupW, 200, theme_);
      return st;
    };
    // The first draw places the buttons; the click below needs their rectangles.
    step({});
    ASSERT_LT(w->visible, static_cast<int>(w->lines.size())) << "the body is to scroll";
    EXPECT_EQ(step(click(w->btnRects[1])), 0);
    EXPECT_EQ(w->phase, 0);
    EXPECT_FALSE(w->job);
    ASSERT_GE(w->lines.size(), c.said.size());
    // Compares only as many lines as the case lists, counted back from the end of the page.
    EXPECT_EQ(std::vector<std::string>(w->lines.end() - static_cast<std::ptrdiff_t>(c.said.size()), w->lines.end()),
              c.said);
    // Drawn: the heading and the request below it are in view.
    const auto texts = rec_.Texts();
    // The heading is drawn without its "## " mark, so the three characters are cut before the
    // search.
    for (const std::string& line : {c.said.front().substr(3), c.said.back()})
      EXPECT_NE(std::ranges::find(texts, line), texts.end()) << line;
  }
}

// The asking page keeps its place and size, and the Download button stays
// under the pointer, while the addresses are typed and a refused Download
// names what is missing.
TEST_F(SetupWindow, TheAskingPageStaysPutAsTheAddressesAreFilled) {
  auto w = open(nullptr, "");
  w->distURL.clear();
  frame(*w);
  // Copies from the first frame, since each later draw may set these rectangles anew.
  const kovui::Rect panel = w->panel, download = w->btnRects[1];
  const auto same = [&](std::string_view when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(std::tuple(w->panel.X, w->panel.Y, w->panel.W, w->panel.H),
              std::tuple(panel.X, panel.Y, panel.W, panel.H));
    EXPECT_EQ(std::tuple(w->btnRects[1].X, w->btnRects[1].Y), std::tuple(download.X, download.Y));
  };
  kovui::Input typed;
  typed.Chars = {U'h'};
  // Refused, as both fields are empty: the page gains its request here, and the panel must not
  // grow or move for it.
  frame(*w, click(download));
  same("Download refused");
  frame(*w, typed);
  same("the distribution's address begun");
  frame(*w, keys({Key::Tab}));
  frame(*w, typed);
  same("both addresses begun");
  // A default value means nothing is missing; one typed letter in a field is enough for that, as
  // the address itself is not checked here.
  EXPECT_EQ(w->missing(), nextcard::MissingAddresses{});
}

TEST_F(SetupWindow, WithTheBootROMThereTheJobStartsAndDownloadsNothingForIt) {
  // With the boot ROM already in the folder, its empty address doesn't stop the start.
  std::ofstream(dir_.Path() + "/nextboot.rom", std::ios::binary) << std::string(8192, 'b');
  fetch::test::Server srv;
  auto w = open(nullptr, "");
  // The server has no page at this path, so the real setup gets a 404 and the window must reach
  // the failed page.
  w->distURL = srv.URL("/dist.zip");
  frame(*w);
  frame(*w, click(w->btnRects[1]));
  ASSERT_EQ(w->phase, 1);
  EXPECT_EQ(until(*w, 2), 0);
  ASSERT_EQ(w->phase, 2);
  // Exactly one request: nothing was asked for the boot ROM, and the 404 was not tried again.
  ASSERT_EQ(srv.Requests().size(), 1u);
  EXPECT_EQ(srv.Requests()[0].path, "/dist.zip");
  EXPECT_EQ(w->lines[0], "## The files could not be made ready");
  ASSERT_TRUE(w->failure);
  EXPECT_EQ(w->failure->Message(), "the distribution: 127.0.0.1:" + std::to_string(srv.Port()) +
                                       " answered 404 Not Found for " + srv.URL("/dist.zip"));
  EXPECT_TRUE(w->lines[2].starts_with("  the distribution: 127.0.0.1:")) << w->lines[2];
}

TEST_F(SetupWindow, AnEmptiedDistributionFieldMeansTheBuiltInAddress) {
  // The card and the DivMMC ROM are there, so the built-in address, empty
  // for now, does not stop the setup.
  const nextcard::Files there = nextcard::In(dir_.Path());
  std::ofstream(there.Card, std::ios::binary) << std::string(512, 'c');
  std::ofstream(there.DivMMCROM, std::ios::binary) << std::string(8192, 'd');
  // A starting value that differs from any address, so the check below shows that the run received
  // its options.
  std::string seen = "unset";
  auto w = open([&](const fetch::CancelToken&, const nextcard::Options& o, const nextcard::Progress&) -> Result<void> {
    seen = o.DistributionURL;
    return {};
  });
  w->distURL = "  ";
  frame(*w, keys({Key::Enter}));
  // Status 2 comes only after the job has ended, so seen can be read here without a lock.
  EXPECT_EQ(until(*w, -1), 2);
  EXPECT_EQ(seen, nextcard::kDistributionURL);
}

TEST_F(SetupWindow, CancelKeepsTheRunningPageUntilTheJobHasStopped) {
  auto w = open(cancelWhenAsked);
  frame(*w, keys({Key::Enter}));
  ASSERT_EQ(w->phase, 1);
  EXPECT_EQ(w->title, "ZX SPECTRUM NEXT: GETTING THE FILES");
  EXPECT_EQ(w->lines[0], "## Step 1 of 5: Downloading the boot ROM");
  EXPECT_EQ(w->buttons, (std::vector<std::string>{"Cancel"}));
  // The click only asks the job to stop. The window stays open with status 0, and until then gives
  // 1 once the job has ended.
  EXPECT_EQ(frame(*w, click(w->btnRects[0])), 0);
  EXPECT_TRUE(w->cancelled);
  EXPECT_EQ(w->phase, 1);
  EXPECT_EQ(until(*w, -1), 1);
}

// The boot ROM downloaded, the distribution's server takes the connection
// and does not answer yet: the page names the step it waits on, and its bar
// shows nothing of the download before.
TEST_F(SetupWindow, WhileTheNextDownloadWaitsThePageNamesItsStep) {
  fetch::test::Server srv;
  srv.Serve("/nextboot.rom", std::string(8192, 'b'));
  const int quiet = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  // The port stays 0, so the system picks a free one and getsockname reads it back for the
  // address.
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(quiet, reinterpret_cast<sockaddr*>(&a), len), 0);
  ASSERT_EQ(::getsockname(quiet, reinterpret_cast<sockaddr*>(&a), &len), 0);
  // The system completes the connection from the listen queue by itself, so the client connects
  // and sends its request but gets no answer.
  ASSERT_EQ(::listen(quiet, 4), 0);  // never accepted: the request waits
  auto w = open(nullptr, srv.URL("/nextboot.rom"));
  w->distURL = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/dist.zip";
  frame(*w, keys({Key::Enter}));
  ASSERT_EQ(w->phase, 1);
  const std::string waiting = "## Step 2 of 5: Downloading the distribution";
  // The boot ROM has to arrive first, so frames run until the heading changes to the second step.
  for (int i = 0; i < 5000 && w->lines[0] != waiting; i++) {
    frame(*w);
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(w->lines[0], waiting);
  EXPECT_TRUE(std::filesystem::exists(dir_.Path() + "/nextboot.rom"));
  EXPECT_FALSE(w->job->State().Finished);
  // The boot ROM's download ended at its full size; that 100% must not be left on the bar of the
  // step now waiting.
  for (const std::string& t : rec_.Texts()) EXPECT_FALSE(t.starts_with("100%")) << t;
  // The cancel must also end a request that is still waiting for its answer, or until would give
  // -1.
  EXPECT_EQ(frame(*w, click(w->btnRects[0])), 0);
  EXPECT_EQ(until(*w, -1), 1);
  ::close(quiet);
}

TEST_F(SetupWindow, AFailureOffersTryAgainWithAFreshJob) {
  int runs = 0;
  auto w =
      open([&](const fetch::CancelToken& ctx, const nextcard::Options& o, const nextcard::Progress& p) -> Result<void> {
        if (++runs == 1) {
          // Gets as far as the second step before failing, so leftover state would be seen in the
          // next run.
          p(nextcard::Stage::Distribution, 1, 2);
          return Failf("the distribution: it went wrong");
        }
        return cancelWhenAsked(ctx, o, p);
      });
  frame(*w, keys({Key::Enter}));
  EXPECT_EQ(until(*w, 2), 0);
  ASSERT_EQ(w->phase, 2);
  EXPECT_EQ(w->buttons, (std::vector<std::string>{"Close", "Try again"}));
  EXPECT_EQ(w->lines,
            (std::vector<std::string>{"## The files could not be made ready", "", "  the distribution: it went wrong",
                                      "", "Nothing that was already there was changed. The Next runs with the",
                                      "+3's ROMs until this succeeds."}));
  const firmwareJob* first = w->job.get();
  frame(*w, click(w->btnRects[1]));
  ASSERT_EQ(w->phase, 1);
  EXPECT_NE(w->job.get(), first);
  // Back at the first step, although the failed run had reached the second: the new job starts
  // with its own state.
  EXPECT_EQ(w->lines[0], "## Step 1 of 5: Downloading the boot ROM");
  // Escape acts as Cancel on the running page, so the status stays 0 until the job has stopped.
  EXPECT_EQ(frame(*w, keys({Key::Escape})), 0);
  EXPECT_EQ(until(*w, -1), 1);
  EXPECT_EQ(runs, 2);
}

TEST_F(SetupWindow, TheBodyScrollsByKeysWheelAndThumbWhenItDoesNotFit) {
  auto w = open(nullptr);
  (void)w->update({});
  w->draw(rec_, kSetupW, 200, theme_);
  const int n = static_cast<int>(w->lines.size());
  ASSERT_LT(w->visible, n);
  ASSERT_GT(w->track.W, 0);
  const auto step = [&](const kovui::Input& in) {
    (void)w->update(in);
    w->draw(rec_, kSetupW, 200, theme_);
  };
  step(keys({Key::Down}));
  EXPECT_EQ(w->scroll, 1);
  kovui::Input wheel;
  // One wheel notch down moves three lines, from 1 to 4.
  wheel.Wheel = -1;
  step(wheel);
  EXPECT_EQ(w->scroll, 4);
  // PageUp stops at the first line and doesn't go below 0.
  step(keys({Key::PageUp}));
  EXPECT_EQ(w->scroll, 0);
  // Dragging the thumb to the bottom of the track shows the last lines.
  kovui::Input press = click(w->thumb);
  // Takes the thumb by its top edge, so the drag below aims that edge at the very end of the
  // track.
  press.MouseY = w->thumb.Y;
  step(press);
  EXPECT_TRUE(w->dragging);
  kovui::Input drag;
  drag.LeftDown = true;
  drag.MouseX = press.MouseX;
  // Further than the thumb can go, as its top would be at the track's end; the scroll must stop at
  // the last full view, n less the visible lines.
  drag.MouseY = w->track.Y + w->track.H;
  step(drag);
  EXPECT_EQ(w->scroll, n - w->visible);
  // An input with the button up ends the drag.
  step({});
  EXPECT_FALSE(w->dragging);
}

TEST_F(SetupWindow, DrawingShowsTheTitleFieldsAndButtons) {
  auto w = open(nullptr);
  frame(*w);
  const auto texts = rec_.Texts();
  const auto has = [&](const std::string& t) { return std::ranges::find(texts, t) != texts.end(); };
  EXPECT_TRUE(has("ZX SPECTRUM NEXT: FIRST START"));
  EXPECT_TRUE(has("Distribution (the card and the DivMMC ROM):"));
  EXPECT_TRUE(has("Boot ROM:"));
  // The underscore is the cursor of the focused field; the boot ROM field below has none.
  EXPECT_TRUE(has("http://d/dist.zip_"));
  EXPECT_TRUE(has("http://b/nextboot.rom"));
  EXPECT_TRUE(has("Not now"));
  EXPECT_TRUE(has("Download"));
  EXPECT_EQ(w->track.W, 0);
}

}  // namespace
}  // namespace tarvo
