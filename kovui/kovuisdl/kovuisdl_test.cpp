// The back end on SDL's software renderer with synthetic SDL events.
#include <cstring>

#include <gtest/gtest.h>

#include "gfx/gfx.hpp"
#include "kovui/kovuisdl/input.hpp"
#include "kovui/kovuisdl/renderer.hpp"
#include "kovui/kovuisdl/ui_text.hpp"
#include "kovui/text.hpp"
#include "pkg/fonts/fonts.hpp"

namespace {

using kovui::Key;

class Backend : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto w = gfx::Window::Open({.width = 96, .height = 64, .title = "test", .hidden = true, .software = true});
    if (w) win = std::move(*w);
  }
  static void TearDownTestSuite() { win.reset(); }
  void SetUp() override {
    ASSERT_NE(win, nullptr) << "no window on this video driver";
    releaseAll();
    win->BeginFrame();
    win->Clear({0, 0, 0, 255});
  }

  // Lets go of every key, as a loss of focus does.
  static void releaseAll() {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    SDL_PushEvent(&e);
    win->BeginFrame();
  }

  // Pixel (x, y) as 0xRRGGBB.
  static u32 rgb(int x, int y) {
    auto p = win->ReadPixels(x, y, 1, 1);
    return p.size() == 4 ? u32(p[0]) << 16 | u32(p[1]) << 8 | p[2] : 0xDEADBEEF;
  }

  static inline std::unique_ptr<gfx::Window> win;
};

// ---- input translation ----

struct Ev {
  enum Kind { Down, Repeat, Up, Text } kind;
  SDL_Keycode key = 0;
  const char* text = "";
};
Ev D(SDL_Keycode k) { return {Ev::Down, k}; }
Ev R(SDL_Keycode k) { return {Ev::Repeat, k}; }
Ev U(SDL_Keycode k) { return {Ev::Up, k}; }
Ev T(const char* s) { return {Ev::Text, 0, s}; }

void push(const Ev& ev) {
  SDL_Event e{};
  if (ev.kind == Ev::Text) {
    e.type = SDL_TEXTINPUT;
    std::strncpy(e.text.text, ev.text, sizeof e.text.text - 1);
  } else {
    e.type = ev.kind == Ev::Up ? SDL_KEYUP : SDL_KEYDOWN;
    e.key.state = ev.kind == Ev::Up ? SDL_RELEASED : SDL_PRESSED;
    e.key.repeat = ev.kind == Ev::Repeat;
    e.key.keysym.sym = ev.key;
  }
  ASSERT_EQ(SDL_PushEvent(&e), 1);
}

struct Frame {
  std::vector<Ev> events;
  std::vector<Key> keys;
  std::u32string shortcuts;
  bool cmd = false, alt = false, shift = false;
  std::string paste;
};

struct InputCase {
  const char* name;
  std::vector<Frame> frames;
};

// Frames leave out the fields they expect to be empty or off.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
const InputCase kInput[] = {
    {"Shift+Delete cuts", {{{D(SDLK_LSHIFT), D(SDLK_DELETE)}, {}, U"x", false, false, true}}},
    {"Ctrl+Shift+Delete deletes",
     {{{D(SDLK_LCTRL), D(SDLK_RSHIFT), D(SDLK_DELETE)}, {Key::Delete}, U"", true, false, true}}},
    {"Alt+Shift+Delete deletes",
     {{{D(SDLK_LALT), D(SDLK_LSHIFT), D(SDLK_DELETE)}, {Key::Delete}, U"", false, true, true}}},
    {"Super+Left and Super+Right",
     {{{D(SDLK_LGUI), D(SDLK_LEFT)}, {Key::Home}, U"", true}, {{D(SDLK_RIGHT)}, {Key::End}, U"", true}}},
    {"Ctrl+Super+Left stays Left", {{{D(SDLK_LCTRL), D(SDLK_RGUI), D(SDLK_LEFT)}, {Key::Left}, U"", true}}},
    {"Ctrl+A fires once",
     {{{D(SDLK_LCTRL), D(SDLK_a)}, {}, U"a", true}, {{R(SDLK_a)}, {}, U"", true}, {{R(SDLK_a)}, {}, U"", true}}},
    {"Ctrl+Z repeats", {{{D(SDLK_RCTRL), D(SDLK_z)}, {}, U"z", true}, {{R(SDLK_z)}, {}, U"z", true}}},
    {"Backspace repeats, Tab does not",
     {{{D(SDLK_BACKSPACE)}, {Key::Backspace}},
      {{R(SDLK_BACKSPACE)}, {Key::Backspace}},
      {{D(SDLK_TAB)}, {Key::Tab}},
      {{R(SDLK_TAB)}, {}}}},
    {"every quick stroke counts",
     {{{D(SDLK_TAB), U(SDLK_TAB), D(SDLK_DOWN), U(SDLK_DOWN), D(SDLK_TAB), U(SDLK_TAB), D(SDLK_DOWN)},
       {Key::Down, Key::Down, Key::Tab, Key::Tab}}}},
    {"keys in table order",
     {{{D(SDLK_ESCAPE), D(SDLK_KP_ENTER), D(SDLK_RETURN)}, {Key::Enter, Key::Enter, Key::Escape}}}},
    {"Ctrl+Insert copies", {{{D(SDLK_LCTRL), D(SDLK_INSERT)}, {}, U"c", true}}},
    {"Ctrl+V pastes", {{{D(SDLK_LCTRL), D(SDLK_v)}, {}, U"v", true, false, false, "clip \xE2\x82\xAC"}}},
    {"Shift+Insert pastes", {{{D(SDLK_LSHIFT), D(SDLK_INSERT)}, {}, U"", false, false, true, "clip \xE2\x82\xAC"}}},
    {"typing with Ctrl and Alt is typing", {{{D(SDLK_LCTRL), D(SDLK_LALT), D(SDLK_q), T("@")}, {}, U"", false, false}}},
};
#pragma GCC diagnostic pop

