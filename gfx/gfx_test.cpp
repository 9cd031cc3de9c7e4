// Drawing tests on SDL's software renderer (SDL_VIDEODRIVER=offscreen or dummy).
#include "gfx/gfx.hpp"

#include <cstdlib>
#include <string>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

namespace {

using gfx::Color;

class Gfx : public ::testing::Test {
 protected:
  // One window for the suite: opening one costs most of a second.
  static void SetUpTestSuite() {
    auto w = gfx::Window::Open({.width = 64, .height = 48, .title = "test", .hidden = true, .software = true});
    if (w) win = std::move(*w);
  }
  static void TearDownTestSuite() { win.reset(); }
  void SetUp() override {
    ASSERT_NE(win, nullptr) << "no window on this video driver";
    win->BeginFrame();
    win->Clear({0, 0, 0, 255});
  }
  Color at(int x, int y) {
    auto p = win->ReadPixels(x, y, 1, 1);
    EXPECT_EQ(p.size(), 4u);
    return p.size() == 4 ? Color{p[0], p[1], p[2], p[3]} : Color{};
  }
  static inline std::unique_ptr<gfx::Window> win;
};

// Channels within tol of each other (gradients and blending round).
void near(Color got, Color want, int tol) {
  EXPECT_NEAR(got.r, want.r, tol);
  EXPECT_NEAR(got.g, want.g, tol);
  EXPECT_NEAR(got.b, want.b, tol);
}

TEST_F(Gfx, OneWindowAtATime) {
  EXPECT_EQ(gfx::Current(), win.get());
  auto second = gfx::Window::Open({.hidden = true, .software = true});
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().Message(), "gfx: a window is already open");
  EXPECT_EQ(win->Width(), 64);
  EXPECT_EQ(win->Height(), 48);
}

TEST_F(Gfx, RectanglesAndOutline) {
  gfx::DrawRectangle(2, 3, 4, 5, {255, 0, 0, 255});
  gfx::DrawRectangleLinesEx({20, 20, 10, 10}, 2, {0, 255, 0, 255});
  const struct {
    int x, y;
    Color want;
  } cases[] = {
      {2, 3, {255, 0, 0, 255}}, {5, 7, {255, 0, 0, 255}},   {6, 7, {0, 0, 0, 255}},
      {5, 8, {0, 0, 0, 255}},   {20, 20, {0, 255, 0, 255}}, {21, 25, {0, 255, 0, 255}},
      {22, 25, {0, 0, 0, 255}}, {29, 29, {0, 255, 0, 255}}, {30, 29, {0, 0, 0, 255}},
  };
  for (const auto& c : cases) EXPECT_EQ(at(c.x, c.y), c.want) << c.x << "," << c.y;
}

TEST_F(Gfx, GradientsAndMultiply) {
  gfx::DrawRectangleGradientV(0, 0, 8, 40, {0, 0, 0, 255}, {0, 0, 255, 255});
  near(at(4, 0), {0, 0, 0, 255}, 8);
  near(at(4, 39), {0, 0, 255, 255}, 8);
  near(at(4, 20), {0, 0, 128, 255}, 10);

  gfx::DrawRectangle(20, 0, 40, 10, {200, 100, 50, 255});
  gfx::BeginBlendMode(gfx::BlendMode::Multiplied);
  gfx::DrawRectangleGradientH(20, 0, 40, 10, {255, 255, 255, 255}, {0, 0, 0, 255});
  gfx::EndBlendMode();
  near(at(20, 5), {200, 100, 50, 255}, 8);  // white leaves it
  near(at(59, 5), {0, 0, 0, 255}, 8);       // black darkens it fully
  near(at(40, 5), {100, 50, 25, 255}, 10);  // half way
}

