/*
 * Drives the screenshots window frame by frame over real files in a temporary folder, with counted
 * textures and a recording renderer in place of a GPU. The fixture's frame helper runs Update and
 * then Draw and returns the texts drawn; the tests compare these with the texture calls, the files
 * on disk and the window's public fields. Several tests rely on the listing order that the
 * fixture's names produce. Lines the window prints go to a temporary file that the fixture reads
 * back.
 */
#include "app/capture/gui/screenshots_window.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "app/capture/capture.hpp"
#include "app/capture/gif.hpp"
#include "base/temp_dir_testing.hpp"
#include "kovui/recording_renderer.hpp"

namespace tarvo {
namespace {

namespace fs = std::filesystem;

// Textures kept as numbers: what was made, rewritten, filtered and drawn.
class FakeTextures final : public shotTextures {
 public:
  // Handles count up from 1 and are not used again, so 0 keeps its meaning of no texture and a
  // stale handle cannot match a newer one.
  int make(int w, int h, std::span<const u8> rgba) override {
    ++made;
    sizes[++next] = {w, h};
    live.insert(next);
    // Starting at byte 3, each fourth value is an alpha. The flag stays false after the first one
    // that is not 255, so one check at the end covers all uploads.
    opaque = opaque && std::ranges::all_of(rgba.subspan(3), [i = 0](u8 a) mutable { return i++ % 4 != 0 || a == 255; });
    return next;
  }
  void update(int, std::span<const u8>) override { ++updates; }
  void setFilter(int tex, int f) override { filters.emplace_back(tex, f); }
  void draw(int tex, float, float, float w, float h) override { drawn.push_back({tex, w, h}); }
  void unload(int tex) override { live.erase(tex); }

  struct Drawn {
    int tex;
    float w, h;
  };
  // made counts every texture ever created, while live holds those not yet unloaded; the leak
  // checks compare live.
  int made = 0, updates = 0, next = 0;
  bool opaque = true;
  std::map<int, std::pair<int, int>> sizes;
  std::set<int> live;
  std::vector<std::pair<int, int>> filters;
  std::vector<Drawn> drawn;
};

RGBAImage picture(int w, int h, u8 shade) {
  RGBAImage p(w, h);
  for (std::size_t i = 0; i < p.pixels.size(); ++i)
    p.pixels[i] = i % 4 == 3 ? 0 : shade;  // alpha 0: shown opaque anyway
  return p;
}

std::vector<u8> png(int w, int h, u8 shade = 90) { return *shotPNG(picture(w, h, shade)); }

std::vector<u8> gif(int frames, int delay) {
  std::vector<RGBAImage> f;
  // Shades 0, 20, 40 and so on keep the frames different; a byte holds them up to i = 12, which
  // gives 240.
  for (int i = 0; i < frames; ++i) f.push_back(picture(8, 8, static_cast<u8>(20 * i)));
  return *encodeGIF(f, delay);
}

// Counts texts equal to s as a whole, so dots at the end of a shortened name are not taken for a
// waiting cell.
int count(const std::vector<std::string>& texts, std::string_view s) {
  return static_cast<int>(std::ranges::count(texts, s));
}

class ScreenshotsWindowTest : public ::testing::Test {
 protected:
  test::TempDir dir{"shots"};
  kovui::RecordingRenderer r;
  FakeTextures tex;
  kovui::Theme theme = kovui::DarkTheme();
  int W = 800, H = 600;
  std::FILE* out = std::tmpfile();

  ~ScreenshotsWindowTest() override { std::fclose(out); }