TEST_F(Backend, KeyTranslation) {
  gfx::SetClipboardText("clip \xE2\x82\xAC");
  for (const InputCase& c : kInput) {
    SCOPED_TRACE(c.name);
    releaseAll();
    for (std::size_t i = 0; i < c.frames.size(); ++i) {
      SCOPED_TRACE(i);
      const Frame& f = c.frames[i];
      for (const Ev& e : f.events) push(e);
      win->BeginFrame();
      kovui::Input in = kovuisdl::Input();
      EXPECT_EQ(in.Keys, f.keys);
      EXPECT_EQ(std::u32string(in.Shortcuts.begin(), in.Shortcuts.end()), f.shortcuts);
      EXPECT_EQ(in.Cmd, f.cmd);
      EXPECT_EQ(in.Alt, f.alt);
      EXPECT_EQ(in.Shift, f.shift);
      EXPECT_EQ(in.Paste, f.paste);
    }
  }
}

TEST_F(Backend, TypedCharactersDrainOncePerFrame) {
  push(T("h\xC3\xA9"));
  push(T("!"));
  win->BeginFrame();
  EXPECT_EQ(kovuisdl::Input().Chars, (std::vector<char32_t>{'h', 0xE9, '!'}));
  EXPECT_TRUE(kovuisdl::Input().Chars.empty());
}

// The pointer in the kit's record: the frame's moves in order, and away
// from every control while it is not over the window, but for the frame in
// which a drag that took it out ends (what was dragged lands where it was let
// go); once reported again it is back.
TEST_F(Backend, ThePointerAwayFromTheWindowHoversNothing) {
  const auto motion = [](int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION, e.motion.x = x, e.motion.y = y;
    return e;
  };
  const auto button = [](Uint32 type, int x, int y) {
    SDL_Event e{};
    e.type = type, e.button.button = SDL_BUTTON_LEFT, e.button.x = x, e.button.y = y;
    return e;
  };
  SDL_Event leave{};
  leave.type = SDL_WINDOWEVENT, leave.window.event = SDL_WINDOWEVENT_LEAVE;
  constexpr int away = kovui::MouseAway;
  const struct {
    const char* name;
    std::vector<SDL_Event> events;
    int x, y;
    std::vector<kovui::Point> path;
  } frames[] = {
      {"gone from the window", {leave}, away, away, {}},
      {"moves over it", {motion(10, 5), motion(40, 5), motion(12, 6)}, 12, 6, {{10, 5}, {40, 5}, {12, 6}}},
      {"a drag out of it", {button(SDL_MOUSEBUTTONDOWN, 12, 6), motion(-30, 70)}, -30, 70, {{-30, 70}}},
      {"let go outside, and gone", {button(SDL_MOUSEBUTTONUP, -30, 70), leave}, -30, 70, {}},
      {"after the drag", {}, away, away, {}},
      {"back", {motion(5, 5)}, 5, 5, {{5, 5}}},
  };
  for (const auto& f : frames) {
    SCOPED_TRACE(f.name);
    for (SDL_Event e : f.events) ASSERT_EQ(SDL_PushEvent(&e), 1);
    win->BeginFrame();
    const kovui::Input in = kovuisdl::Input();
    EXPECT_EQ(in.MouseX, f.x);
    EXPECT_EQ(in.MouseY, f.y);
    EXPECT_EQ(in.Path, f.path);
  }
}