TEST_F(Gfx, TexturesScaleAndTargetsStayUpright) {
  // A 2 x 2 picture: red, green / blue, white.
  const std::vector<u8> pix = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  auto tex = gfx::Texture::FromRGBA(2, 2, pix);
  ASSERT_TRUE(tex.has_value()) << tex.error().Message();
  gfx::DrawTexturePro(*tex, {0, 0, 2, 2}, {10, 10, 8, 8}, gfx::kWhite);
  EXPECT_EQ(at(10, 10), (Color{255, 0, 0, 255}));
  EXPECT_EQ(at(17, 10), (Color{0, 255, 0, 255}));
  EXPECT_EQ(at(10, 17), (Color{0, 0, 255, 255}));
  EXPECT_EQ(at(17, 17), (Color{255, 255, 255, 255}));

  auto target = gfx::Texture::Target(4, 4);
  ASSERT_TRUE(target.has_value());
  gfx::BeginTextureMode(*target);
  gfx::DrawRectangle(0, 0, 4, 1, {255, 255, 0, 255});  // top row only
  gfx::EndTextureMode();
  // Drawn with the negative source height of a flipped target: still upright.
  gfx::DrawTexturePro(*target, {0, 0, 4, -4}, {40, 0, 4, 4}, gfx::kWhite);
  EXPECT_EQ(at(40, 0), (Color{255, 255, 0, 255}));
  EXPECT_EQ(at(40, 3), (Color{0, 0, 0, 255}));

  // Streaming updates replace the picture.
  auto stream = gfx::Texture::FromRGBA(1, 1, std::vector<u8>{0, 0, 0, 255}, true);
  ASSERT_TRUE(stream.has_value());
  EXPECT_TRUE(stream->Update(std::vector<u8>{9, 99, 199, 255}));
  gfx::DrawTexture(*stream, 30, 30, gfx::kWhite);
  EXPECT_EQ(at(30, 30), (Color{9, 99, 199, 255}));
  EXPECT_FALSE(stream->Update(std::vector<u8>{1, 2}));
}

TEST_F(Gfx, PointAndBilinearFilters) {
  const std::vector<u8> pix = {0, 0, 0, 255, 255, 255, 255, 255};  // black, white
  auto tex = gfx::Texture::FromRGBA(2, 1, pix);
  ASSERT_TRUE(tex.has_value());
  gfx::DrawTexturePro(*tex, {0, 0, 2, 1}, {0, 0, 16, 1}, gfx::kWhite);
  tex->SetFilter(gfx::Filter::Bilinear);
  gfx::DrawTexturePro(*tex, {0, 0, 2, 1}, {0, 2, 16, 1}, gfx::kWhite);
  // Point: a hard edge in the middle. Bilinear: a ramp across it.
  EXPECT_EQ(at(7, 0), (Color{0, 0, 0, 255}));
  EXPECT_EQ(at(8, 0), (Color{255, 255, 255, 255}));
  EXPECT_GT(at(7, 2).r, 40);
  EXPECT_LT(at(8, 2).r, 215);
  EXPECT_LT(at(7, 2).r, at(8, 2).r);
}

TEST_F(Gfx, ScissorCutsDrawing) {
  gfx::BeginScissorMode(10, 10, 5, 5);
  gfx::DrawRectangle(0, 0, 64, 48, {255, 255, 255, 255});
  gfx::EndScissorMode();
  EXPECT_EQ(at(10, 10), (Color{255, 255, 255, 255}));
  EXPECT_EQ(at(14, 14), (Color{255, 255, 255, 255}));
  EXPECT_EQ(at(15, 14), (Color{0, 0, 0, 255}));
  EXPECT_EQ(at(9, 10), (Color{0, 0, 0, 255}));
}