  // A screenshot name i seconds after a fixed time; larger i lists first.
  std::string name(int i, std::string_view ext) {
    // Fifty years of 365 days after the clock's epoch, so the names do not depend on when the
    // tests run.
    return screenshotName("48k", ShotTime{} + std::chrono::hours(24 * 365 * 50) + std::chrono::seconds(i), ext);
  }
  std::unique_ptr<screenshotsWindow> open() {
    auto w = newScreenshotsWindow(dir.Path(), &tex);
    w->out = out;
    return w;
  }
  // One frame: input, then drawing; gives the texts drawn.
  std::vector<std::string> frame(screenshotsWindow& w, kovui::Input in = {}) {
    // Without a step the window's clock would stand still; a test that needs exact timing passes
    // its own Dt.
    if (in.Dt == 0) in.Dt = 0.02f;
    // Input that closes the window returns 1 and fails here, so such tests call Update themselves.
    EXPECT_EQ(w.Update(r, W, H, in), 0);
    // Clears what Update may have drawn, so the texts returned are those of Draw alone.
    r.Reset();
    w.Draw(r, W, H, theme);
    return r.Texts();
  }
  kovui::Input clickOn(screenshotsWindow& w, int i, float dt) {
    // The list's rectangle comes from the layout, so at least one frame must have run before a
    // click can be aimed.
    const kovui::Rect at = w.list.ItemRect(i, w.listArea, w.lineH);
    return {.MouseX = at.X + at.W / 2, .MouseY = at.Y + at.H / 2, .LeftPressed = true, .Dt = dt};
  }
  std::string printed() {
    // Flushing and rewinding make the read start at the first line printed. At most 4096 bytes are
    // read, and the string is cut to what came.
    std::fflush(out);
    std::rewind(out);
    std::string s(4096, '\0');
    s.resize(std::fread(s.data(), 1, s.size(), out));
    return s;
  }
};

TEST_F(ScreenshotsWindowTest, ThumbnailsAreMadeTwoAFrameAndTrimmedPast48) {
  // Sixty files are more than the 48 thumbnails kept, so walking through them must trigger an
  // eviction.
  for (int i = 0; i < 60; ++i) dir.Write(name(i, "png"), png(16, 12));
  auto w = open();
  EXPECT_EQ(frame(*w)[2], "60 screenshots. Preview shows the chosen one large; a GIF plays.");
  // Two rows of three cells are on show: two made per frame, the rest wait.
  EXPECT_EQ(tex.made, 2);
  // Six cells at two a frame: four wait after the first frame, two after the second and none after
  // the third.
  EXPECT_EQ(count(frame(*w), "..."), 2);
  EXPECT_EQ(tex.made, 4);
  EXPECT_EQ(count(frame(*w), "..."), 0);
  EXPECT_EQ(tex.made, 6);
  (void)frame(*w);
  // A fourth frame finds all six in the cache and makes nothing.
  EXPECT_EQ(tex.made, 6);
  EXPECT_TRUE(tex.opaque);

  // Walking down the grid makes the cells' thumbnails; the cache never keeps
  // more than 48, and past that only this frame's stay.
  std::size_t most = 0;
  // PageDown moves six cells, which take three frames to fill, hence a key on every third frame.
  // The bound of 60 ends the loop even if no further thumbnails are made.
  for (int f = 0; f < 60 && tex.made <= 48; ++f) {
    kovui::Input in;
    if (f % 3 == 0) in.Keys = {kovui::Key::PageDown};
    (void)frame(*w, in);
    most = std::max(most, w->thumbs.size());
    // One texture for each cached thumbnail in every frame: an eviction that forgot to unload
    // would leave more alive.
    EXPECT_EQ(tex.live.size(), w->thumbs.size());
  }
  ASSERT_GT(tex.made, 48);
  EXPECT_LE(most, 48u);
  // At 48 entries nothing is dropped; two more make 50, and then only the cells drawn in that
  // frame remain, at most six.
  EXPECT_LE(w->thumbs.size(), 6u);

  // Back at the top the first cells are made again, two per frame.
  const int before = tex.made;
  // One frame can fill only two of the six visible cells, so at least four still show dots.
  EXPECT_GE(count(frame(*w, {.Keys = {kovui::Key::Home}}), "..."), 4);
  EXPECT_EQ(tex.made, before + 2);
  w->close();
  EXPECT_TRUE(tex.live.empty());
  EXPECT_TRUE(w->thumbs.empty());
}

TEST_F(ScreenshotsWindowTest, TheDetailNamesTheKindOfFile) {
  struct Case {
    std::size_t size;
    std::string sentence;
  };
  const Case cases[] = {
      {6912, "A ZX Spectrum screen file: the display memory, a bitmap and its attributes."},
      {12288,
       "A Timex screen in a plain .scr file. It does not say whether it is hi-res or hi-colour, so Preview guesses."},
  };
  for (const Case& c : cases) {
    // The sentence depends on the byte count only, so one filler byte serves for all the contents.
    const std::string path = dir.Write("a.scr", std::vector<u8>(c.size, 0x38));
    auto w = open();
    ASSERT_EQ(w->all.size(), 1u);
    const std::string before = w->detail(w->all[0]);
    EXPECT_TRUE(before.ends_with(". " + c.sentence)) << before;
    EXPECT_FALSE(before.starts_with("256x192")) << "no size before its thumbnail is made";
    (void)frame(*w);
    // The 6912 bytes show as 6 KB. For the other size the expected start is empty and matches any
    // text, so the picture size is checked for the first case only.
    EXPECT_TRUE(w->detail(w->all[0]).starts_with(c.size == 6912 ? "256x192, 6 KB, " : "")) << w->detail(w->all[0]);
    // Each case expects a single listed file, so this one has to go before the next window opens.
    fs::remove(path);
  }
  dir.Write("broken.png", std::string("not a png"));
  auto w = open();
  // Before a decoding attempt the file is described by its extension; the frame below tries it,
  // and the reason takes the sentence's place.
  EXPECT_TRUE(w->detail(w->all[0]).ends_with("A PNG picture."));
  const std::vector<std::string> texts = frame(*w);
  EXPECT_EQ(count(texts, "?"), 1);
  EXPECT_TRUE(w->detail(w->all[0]).starts_with("This file cannot be shown as a picture: ")) << w->detail(w->all[0]);
}

TEST_F(ScreenshotsWindowTest, RenamingKeepsTheFormat) {
  const std::string shot = dir.Write("shot.png", png(4, 4));
  dir.Write("other.png", png(4, 4));
  struct Case {
    std::string typed, path, why;
  };
  const Case cases[] = {
      {"shot.gif", "", "A screenshot stays .png: its format does not change with its name."},
      {"shot2", dir.Path() + "/shot2.png", ""},
      {" shot2.PNG ", dir.Path() + "/shot2.PNG", ""},
      {"other", "", "A file called other.png is there already."},
      {"   ", "", "Type a name."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(screenshotRenameTarget(shot, c.typed), std::make_pair(c.path, c.why)) << c.typed;
  // This file does not exist: the refusal is made from the names alone, and it repeats the
  // extension with the file's own capitals.
  EXPECT_EQ(screenshotRenameTarget(dir.Path() + "/x.HIRES.scr", "y.scr").second,
            "A screenshot stays .HIRES.scr: its format does not change with its name.");

  // Through the question: the refusal shows and the question stays; a good
  // name asks once more and then renames.
  auto w = open();
  w->selectPath(shot);
  ASSERT_EQ(w->act("rename"), 0);
  ASSERT_TRUE(w->ask);
  EXPECT_EQ(w->ask->text, "shot");
  w->ask->text = "shot.gif";
  // Stands for Enter in the question; the refusal must leave it open with its text editable.
  w->answer();
  ASSERT_TRUE(w->ask);
  EXPECT_EQ(w->ask->why, "A screenshot stays .png: its format does not change with its name.");
  w->ask->text = "shot2";
  (void)w->Update(r, W, H, {.Keys = {kovui::Key::Enter}});
  ASSERT_TRUE(w->ask);
  EXPECT_EQ(w->ask->kind, kAskConfirm);
  w->answer();
  EXPECT_FALSE(w->ask);
  EXPECT_TRUE(fs::exists(dir.Path() + "/shot2.png"));
  EXPECT_FALSE(fs::exists(shot));
  EXPECT_EQ(w->note, "shot.png is now called shot2.png.");
  // The selection follows the file to its new name instead of falling back to the first in the
  // list.
  EXPECT_EQ(w->selected()->Name, "shot2.png");
  EXPECT_EQ(printed(), "Screenshot renamed: " + shot + " to " + dir.Path() + "/shot2.png\n");
}

TEST_F(ScreenshotsWindowTest, DeletingNeedsDELETE) {
  // The higher number lists first, so after a is deleted the selection falls to b.
  const std::string a = dir.Write(name(2, "png"), png(4, 4));
  const std::string b = dir.Write(name(1, "png"), png(4, 4));
  auto w = open();
  w->selectPath(a);
  (void)w->act("delete");
  ASSERT_TRUE(w->ask);
  // The right word in small letters must be refused, with the file still on disk.
  w->ask->text = "delete";
  w->answer();
  EXPECT_EQ(w->ask->why, "That is not DELETE: type it in capitals, exactly.");
  EXPECT_TRUE(fs::exists(a));
  w->ask->text = "DELETE";
  w->answer();
  EXPECT_FALSE(w->ask);
  EXPECT_FALSE(fs::exists(a));
  EXPECT_EQ(w->note, fs::path(a).filename().string() + " is deleted.");
  EXPECT_EQ(w->selected()->Path, b);
  EXPECT_EQ(printed(), "Screenshot deleted: " + a + "\n");

  // Cancelling leaves the file and says so.
  (void)w->act("delete");
  (void)w->Update(r, W, H, {.Keys = {kovui::Key::Escape}});
  EXPECT_FALSE(w->ask);
  EXPECT_EQ(w->note, "Not deleted: " + fs::path(b).filename().string() + " is as it was.");
  EXPECT_TRUE(fs::exists(b));
}

TEST_F(ScreenshotsWindowTest, PageDownMovesTwoRowsOfTheView) {
  for (int i = 0; i < 20; ++i) dir.Write(name(i, "scr"), std::vector<u8>(6912));
  auto w = open();
  (void)frame(*w);
  (void)frame(*w, {.Keys = {kovui::Key::PageDown}});
  // Two rows of three columns. In the row list the same key moves two files, from 6 to 8.
  EXPECT_EQ(w->list.Selected, 6);
  (void)w->act("layout");
  EXPECT_EQ(w->list.Columns, 1);
  (void)frame(*w, {.Keys = {kovui::Key::PageDown}});
  EXPECT_EQ(w->list.Selected, 8);
  (void)frame(*w, {.Keys = {kovui::Key::End, kovui::Key::PageDown}});
  // Keys of one frame are handled in order: End goes to 19, and PageDown would reach 21 but is
  // held at the last file.
  EXPECT_EQ(w->list.Selected, 19);
  (void)frame(*w, {.Keys = {kovui::Key::Home, kovui::Key::PageUp}});
  EXPECT_EQ(w->list.Selected, 0);
}

TEST_F(ScreenshotsWindowTest, ADoubleClickOpensThePreview) {
  for (int i = 0; i < 4; ++i) dir.Write(name(i, "png"), png(8, 8));
  auto w = open();
  (void)frame(*w);
  (void)frame(*w, clickOn(*w, 1, 0.1f));
  (void)frame(*w, clickOn(*w, 2, 0.1f));
  EXPECT_FALSE(w->view) << "two items";
  (void)frame(*w, clickOn(*w, 2, 0.5f));
  // The step of 0.5 seconds is over the limit of 0.4, but this click becomes the first of a new
  // pair, so the next one 0.3 seconds later opens the preview.
  EXPECT_FALSE(w->view) << "too slow";
  (void)frame(*w, clickOn(*w, 2, 0.3f));
  ASSERT_TRUE(w->view);
  EXPECT_EQ(w->view->file.Path, w->all[2].Path);
}

TEST_F(ScreenshotsWindowTest, AnEmptyFolderSaysHowToFillIt) {
  auto w = open();
  const std::vector<std::string> texts = frame(*w);
  // The message is wrapped over several drawn texts, so they are joined with blanks before the
  // search.
  const std::string said = [&] {
    std::string s;
    for (const std::string& t : texts) s += t + " ";
    return s;
  }();
  EXPECT_NE(said.find("No screenshots in " + dir.Path() + "/ yet: View > Screenshot saves one."), std::string::npos)
      << said;
  EXPECT_NE(said.find("0 screenshots."), std::string::npos);
  EXPECT_EQ(w->Update(r, W, H, {.Keys = {kovui::Key::Enter}}), 0) << "Preview is disabled";
  EXPECT_FALSE(w->view);
  // Called directly because the frame helper expects the window to stay open.
  EXPECT_EQ(w->Update(r, W, H, {.Keys = {kovui::Key::Escape}}), 1);
}

// ---- the preview ----

TEST_F(ScreenshotsWindowTest, AGIFPlaysWithItsOwnDelays) {
  struct Case {
    int frames, delay;
    std::string tail;
    float step;      // seconds per frame of input
    int wantAfter1;  // the frame shown after one step
  };
  // GIF delays are in hundredths of a second: 10 frames of 5 last 0.5 seconds. Frames with a delay
  // of 0 add up to 0.0 seconds, yet a step of 0.01 must still move on by one.
  const Case cases[] = {
      {10, 5, ", 10 frames, 0.5 seconds", 0.05f, 1},
      {3, 0, ", 3 frames, 0.0 seconds", 0.01f, 1},
  };
  for (const Case& c : cases) {
    const std::string path = dir.Write("anim.gif", gif(c.frames, c.delay));
    auto w = open();
    w->openPreview(0);
    ASSERT_TRUE(w->view);
    EXPECT_TRUE(w->view->lines()[1].starts_with("8x8, ")) << w->view->lines()[1];
    EXPECT_TRUE(w->view->lines()[1].ends_with(c.tail)) << w->view->lines()[1];
    const int updates = tex.updates;
    std::vector<int> shown;
    // One step more than there are frames: the step at index frames - 1 completes the loop and
    // shows frame 0, and the last one starts it again.
    for (int i = 0; i < c.frames + 1; ++i) {
      (void)w->Update(r, W, H, {.Dt = c.step});
      shown.push_back(w->view->frame);
    }
    EXPECT_EQ(shown.front(), c.wantAfter1);
    EXPECT_EQ(shown[c.frames - 1], 0) << "a whole loop later it starts again";
    // Each step lands on a new frame, so each costs one upload: 11 for the ten frames.
    EXPECT_EQ(tex.updates - updates, c.frames + 1);
    (void)w->Update(r, W, H, {.Dt = 0.001f});
    EXPECT_EQ(tex.updates - updates, c.frames + 1) << "no upload while the frame stays";
    w->close();
    fs::remove(path);
  }
}

TEST_F(ScreenshotsWindowTest, APictureIsScaledWholeOrShrunkSmooth) {
  dir.Write("big.png", png(256, 192));
  struct Case {
    int w, h, filter;
    float width;
  };
  // Enlarging goes by whole factors: 1280 is 5 x 256 and 512 is 2 x 256. A width of 0 marks the
  // case where the picture must come out smaller than 256.
  const Case cases[] = {
      {1600, 1200, kFilterPoint, 1280}, {1000, 600, kFilterPoint, 512}, {200, 150, kFilterBilinear, 0}};
  for (const Case& c : cases) {
    W = c.w;
    H = c.h;
    auto w = open();
    w->openPreview(0);
    // Forgets what opening the preview recorded, so only the two frames below count.
    tex.filters.clear();
    tex.drawn.clear();
    (void)frame(*w);
    (void)frame(*w);
    const int mine = w->view->tex;
    // Thumbnails behind the preview set filters and draw as well, so other handles are removed
    // before counting.
    std::erase_if(tex.filters, [&](const auto& f) { return f.first != mine; });
    std::erase_if(tex.drawn, [&](const auto& d) { return d.tex != mine; });
    ASSERT_EQ(tex.filters.size(), 1u) << "the filter is set once";
    EXPECT_EQ(tex.filters[0].second, c.filter);
    ASSERT_FALSE(tex.drawn.empty());
    const float drawnW = tex.drawn.back().w;
    if (c.width > 0)
      EXPECT_EQ(drawnW, c.width);
    else
      EXPECT_LT(drawnW, 256);
    EXPECT_FLOAT_EQ(drawnW / tex.drawn.back().h, 256.0f / 192.0f);
    w->close();
  }
}

// The preview's texts (name, size, the reason a file cannot be shown) stand
// out from its dark fill in every theme.
TEST_F(ScreenshotsWindowTest, ThePreviewTextsAreReadableInEveryTheme) {
  dir.Write(name(2, "png"), png(16, 12));
  dir.Write(name(1, "png"), "not a picture");
  // Weighted brightness from 0 to 255; the weights add up to 1000, so white gives 255.
  const auto light = [](kovui::Colour c) { return (299 * c.R + 587 * c.G + 114 * c.B) / 1000; };
  for (std::string_view t : kovui::kThemeNames) {
    theme = kovui::LoadTheme(t);
    // The picture has the higher number and lists first, so index 0 is the picture and 1 the
    // broken file.
    for (int i : {0, 1}) {
      SCOPED_TRACE(std::string(t) + (i == 0 ? " picture" : " broken file"));
      auto w = open();
      w->openPreview(i);
      (void)frame(*w);
      (void)frame(*w);
      std::size_t fill = r.calls.size();
      // The last fill that covers the window is the preview's, since the preview is drawn after
      // the panel; the texts after it are its own.
      for (std::size_t k = 0; k < r.calls.size(); ++k)
        if (r.calls[k].op == kovui::Op::FillRect && r.calls[k].r.W == W && r.calls[k].r.H == H) fill = k;
      ASSERT_LT(fill, r.calls.size()) << "no preview fill";
      const kovui::Colour f = r.calls[fill].c;
      // The fill must be nearly opaque, or its colour would not stand for the background behind
      // the texts.
      ASSERT_GE(f.A, 200);
      int texts = 0;
      for (std::size_t k = fill + 1; k < r.calls.size(); ++k) {
        if (r.calls[k].op != kovui::Op::DrawText) continue;
        ++texts;
        EXPECT_GE(light(r.calls[k].c) - light(f), 120) << r.calls[k].text;
      }
      EXPECT_GE(texts, i == 0 ? 3 : 4);
      w->close();
    }
  }
}

TEST_F(ScreenshotsWindowTest, ThePreviewStepsAndCloses) {
  for (int i = 0; i < 3; ++i) dir.Write(name(i, "png"), png(8, 8));
  const std::string bad = dir.Write(name(1, "scr"), std::vector<u8>(100));  // between the second and third
  auto w = open();
  ASSERT_EQ(w->all.size(), 4u);
  // This file shares its second with a .png, so its place is looked up instead of assumed.
  const int badAt = static_cast<int>(std::ranges::find(w->all, bad, &screenshotFile::Path) - w->all.begin());
  w->openPreview(0);
  (void)frame(*w, {.Keys = {kovui::Key::Left}});
  ASSERT_TRUE(w->view);
  // Left on the first file stays there and does not wrap to the last.
  EXPECT_EQ(w->list.Selected, 0);
  for (int i = 1; i < 4; ++i) {
    (void)frame(*w, {.Keys = {kovui::Key::Right}});
    ASSERT_TRUE(w->view);
    EXPECT_EQ(w->list.Selected, i);
    // A file that cannot be shown is neither skipped nor closes the preview; the reason stands in
    // the picture's place.
    if (i == badAt) {
      const std::vector<std::string> texts = frame(*w);
      EXPECT_TRUE(std::ranges::any_of(
          texts, [](const std::string& t) { return t.starts_with("This file cannot be shown as a picture: "); }));
    }
  }
  (void)frame(*w, {.Keys = {kovui::Key::Right}});
  ASSERT_TRUE(w->view);
  EXPECT_EQ(w->list.Selected, 3);
  (void)frame(*w, {.MouseX = 5, .MouseY = 5, .LeftPressed = true});
  EXPECT_FALSE(w->view);
  // Closing leaves the selection on the file shown last, not on the one the preview was opened
  // with.
  EXPECT_EQ(w->list.Selected, 3);
  // Only thumbnails that got a texture are counted, because the broken file's entry has none.
  EXPECT_EQ(tex.live.size(),
            static_cast<std::size_t>(std::ranges::count_if(w->thumbs, [](const auto& t) { return t.second.made; })))
      << "the preview's texture is gone";
}

}  // namespace
}  // namespace tarvo