// Without a repeat test held keys give their first press only; without a
// clipboard reader Paste stays empty.
TEST(Keyboard, MissingRepeatAndClipboard) {
  kovuisdl::keyboard kb;
  kb.isKeyDown = [](SDL_Keycode k) { return k == SDLK_LCTRL; };
  kb.isKeyPressed = [](SDL_Keycode) { return false; };
  kovui::Input in;
  kb.translate(in, nullptr);
  EXPECT_TRUE(in.Shortcuts.empty());
  kb.isKeyPressed = [](SDL_Keycode k) { return k == SDLK_v; };
  kb.translate(in, nullptr);
  EXPECT_EQ(in.Shortcuts, std::vector<char32_t>{'v'});
  EXPECT_EQ(in.Paste, "");
}

// ---- text and drawing ----

TEST_F(Backend, TextPixelsEqualGlyphBitmaps) {
  auto face = fonts::Sinclair();
  ASSERT_TRUE(face.has_value());
  kovuisdl::BDFText text(*face);
  EXPECT_EQ(text.Measure("AB", 2), 32);
  EXPECT_EQ(text.Draw("AB", 4, 6, 2, {255, 255, 255, 255}), 36);
  int ink = 0;
  for (int i = 0; i < 2; ++i) {
    auto [img, found] = face->GlyphImage(u32('A' + i), {255, 255, 255, 255});
    ASSERT_TRUE(found);
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        const bool set = img.At(x / 2, y / 2).A != 0;
        ink += set;
        ASSERT_EQ(rgb(4 + i * 16 + x, 6 + y), set ? 0xFFFFFFu : 0u) << "glyph " << i << " at " << x << "," << y;
      }
    }
  }
  EXPECT_GT(ink, 40);
  EXPECT_EQ(rgb(36, 6), 0u);  // nothing past the last cell
}

TEST_F(Backend, TextEdgeCases) {
  auto face = fonts::Sinclair();
  ASSERT_TRUE(face.has_value());
  kovuisdl::BDFText text(*face);
  const struct {
    const char* text;
    int scale, width;
  } measures[] = {
      {"", 1, 0},
      {"AB", 2, 32},
      {"AB", 0, 16},
      {"AB", -3, 16},
      {"\xC3\xA9", 1, 8},
      {"\xFF", 1, 8},
      {"a\xFF"
       "b",
       3, 72},
  };
  for (const auto& m : measures) EXPECT_EQ(text.Measure(m.text, m.scale), m.width) << m.text << " " << m.scale;
  EXPECT_EQ(text.Draw("", 5, 5, 1, {255, 255, 255, 255}), 5);

  // A glyph in half-transparent white over black comes out half grey.
  text.Draw("A", 0, 0, 1, {255, 255, 255, 128});
  auto [img, found] = face->GlyphImage('A', {255, 255, 255, 255});
  int x = 0, y = 0;
  while (img.At(x, y).A == 0) (x = (x + 1) % 8) == 0 && ++y;
  EXPECT_NEAR(int(rgb(x, y) & 0xFF), 128, 2);

  // A code point the face lacks takes its cell with the stand-in picture;
  // textures are cached per code point until Unload.
  EXPECT_EQ(text.Draw("\xE4\xB8\x80"
                      "A",
                      40, 40, 1, {255, 255, 255, 255}),
            56);
  const bdf::Image box = kovuisdl::GlyphPicture(*face, U'\u4E00');
  int lit = 0;
  for (int yy = 0; yy < 8; ++yy) {
    for (int xx = 0; xx < 8; ++xx) {
      const bool set = box.At(xx, yy).A != 0;
      lit += set;
      EXPECT_EQ(rgb(40 + xx, 40 + yy), set ? 0xFFFFFFu : 0u) << xx << "," << yy;
    }
  }
  EXPECT_GT(lit, 8);
  EXPECT_EQ(text.CachedGlyphs(), 2u);
  text.Unload();
  EXPECT_EQ(text.CachedGlyphs(), 0u);
  text.Draw("B", 60, 0, 1, {255, 255, 255, 255});
  EXPECT_EQ(text.CachedGlyphs(), 1u);
}