TEST_F(Gfx, ShapesCoverTheirCentresOnly) {
  gfx::DrawCircle({16, 16}, 6, {255, 0, 0, 255});
  gfx::DrawRing({48, 16}, 5, 9, 0, 360, 32, {0, 255, 0, 255});
  gfx::DrawRectangleRounded({4, 30, 20, 14}, 1.0f, 6, {0, 0, 255, 255});
  gfx::DrawLineEx({30, 40}, {60, 40}, 4, {255, 255, 0, 255});
  EXPECT_EQ(at(16, 16), (Color{255, 0, 0, 255}));
  EXPECT_EQ(at(16, 24), (Color{0, 0, 0, 255}));
  EXPECT_EQ(at(48, 16), (Color{0, 0, 0, 255}));  // hole of the ring
  EXPECT_EQ(at(55, 16), (Color{0, 255, 0, 255}));
  EXPECT_EQ(at(14, 37), (Color{0, 0, 255, 255}));
  EXPECT_EQ(at(4, 30), (Color{0, 0, 0, 255}));  // the corner is cut round
  EXPECT_EQ(at(45, 39), (Color{255, 255, 0, 255}));
  EXPECT_EQ(at(45, 43), (Color{0, 0, 0, 255}));
}

// The driver the window runs on is the one the environment asked for.
TEST_F(Gfx, VideoDriverOfTheOpenWindow) {
  const std::string driver = gfx::VideoDriver();
  EXPECT_FALSE(driver.empty());
  if (const char* asked = std::getenv("SDL_VIDEODRIVER"); asked && *asked) {
    EXPECT_EQ(driver, asked);
  }
}

TEST(GfxVideoDriver, InvisibleDrivers) {
  const struct {
    std::string_view driver;
    bool invisible;
  } cases[] = {
      {"offscreen", true}, {"dummy", true}, {"x11", false}, {"wayland", false}, {"", false}, {"Offscreen", false},
  };
  for (const auto& c : cases) EXPECT_EQ(gfx::IsInvisibleVideoDriver(c.driver), c.invisible) << c.driver;
}

TEST(GfxPacer, NextDue) {
  const struct {
    const char* name;
    u64 now, due, want;
  } cases[] = {
      {"first frame", 1000, 0, 1020},
      {"early: wait for the schedule", 1010, 1020, 1040},
      {"a little late: keep the schedule", 1025, 1020, 1040},
      {"a full period late: keep the schedule", 1040, 1020, 1040},
      {"stalled: start afresh", 1100, 1020, 1120},
  };
  for (const auto& c : cases) EXPECT_EQ(gfx::detail::NextDue(c.now, c.due, 20), c.want) << c.name;
}

TEST(GfxImage, BlurSpreadsWithoutDarkening) {
  gfx::Image img{9, 9, std::vector<u8>(9 * 9 * 4, 0)};
  const std::size_t mid = (4 * 9 + 4) * 4;
  img.pix[mid] = 200, img.pix[mid + 1] = 100, img.pix[mid + 2] = 50, img.pix[mid + 3] = 255;
  gfx::BlurImage(img, 1);
  int alphaSum = 0;
  for (std::size_t i = 0; i < img.pix.size(); i += 4) {
    alphaSum += img.pix[i + 3];
    if (img.pix[i + 3] >= 8) {  // every covered pixel keeps the colour
      EXPECT_NEAR(img.pix[i], 200, 3);
      EXPECT_NEAR(img.pix[i + 2], 50, 3);
    }
  }
  EXPECT_LT(img.pix[mid + 3], 255);
  EXPECT_GT(img.pix[(3 * 9 + 4) * 4 + 3], 0);
  EXPECT_NEAR(alphaSum, 255, 12);
}

TEST(GfxURL, FileAddressesOfAbsolutePaths) {
  const std::pair<const char*, bool> cases[] = {
      {"file:///home/a/Tarvo Manual.pdf", true},
      {"file://", false},
      {"file:///", false},
      {"file://host/x", false},
      {"/home/a/x.pdf", false},
      {"file:///a\nb", false},
      {"https://example.org", false},
  };
  for (auto [url, ok] : cases) EXPECT_EQ(gfx::IsFileURL(url), ok) << url;
  auto r = gfx::OpenLocation("-x");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "gfx: not a web or file address: \"-x\"");
  const std::pair<const char*, const char*> paths[] = {
      {"/tmp/tarvo-0.51.1-manual.pdf", "file:///tmp/tarvo-0.51.1-manual.pdf"},
      {"/a b/it's%\"#?.pdf", "file:///a%20b/it%27s%25%22%23%3F.pdf"},
      {"/h\xC3\xA9/~x", "file:///h%C3%A9/~x"},
  };
  for (auto [path, url] : paths) {
    EXPECT_EQ(gfx::FileURL(path), url) << path;
    EXPECT_TRUE(gfx::IsFileURL(gfx::FileURL(path))) << path;
  }
}

