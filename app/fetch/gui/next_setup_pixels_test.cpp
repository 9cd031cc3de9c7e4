// The first-start window's three pages on SDL's software renderer. With
// TARVO_SHOT_DIR set, each page is also written there as a PPM picture.
#include <cstdlib>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/fetch/gui/next_setup.hpp"
#include "gfx/window.hpp"
#include "kovui/kovuisdl/bdf_text.hpp"
#include "kovui/kovuisdl/renderer.hpp"
#include "pkg/fonts/fonts.hpp"

namespace tarvo {
namespace {

// Size of the hidden window and of each PPM picture; the page is laid out for the same width and
// height.
constexpr int kSetupPixelsW = 1024, kSetupPixelsH = 768;

// Reports 30 of 70 MiB once, so the test has a progress value to wait for, then polls every 2 ms
// until the token is cancelled and ends with the cancel error.
Result<void> waitForCancel(const fetch::CancelToken& ctx, const nextcard::Options&, const nextcard::Progress& p) {
  p(nextcard::Stage::Distribution, 30 << 20, 70 << 20);
  while (ctx.Sleep(std::chrono::milliseconds(2))) {
  }
  return Fail(fetch::Cancelled());
}

class SetupPixels : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // One window serves the whole suite. If it can't be opened, win stays null and SetUp fails the
    // test before anything uses it.
    auto w = gfx::Window::Open(
        {.width = kSetupPixelsW, .height = kSetupPixelsH, .title = "test", .hidden = true, .software = true});
    if (w) win = std::move(*w);
  }
  static void TearDownTestSuite() { win.reset(); }
  void SetUp() override { ASSERT_NE(win, nullptr) << "no window on this video driver"; }

  static u32 rgb(int x, int y) {
    auto p = win->ReadPixels(x, y, 1, 1);
    // Packs one pixel as 0xRRGGBB. The fallback has bits set above the low 24, so it can't equal a
    // packed colour.
    return p.size() == 4 ? u32(p[0]) << 16 | u32(p[1]) << 8 | p[2] : 0xDEADBEEF;
  }
  void draw(nextSetup& w, kovuisdl::Renderer& r, const std::string& name) {
    win->BeginFrame();
    win->Clear({0, 0, 0, 255});
    w.draw(r, kSetupPixelsW, kSetupPixelsH, kovui::DefaultTheme());
    if (const char* dir = std::getenv("TARVO_SHOT_DIR")) {
      const auto px = win->ReadPixels(0, 0, kSetupPixelsW, kSetupPixelsH);
      std::ofstream f(std::string(dir) + "/" + name + ".ppm", std::ios::binary);
      f << "P6\n" << kSetupPixelsW << " " << kSetupPixelsH << "\n255\n";
      // Each pixel is read as four bytes, but a P6 picture holds three, so the fourth is skipped.
      for (size_t i = 0; i + 3 < px.size(); i += 4) f.write(reinterpret_cast<const char*>(&px[i]), 3);
    }
  }
  static inline std::unique_ptr<gfx::Window> win;
};

TEST_F(SetupPixels, EachPageDrawsItsPanelAndTheFocusedField) {
  auto face = fonts::Sinclair();
  ASSERT_TRUE(face);
  kovuisdl::BDFText text(*face);
  kovuisdl::Renderer r(&text);
  // Picks the run's behaviour: the first waits for a cancel, later ones fail at once. Declared
  // before w, so it outlives the job that holds a reference to it.
  int runs = 0;
  nextSetup w(
      "/home/someone/.config/tarvo/next", "",
      [&](const fetch::CancelToken& ctx, const nextcard::Options& o, const nextcard::Progress& p) -> Result<void> {
        if (++runs == 1) return waitForCancel(ctx, o, p);
        return Failf(
            "the distribution: could not get http://example.invalid/dist.zip: no answer in time. Is the "
            "computer connected to the internet?");
      },
      nullptr, "http://example.invalid/dist.zip", "");
  (void)w.update({});
  draw(w, r, "asking");
  const kovui::Theme th = kovui::DefaultTheme();
  const auto packed = [](kovui::Colour c) { return u32(c.R) << 16 | u32(c.G) << 8 | c.B; };
  // The focused field has its two-pixel outline in the selection colour.
  EXPECT_EQ(rgb(w.fields[0].X + 1, w.fields[0].Y + w.fields[0].H / 2), packed(th.SelFill));
  EXPECT_NE(rgb(w.panel.X + 2, w.panel.Y + w.panel.H / 2), 0u);

  // With this field empty, Enter would be refused and the phase would stay 0.
  w.bootURL = "http://example.invalid/nextboot.rom";
  kovui::Input enter;
  enter.Keys = {kovui::Key::Enter};
  (void)w.update(enter);
  ASSERT_EQ(w.phase, 1);
  // Waits for the job's first report, up to 5000 sleeps of 1 ms, so that the next update has the
  // distribution step and a part-filled bar to show.
  for (int i = 0; i < 5000 && w.job->State().Done == 0; i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  (void)w.update({});
  draw(w, r, "running");
  EXPECT_EQ(w.lines[0], "## Step 2 of 5: Downloading the distribution");
  EXPECT_GT(w.bar.W, 0);

  w.cancelled = false;
  // Cancels the job directly, not through the window's button, so cancelled stays false and the
  // window treats the end as an error.
  w.job->Cancel();
  for (int i = 0; i < 5000 && !w.job->State().Finished; i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // A cancel the user did not ask for shows as a failure; Try again fails at once.
  (void)w.update({});
  ASSERT_EQ(w.phase, 2);
  (void)w.update(enter);
  for (int i = 0; i < 5000 && !w.job->State().Finished; i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  (void)w.update({});
  ASSERT_EQ(w.phase, 2);
  draw(w, r, "failed");
  EXPECT_EQ(w.buttons, (std::vector<std::string>{"Close", "Try again"}));
}

}  // namespace
}  // namespace tarvo