// Whatever a name holds draws as something: the face's glyph, the base
// letter of a letter with marks the face lacks, or a hollow box over the
// height of the face's H; white space the face lacks stays blank.
TEST(GlyphPicture, NoCharacterDrawsAsNothing) {
  // The pixels of a picture as rows of '#' and '.'.
  const auto art = [](const bdf::Image& img) {
    std::string s;
    for (int y = 0; y < img.Height; ++y) {
      for (int x = 0; x < img.Width; ++x) s += img.At(x, y).A != 0 ? '#' : '.';
      s += '\n';
    }
    return s;
  };
  const auto glyph = [&](const bdf::Font& f, char32_t cp) {
    return art(f.GlyphImage(u32(cp), {255, 255, 255, 255}).first);
  };
  for (std::string_view name : fonts::All) {
    SCOPED_TRACE(std::string(name));
    auto face = fonts::Load(name);
    ASSERT_TRUE(face.has_value());
    const bdf::Font& f = *face;
    EXPECT_EQ(art(kovuisdl::GlyphPicture(f, U'A')), glyph(f, U'A'));
    // Latin small letter a with dot below, which only Cozette has: elsewhere its a.
    if (!f.Has(0x1EA1)) {
      EXPECT_EQ(art(kovuisdl::GlyphPicture(f, U'\u1EA1')), glyph(f, U'a'));
    }
    EXPECT_EQ(f.Has(0x1EA1), name == "Cozette");
    // The ideographic space is blank; the first CJK ideograph a box as high as H.
    const std::string blank = art(kovuisdl::GlyphPicture(f, U'\u3000'));
    EXPECT_EQ(blank.find('#'), std::string::npos);
    if (f.Has(0x4E00)) continue;
    const std::string box = art(kovuisdl::GlyphPicture(f, U'\u4E00')), h = glyph(f, U'H');
    const auto rowsLit = [](const std::string& a) {
      std::vector<bool> rows;
      for (std::size_t at = 0; at < a.size(); at = a.find('\n', at) + 1)
        rows.push_back(a.substr(at, a.find('\n', at) - at).find('#') != std::string::npos);
      return rows;
    };
    EXPECT_EQ(rowsLit(box), rowsLit(h)) << box << h;
  }
}

// A face that holds an empty cell for a character draws it as if it lacked
// it; characters that show nothing of their own stay blank whatever the face.
TEST(GlyphPicture, AnEmptyCellIsNoGlyph) {
  const auto face =
      bdf::Parse(std::string_view("FONTBOUNDINGBOX 4 4 0 0\n"
                                  "STARTCHAR e\nENCODING 101\nBBX 4 4 0 0\nBITMAP\n60\n90\nF0\n70\nENDCHAR\n"
                                  "STARTCHAR eacute\nENCODING 233\nBITMAP\n00\n00\n00\n00\nENDCHAR\n"
                                  "STARTCHAR X\nENCODING 88\nBITMAP\n00\n00\n00\n00\nENDCHAR\n"));
  ASSERT_TRUE(face.has_value());
  const auto pix = [](const bdf::Image& img) { return img.Pix; };
  EXPECT_EQ(pix(kovuisdl::GlyphPicture(*face, U'\u00E9')), pix(face->GlyphImage('e', {255, 255, 255, 255}).first));
  // X is empty and has no base letter: the box, the cell less a column on the right.
  const bdf::Image x = kovuisdl::GlyphPicture(*face, U'X');
  int lit = 0;
  for (int yy = 0; yy < x.Height; ++yy)
    for (int xx = 0; xx < x.Width; ++xx) lit += x.At(xx, yy).A != 0;
  EXPECT_EQ(lit, 10);  // a 3 x 4 outline
  for (char32_t cp : {U'\r', U'\u0301', U'\u200B', U'\u00A0', U'\U000E0000'}) {
    const bdf::Image img = kovuisdl::GlyphPicture(*face, cp);
    EXPECT_TRUE(std::ranges::all_of(img.Pix, [](u8 v) { return v == 0; })) << u32(cp);
  }
}