TEST(GfxURL, OnlyWebAddresses) {
  const std::pair<const char*, bool> cases[] = {
      {"https://example.org/a?b=c", true},
      {"HTTP://example.org", true},
      {"http://", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"https://a b", false},
      {"https://a\nb", false},
      {"-https://x", false},
      {"", false},
  };
  for (auto [url, ok] : cases) EXPECT_EQ(gfx::IsWebURL(url), ok) << url;
  auto r = gfx::OpenURL("file:///etc/passwd");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "gfx: not a web address: \"file:///etc/passwd\"");
}

}  // namespace

namespace {

// Key presses and releases are kept in order with the modifiers held at
// each; a lost focus lets every held key go.
TEST_F(Gfx, KeyEventsInOrderWithTheirModifiers) {
  auto key = [](SDL_Keycode k, bool down, bool repeat = false) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.sym = k;
    e.key.repeat = repeat;
    SDL_PushEvent(&e);
  };
  using gfx::KeyEvent;
  auto same = [](const std::vector<KeyEvent>& got, const std::vector<KeyEvent>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); i++) {
      EXPECT_EQ(got[i].key, want[i].key) << i;
      EXPECT_EQ(got[i].down, want[i].down) << i;
      EXPECT_EQ(got[i].mods, want[i].mods) << i;
    }
  };
  win->BeginFrame();
  const u64 frame = win->Input().Frame();
  key(SDLK_LALT, true);
  key(SDLK_m, true);
  key(SDLK_m, false);
  key(SDLK_LALT, false);
  key(SDLK_m, true);
  key(SDLK_RSHIFT, true);
  key(SDLK_RSHIFT, true, true);  // a repeat is no event
  key(SDLK_F1, true);
  win->BeginFrame();
  const gfx::InputState& in = win->Input();
  EXPECT_EQ(in.Frame(), frame + 1);
  same(in.KeyEvents(), {{SDLK_LALT, true, 0},
                        {SDLK_m, true, KMOD_LALT},
                        {SDLK_m, false, KMOD_LALT},
                        {SDLK_LALT, false, 0},
                        {SDLK_m, true, 0},
                        {SDLK_RSHIFT, true, 0},
                        {SDLK_F1, true, KMOD_RSHIFT}});
  EXPECT_TRUE(in.IsKeyPressedWith(SDLK_m, KMOD_ALT));
  EXPECT_TRUE(in.IsKeyPressedWith(SDLK_F1, KMOD_SHIFT));
  EXPECT_FALSE(in.IsKeyPressedWith(SDLK_F1, KMOD_ALT));
  EXPECT_EQ(in.PressCount(SDLK_m), 2);
  EXPECT_TRUE(in.KeysDownAtStart().empty());

  SDL_Event lost{};
  lost.type = SDL_WINDOWEVENT;
  lost.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  SDL_PushEvent(&lost);
  win->BeginFrame();
  EXPECT_EQ(in.KeysDownAtStart(), (std::unordered_set<SDL_Keycode>{SDLK_m, SDLK_RSHIFT, SDLK_F1}));
  EXPECT_EQ(in.KeyEvents().size(), 3u);
  for (const KeyEvent& e : in.KeyEvents()) EXPECT_FALSE(e.down) << e.key;
  EXPECT_FALSE(in.IsKeyDown(SDLK_m));
  EXPECT_FALSE(in.IsKeyPressed(SDLK_m));
}

