// The demonstration overlay: its elements open, run and close, and the
// backdrop is drawn only while one is open.
#include "app/bar/demo_overlay.hpp"

#include <gtest/gtest.h>

#include "canvas/device.hpp"
#include "kovui/recording_renderer.hpp"

namespace tarvo {
namespace {

struct DemoOverlayTest : ::testing::Test {
  canvas::RecordingDevice device;
  std::unique_ptr<demoOverlay> demo;
  kovui::RecordingRenderer* rec = nullptr;
  int W = 640, H = 480;

  void SetUp() override {
    auto made = newDemoOverlay(device);
    ASSERT_TRUE(made) << made.error().Message();
    demo = std::move(*made);
    // Swaps the real renderer for a recording one. The overlay owns it and rec is a borrowed
    // pointer, valid as long as demo keeps this renderer.
    auto r = std::make_unique<kovui::RecordingRenderer>(8, 8);
    rec = r.get();
    demo->renderer = std::move(r);
  }
  kovui::Input keys(std::vector<kovui::Key> k) {
    kovui::Input in;
    in.Keys = std::move(k);
    return in;
  }
  // Draws one frame and checks that its first call is the full-window fill in the dimmed backdrop
  // colour; being first matters, since the element must lie on top. The recording is cleared
  // before the draw but not after it, so a test can read the texts of that same frame from rec
  // afterwards.
  bool backdropDrawn() {
    rec->Reset();
    demo->Draw(W, H);
    kovui::Colour back = kovui::DefaultTheme().Backdrop;
    back.A = u8(float(back.A) * 0.8f);
    const auto d = rec->Draws();
    return !d.empty() && d[0] == kovui::Call::FillRect({0, 0, W, H}, back);
  }
};

TEST_F(DemoOverlayTest, MenuHasItsFourPlaceholdersAndEscapeClosesIt) {
  EXPECT_EQ(demo->theme, kovui::DefaultTheme());
  EXPECT_FALSE(backdropDrawn());
  demo->TriggerMenu();
  ASSERT_EQ(demo->kind, kDemoMenu);
  const auto& items = demo->menu->cfg.Items;
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].Label, "Bogus Item One");
  EXPECT_EQ(items[1].Label, "Bogus Item Two");
  EXPECT_EQ(items[2].Label, "Disabled Item");
  EXPECT_TRUE(items[2].Disabled);
  EXPECT_EQ(items[3].Label, "Close Menu");
  EXPECT_EQ(demo->menu->cfg.Anchor, (kovui::Rect{40, 40, 120, 20}));
  EXPECT_TRUE(backdropDrawn());
  // These are the texts of the frame that backdropDrawn has just drawn, so the call above must
  // come first.
  const auto texts = rec->Texts();
  EXPECT_NE(std::ranges::find(texts, "Bogus Item One"), texts.end());
  demo->Update(W, H, keys({kovui::Key::Escape}), 0.02f);
  EXPECT_EQ(demo->kind, kDemoNothing);
  EXPECT_FALSE(backdropDrawn());
}

TEST_F(DemoOverlayTest, FileChooserClosesOnEscapeAndTheBackdropGoes) {
  demo->TriggerDialog();
  ASSERT_EQ(demo->kind, kDemoDialog);
  EXPECT_TRUE(backdropDrawn());
  const auto texts = rec->Texts();
  EXPECT_NE(std::ranges::find(texts, "BOGUS FILE DIALOG"), texts.end());  // the title, as the chooser writes it
  // A frame without keys must leave the chooser open; this shows that the Escape below is what
  // closes it.
  demo->Update(W, H, {}, 0.02f);
  EXPECT_EQ(demo->kind, kDemoDialog);
  demo->Update(W, H, keys({kovui::Key::Escape}), 0.02f);
  EXPECT_EQ(demo->kind, kDemoNothing);
  EXPECT_FALSE(backdropDrawn());
}

TEST_F(DemoOverlayTest, NotificationRisesThenCloses) {
  demo->TriggerNotification();
  ASSERT_EQ(demo->kind, kDemoNotification);
  EXPECT_EQ(demo->note->text, kDemoNote);
  EXPECT_TRUE(demo->note->active);
  int frames = 0;
  // The frame limit keeps the loop finite if the toast never ends. More than 100 frames of 0.02
  // must pass, so the notification has to stay up for a summed frame time above 2.
  while (demo->kind == kDemoNotification && frames < 1000) {
    demo->Update(W, H, {}, 0.02f);
    ++frames;
    if (frames == 10) {
      EXPECT_TRUE(backdropDrawn()) << "the backdrop lies under the notification too";
    }
  }
  EXPECT_GT(frames, 100);
  EXPECT_EQ(demo->kind, kDemoNothing);
  EXPECT_FALSE(backdropDrawn());
}

}  // namespace
}  // namespace tarvo