// Names in European languages draw whole in every face of the catalogue:
// each letter's cell has ink on the window.
TEST_F(Backend, LettersWithMarksDrawInEveryFace) {
  const std::u32string letters = U"ñéÑÉÖüŁóźő";
  for (std::string_view name : fonts::All) {
    SCOPED_TRACE(std::string(name));
    auto face = fonts::Load(name);
    ASSERT_TRUE(face.has_value());
    kovuisdl::BDFText text(*face);
    win->Clear({0, 0, 0, 255});
    std::string utf8;
    for (char32_t c : letters) utf8 += kovui::EncodeRune(c);
    const int cw = text.CellW(), ch = text.CellH();
    ASSERT_LE(cw * int(letters.size()), 96);
    text.Draw(utf8, 0, 0, 1, {255, 255, 255, 255});
    for (std::size_t i = 0; i < letters.size(); ++i) {
      int lit = 0;
      for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x) lit += rgb(int(i) * cw + x, y) != 0;
      EXPECT_GT(lit, 2) << "letter " << i << " (U+" << std::hex << u32(letters[i]) << ")";
    }
  }
}

TEST_F(Backend, RendererMetricsAndLines) {
  auto face = fonts::Spleen();
  ASSERT_TRUE(face.has_value());
  kovuisdl::BDFText text(*face);
  kovuisdl::Renderer r(&text);
  EXPECT_EQ(r.LineHeight(0), 0);
  EXPECT_EQ(r.LineHeight(3), 24);
  EXPECT_EQ(r.TextWidth("ab\xFF", 2), 30);

  // Lines at rows 10, 20 and 30 with thickness 1, 0 and 2: count lit rows in column 20.
  const kovui::Colour white{255, 255, 255, 255};
  r.DrawLine(5, 10, 40, 10, 1, white);
  r.DrawLine(5, 20, 40, 20, 0, white);
  r.DrawLine(5, 30, 40, 30, 2, white);
  const auto rows = [&](int from, int to) {
    int n = 0;
    for (int y = from; y < to; ++y) n += rgb(20, y) != 0;
    return n;
  };
  EXPECT_EQ(rows(6, 15), 1);
  EXPECT_EQ(rows(16, 25), 1);
  EXPECT_EQ(rows(26, 35), 2);

  // Clip: a fill is cut to the clip until ClipEnd.
  r.Clip({50, 50, 4, 4});
  r.FillRect({40, 40, 40, 20}, white);
  r.ClipEnd();
  EXPECT_EQ(rgb(50, 50), 0xFFFFFFu);
  EXPECT_EQ(rgb(54, 50), 0u);
  r.StrokeRect({60, 2, 10, 10}, white, 2);
  EXPECT_EQ(rgb(61, 6), 0xFFFFFFu);
  EXPECT_EQ(rgb(62, 6), 0u);
}

// ---- interface text ----

kovuisdl::BDFText* hookFace = nullptr;

TEST_F(Backend, UITextThroughTheHook) {
  // Unset: nothing is drawn.
  EXPECT_EQ(kovuisdl::UITextFace(), nullptr);
  kovuisdl::drawUIText("AAAA", 0, 0, 1, {255, 255, 255, 255});
  kovuisdl::DrawFPS(60);
  for (int y = 0; y < 64; y += 2) {
    for (int x = 0; x < 96; x += 2) ASSERT_EQ(rgb(x, y), 0u);
  }
  // A hook that gives none draws nothing either.
  kovuisdl::SetUITextHook(kovuisdl::UITextHook([](void*) -> kovuisdl::BDFText* { return hookFace; }, nullptr));
  EXPECT_EQ(kovuisdl::UITextFace(), nullptr);

  auto face = fonts::Sinclair();
  ASSERT_TRUE(face.has_value());
  kovuisdl::BDFText text(*face);
  hookFace = &text;
  EXPECT_EQ(kovuisdl::UITextFace(), &text);
  kovuisdl::drawUIText("\x7F", 10, 10, 2, {0, 255, 0, 255});  // the copyright sign fills its corners' middle
  int lit = 0;
  for (int y = 10; y < 26; ++y) {
    for (int x = 10; x < 26; ++x) lit += rgb(x, y) == 0x00FF00u;
  }
  EXPECT_GT(lit, 40);

  // The counter sits 10 pixels inside the bottom-right corner.
  EXPECT_EQ(kovuisdl::FPSCounterPos(7, 8, 8, 960, 720), (std::pair{838, 694}));
  win->Clear({0, 0, 0, 255});
  kovuisdl::DrawFPS(5);  // "FPS: 5", 6 cells of 16: x = 96 - 96 - 10 < 0, y = 64 - 16 - 10 = 38
  EXPECT_EQ(rgb(90, 50), 0u);
  int red = 0;
  for (int y = 38; y < 54; ++y) {
    for (int x = 0; x < 86; ++x) red += rgb(x, y) == 0xE62937u;
  }
  EXPECT_GT(red, 20);
  hookFace = nullptr;
}

}  // namespace