// Mouse, wheel, drops and gamepads arrive as SDL events and are read back
// through the window's input state.
// Events in the window's queue as a tool (or a fast typist) leaves them in one
// frame: a key's press, its typed text, its release.
void pushKey(SDL_Keycode k, SDL_Scancode sc, const char* text = nullptr) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = k;
  e.key.keysym.scancode = sc;
  SDL_PushEvent(&e);
  if (text) {
    SDL_Event t{};
    t.type = SDL_TEXTINPUT;
    SDL_strlcpy(t.text.text, text, sizeof t.text.text);
    SDL_PushEvent(&t);
  }
  e.type = SDL_KEYUP;
  SDL_PushEvent(&e);
}

// A frame's keys always came before its text: a key that types nothing,
// struck after typed text, waits for the next frame with all that follows
// it; one struck before the text, and modifiers, do not wait.
TEST_F(Gfx, AKeyThatTypesNothingAfterTypedTextWaitsForTheNextFrame) {
  gfx::InputState& in = win->Input();
  const auto chars = [&in] {
    std::string s;
    for (char32_t c = in.GetCharPressed(); c != 0; c = in.GetCharPressed()) s += char(c);
    return s;
  };
  pushKey(SDLK_TAB, SDL_SCANCODE_TAB);
  pushKey(SDLK_a, SDL_SCANCODE_A, "a");
  pushKey(SDLK_LSHIFT, SDL_SCANCODE_LSHIFT);
  pushKey(SDLK_b, SDL_SCANCODE_B, "B");
  pushKey(SDLK_TAB, SDL_SCANCODE_TAB);
  pushKey(SDLK_c, SDL_SCANCODE_C, "c");
  pushKey(SDLK_RETURN, SDL_SCANCODE_RETURN);
  win->BeginFrame();
  EXPECT_EQ(chars(), "aB");
  EXPECT_EQ(in.KeysPressed(), (std::vector<SDL_Keycode>{SDLK_TAB, SDLK_a, SDLK_LSHIFT, SDLK_b}));
  win->BeginFrame();
  EXPECT_EQ(chars(), "c");
  EXPECT_EQ(in.KeysPressed(), (std::vector<SDL_Keycode>{SDLK_TAB, SDLK_c}));
  win->BeginFrame();
  EXPECT_EQ(chars(), "");
  EXPECT_EQ(in.KeysPressed(), std::vector<SDL_Keycode>{SDLK_RETURN});
  win->BeginFrame();
  EXPECT_TRUE(in.KeysPressed().empty());
}

// X takes a key's release and its next press for an auto-repeat when they
// come within one millisecond, other keys between (a tool's "Return alt+m
// Right Return", "alt+d alt+d"). The system repeats only the key struck
// last: a repeat of a key after another went down, a modifier too, is a new
// stroke, its release first; a held key's own repeats stay no event.
TEST(GfxInput, ARepeatAfterAnotherKeyWentDownIsANewStroke) {
  gfx::InputState in;
  in.BeginFrame();
  const auto key = [&in](SDL_Keycode k, bool down, bool repeat = false) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.sym = k;
    e.key.repeat = repeat;
    in.Handle(e);
  };
  key(SDLK_RETURN, true);
  key(SDLK_LALT, true);
  key(SDLK_m, true);
  key(SDLK_m, false);
  key(SDLK_LALT, false);
  key(SDLK_RIGHT, true);
  key(SDLK_RIGHT, false);
  key(SDLK_RETURN, true, true);
  key(SDLK_RETURN, false);
  key(SDLK_LALT, true);
  key(SDLK_d, true);
  key(SDLK_LALT, false);
  key(SDLK_LALT, true);
  key(SDLK_d, true, true);
  key(SDLK_LSHIFT, true);
  key(SDLK_LSHIFT, true, true);
  key(SDLK_a, true);
  key(SDLK_a, true, true);
  std::vector<std::pair<SDL_Keycode, bool>> seen;
  for (const gfx::KeyEvent& e : in.KeyEvents()) seen.emplace_back(e.key, e.down);
  EXPECT_EQ(seen, (std::vector<std::pair<SDL_Keycode, bool>>{{SDLK_RETURN, true},
                                                             {SDLK_LALT, true},
                                                             {SDLK_m, true},
                                                             {SDLK_m, false},
                                                             {SDLK_LALT, false},
                                                             {SDLK_RIGHT, true},
                                                             {SDLK_RIGHT, false},
                                                             {SDLK_RETURN, false},
                                                             {SDLK_RETURN, true},
                                                             {SDLK_RETURN, false},
                                                             {SDLK_LALT, true},
                                                             {SDLK_d, true},
                                                             {SDLK_LALT, false},
                                                             {SDLK_LALT, true},
                                                             {SDLK_d, false},
                                                             {SDLK_d, true},
                                                             {SDLK_LSHIFT, true},
                                                             {SDLK_a, true}}));
  EXPECT_EQ(in.PressCount(SDLK_RETURN), 2);
  EXPECT_TRUE(in.IsKeyPressedWith(SDLK_d, KMOD_ALT));
  EXPECT_EQ(in.PressCount(SDLK_d), 2);
  EXPECT_TRUE(in.IsKeyPressedRepeat(SDLK_LSHIFT));
  EXPECT_TRUE(in.IsKeyPressedRepeat(SDLK_a));
}

TEST(GfxInput, KeysThatTypeNothing) {
  const auto waits = [](SDL_Keycode k, SDL_Scancode sc, Uint32 type = SDL_KEYDOWN) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = k;
    e.key.keysym.scancode = sc;
    return gfx::detail::WaitsAfterTypedText(e);
  };
  EXPECT_TRUE(waits(SDLK_TAB, SDL_SCANCODE_TAB));
  EXPECT_TRUE(waits(SDLK_RETURN, SDL_SCANCODE_RETURN));
  EXPECT_TRUE(waits(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE));
  EXPECT_TRUE(waits(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE));
  EXPECT_TRUE(waits(SDLK_DELETE, SDL_SCANCODE_DELETE));
  EXPECT_TRUE(waits(SDLK_LEFT, SDL_SCANCODE_LEFT));
  EXPECT_TRUE(waits(SDLK_F5, SDL_SCANCODE_F5));
  EXPECT_FALSE(waits(SDLK_TAB, SDL_SCANCODE_TAB, SDL_KEYUP));
  EXPECT_FALSE(waits(SDLK_a, SDL_SCANCODE_A));
  EXPECT_FALSE(waits(SDLK_SPACE, SDL_SCANCODE_SPACE));
  EXPECT_FALSE(waits(SDLK_SLASH, SDL_SCANCODE_SLASH));
  EXPECT_FALSE(waits(SDLK_LSHIFT, SDL_SCANCODE_LSHIFT));
  EXPECT_FALSE(waits(SDLK_RALT, SDL_SCANCODE_RALT));
}

TEST_F(Gfx, PointerDropsAndGamepads) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.x = 12, e.motion.y = 34, e.motion.xrel = 5, e.motion.yrel = -2;
  SDL_PushEvent(&e);
  e.motion.x = 14, e.motion.y = 33, e.motion.xrel = 2, e.motion.yrel = -1;
  SDL_PushEvent(&e);
  e = {};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.button = SDL_BUTTON_RIGHT, e.button.x = 13, e.button.y = 35;
  SDL_PushEvent(&e);
  e = {};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.y = 2, e.wheel.preciseY = 1.5f, e.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
  SDL_PushEvent(&e);
  e = {};
  e.type = SDL_DROPFILE;
  e.drop.file = SDL_strdup("/tmp/some file.tap");
  SDL_PushEvent(&e);
  win->BeginFrame();
  const gfx::InputState& in = win->Input();
  EXPECT_EQ(in.MouseX(), 13);
  EXPECT_EQ(in.MouseY(), 35);
  EXPECT_EQ(in.MouseDeltaX(), 7);  // the frame's movements added up
  EXPECT_EQ(in.MouseDeltaY(), -3);
  EXPECT_TRUE(in.IsMouseButtonPressed(gfx::MouseButton::Right));
  EXPECT_TRUE(in.IsMouseButtonDown(gfx::MouseButton::Right));
  EXPECT_FALSE(in.IsMouseButtonDown(gfx::MouseButton::Left));
  EXPECT_FLOAT_EQ(in.MouseWheel(), -1.5f);
  EXPECT_EQ(win->Input().TakeDroppedFiles(), std::vector<std::string>{"/tmp/some file.tap"});
  EXPECT_TRUE(win->Input().TakeDroppedFiles().empty());

  win->BeginFrame();  // a new frame: the press and the wheel are gone, the hold stays
  EXPECT_FALSE(in.IsMouseButtonPressed(gfx::MouseButton::Right));
  EXPECT_TRUE(in.IsMouseButtonDown(gfx::MouseButton::Right));
  EXPECT_EQ(in.MouseWheel(), 0.0f);
  EXPECT_EQ(in.MouseDeltaX(), 0);

  // A virtual game controller: its button shows while it is connected. (SDL
  // ignores pads while the window lacks the focus, as a hidden one does.)
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  const int dev = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, SDL_CONTROLLER_BUTTON_MAX, 0);
  if (dev < 0) GTEST_SKIP() << "no virtual joysticks: " << SDL_GetError();
  win->BeginFrame();
  ASSERT_EQ(win->Input().GamepadCount(), 1);
  SDL_Joystick* js = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(dev));
  ASSERT_NE(js, nullptr);
  ASSERT_EQ(SDL_JoystickSetVirtualButton(js, SDL_CONTROLLER_BUTTON_A, 1), 0) << SDL_GetError();
  SDL_JoystickSetVirtualAxis(js, SDL_CONTROLLER_AXIS_LEFTX, 32767);
  win->BeginFrame();
  EXPECT_TRUE(win->Input().IsGamepadButtonDown(0, SDL_CONTROLLER_BUTTON_A));
  EXPECT_FALSE(win->Input().IsGamepadButtonDown(0, SDL_CONTROLLER_BUTTON_B));
  EXPECT_FLOAT_EQ(win->Input().GamepadAxis(0, SDL_CONTROLLER_AXIS_LEFTX), 1.0f);
  // A button tapped between two frames counts as pressed in the second.
  SDL_Event tap{};
  tap.type = SDL_CONTROLLERBUTTONDOWN;
  tap.cbutton.which = SDL_JoystickInstanceID(js);
  tap.cbutton.button = SDL_CONTROLLER_BUTTON_B;
  SDL_PushEvent(&tap);
  tap.type = SDL_CONTROLLERBUTTONUP;
  SDL_PushEvent(&tap);
  win->BeginFrame();
  EXPECT_TRUE(win->Input().IsGamepadButtonPressed(0, SDL_CONTROLLER_BUTTON_B));
  EXPECT_FALSE(win->Input().IsGamepadButtonPressed(0, SDL_CONTROLLER_BUTTON_A)) << "held, not pressed again";
  win->BeginFrame();
  EXPECT_FALSE(win->Input().IsGamepadButtonPressed(0, SDL_CONTROLLER_BUTTON_B));
  SDL_JoystickDetachVirtual(dev);
  win->BeginFrame();
  EXPECT_EQ(win->Input().GamepadCount(), 0);
  EXPECT_FALSE(win->Input().IsGamepadButtonDown(0, SDL_CONTROLLER_BUTTON_A));
}

// Pointer events as SDL gives them.
SDL_Event motionTo(int x, int y) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION, e.motion.x = x, e.motion.y = y;
  return e;
}
SDL_Event leftButton(Uint32 type, int x, int y) {
  SDL_Event e{};
  e.type = type, e.button.button = SDL_BUTTON_LEFT, e.button.x = x, e.button.y = y;
  return e;
}

// The pointer's reports in a frame, in order, each at a place it was not
// just before (a report where it is adds nothing); a new frame starts a new
// path.
TEST(PointerState, TheFramesPath) {
  const struct {
    const char* name;
    std::vector<SDL_Event> events;
    std::vector<gfx::Vec2i> path;
  } frames[] = {
      {"moves and a click",
       {motionTo(10, 5), motionTo(40, 5), motionTo(40, 5), leftButton(SDL_MOUSEBUTTONDOWN, 12, 6)},
       {{10, 5}, {40, 5}, {12, 6}}},
      {"still", {leftButton(SDL_MOUSEBUTTONUP, 12, 6)}, {}},
      {"off and back", {motionTo(60, 6), motionTo(12, 6)}, {{60, 6}, {12, 6}}},
  };
  gfx::InputState s;
  for (const auto& f : frames) {
    SCOPED_TRACE(f.name);
    s.BeginFrame();
    for (const SDL_Event& e : f.events) s.Handle(e);
    EXPECT_EQ(s.MousePath(), f.path);
  }
  EXPECT_EQ(s.MouseX(), 12);
  EXPECT_EQ(s.MouseY(), 6);
}

// Whether the pointer is over the window: not before the window system has
// said where it is, nor once it has left; a report of it, or its coming in,
// puts it back, where it was.
TEST(PointerState, WhetherThePointerIsOverTheWindow) {
  const auto window = [](SDL_WindowEventID id) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT, e.window.event = Uint8(id);
    return e;
  };
  const struct {
    const char* name;
    std::vector<SDL_Event> events;
    bool in;
  } frames[] = {
      {"before any report", {}, false},
      {"a move", {motionTo(10, 5)}, true},
      {"still", {}, true},
      {"a move, then out", {motionTo(0, 3), window(SDL_WINDOWEVENT_LEAVE)}, false},
      {"still out", {}, false},
      {"in again", {window(SDL_WINDOWEVENT_ENTER)}, true},
      {"out", {window(SDL_WINDOWEVENT_LEAVE)}, false},
      {"a click where it left", {leftButton(SDL_MOUSEBUTTONDOWN, 0, 3)}, true},
  };
  gfx::InputState s;
  for (const auto& f : frames) {
    SCOPED_TRACE(f.name);
    s.BeginFrame();
    for (const SDL_Event& e : f.events) s.Handle(e);
    EXPECT_EQ(s.MouseInWindow(), f.in);
  }
  EXPECT_EQ(s.MouseX(), 0);
  EXPECT_EQ(s.MouseY(), 3);
}

// The click that gives the window the focus reaches it: SDL is told not to
// drop a press that comes with the focus.
TEST_F(Gfx, TheClickThatFocusesTheWindowIsKept) {
  EXPECT_TRUE(SDL_GetHintBoolean(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, SDL_FALSE));
}

// The render counters count what was asked of the renderer: draws, uploads
// and their bytes, textures made and render target changes.
TEST_F(Gfx, CountersFollowTheCalls) {
  const gfx::RenderCounts before = win->Counts();
  const std::vector<u8> pix(4 * 4 * 4, 200);
  auto tex = gfx::Texture::FromRGBA(4, 4, pix, true);
  ASSERT_TRUE(tex.has_value());
  ASSERT_TRUE(tex->Update(pix));
  auto target = gfx::Texture::Target(8, 8);
  ASSERT_TRUE(target.has_value());
  gfx::BeginTextureMode(*target);
  gfx::DrawRectangle(0, 0, 2, 2, {255, 0, 0, 255});
  gfx::EndTextureMode();
  gfx::DrawTexturePro(*tex, {0, 0, 4, 4}, {0, 0, 8, 8}, gfx::kWhite);
  const gfx::RenderCounts& after = win->Counts();
  EXPECT_EQ(after.textures - before.textures, 2u);
  EXPECT_EQ(after.uploads - before.uploads, 2u) << "the upload that fills a new texture counts too";
  EXPECT_EQ(after.uploadBytes - before.uploadBytes, 2u * 64);
  EXPECT_EQ(after.targetSwitches - before.targetSwitches, 4u) << "two to clear the new target, two around drawing";
  EXPECT_EQ(after.draws - before.draws, 2u);
}

}  // namespace
