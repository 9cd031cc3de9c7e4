// Text typed on the host keyboard into the BASIC editor of every model, at the
// paces of a typing tool and of a person, read back from the program the ROM
// stored.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/input/host_input.hpp"
#include "app/machine/headless.hpp"
#include "base/text.hpp"
#include "pkg/basic/basic.hpp"

namespace tarvo {
namespace {

// A host keyboard driven by a clock: events go into the frame whose 20 ms
// they fall in, and each frame the host keyboard plays them before the
// machine runs the frame, as the window's frame loop does.
class Typist {
 public:
  explicit Typist(Tarvo& m) : m_(m) {}

  // Key events at times (ms) from now on.
  void at(u32 ms, SDL_Keycode k, bool down) { events_.insert({clock_ + ms, {k, down}}); }
  // Runs frames until every event is in and played, and the ROM has had
  // time to take the last key.
  void runOut(int after = 100) {
    for (int limit = 5000; (!events_.empty() || kb_.Waiting()) && limit > 0; limit--) frame();
    ASSERT_FALSE(kb_.Waiting()) << "strokes still waiting";
    for (int i = 0; i < after; i++) frame();
  }
  void run(int frames) {
    for (int i = 0; i < frames; i++) frame();
  }
  u32 clock() const { return clock_; }

 private:
  void frame() {
    in_.BeginFrame();
    clock_ += 20;
    while (!events_.empty() && events_.begin()->first < clock_) {
      const auto [ms, ev] = *events_.begin();
      events_.erase(events_.begin());
      SDL_Event e{};
      e.type = ev.second ? SDL_KEYDOWN : SDL_KEYUP;
      e.key.keysym.sym = ev.first;
      e.key.timestamp = ms;
      in_.Handle(e);
    }
    handleKeyboard(m_, kb_, in_);
    m_.RunFrame();
  }

  Tarvo& m_;
  HostKeyboard kb_;
  gfx::InputState in_;
  u32 clock_ = 1000;
  std::multimap<u32, std::pair<SDL_Keycode, bool>> events_;
};

// How the keys of a text are struck: one key every pace ms, each held hold
// ms (more than pace: the next key goes down before this one is let go).
struct Style {
  int pace, hold;
};

// The host keys of a character, and whether Shift or Ctrl goes with it.
struct HostChar {
  SDL_Keycode key;
  SDL_Keycode mod = 0;
};
HostChar hostChar(char c) {
  if (c >= 'A' && c <= 'Z') return {SDL_Keycode(c - 'A' + 'a'), SDLK_LSHIFT};
  if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ') return {SDL_Keycode(c)};
  static const std::map<char, HostChar> kPunctuation{
      {'\n', {SDLK_RETURN}},
      {',', {SDLK_COMMA}},
      {'.', {SDLK_PERIOD}},
      {';', {SDLK_SEMICOLON}},
      {':', {SDLK_SEMICOLON, SDLK_LSHIFT}},
      {'"', {SDLK_QUOTE, SDLK_LSHIFT}},
      {'\'', {SDLK_QUOTE}},
      {'?', {SDLK_SLASH, SDLK_LSHIFT}},
      {'=', {SDLK_EQUALS}},
      {'+', {SDLK_EQUALS, SDLK_LSHIFT}},
      {'-', {SDLK_MINUS}},
      {'(', {SDLK_LEFTBRACKET}},
      {')', {SDLK_RIGHTBRACKET}},
      {'*', {SDLK_b, SDLK_LCTRL}},
      {'<', {SDLK_COMMA, SDLK_LSHIFT}},
  };
  return kPunctuation.at(c);
}

void typeText(Typist& t, std::string_view text, Style s) {
  // A modifier goes down before the first key that needs it and up before
  // the first that does not, as a typist's hand holds it; a key struck again
  // is let go first.
  u32 ms = 0;
  SDL_Keycode held = 0;
  u32 lastUp = 0;
  for (std::size_t i = 0; i < text.size(); i++) {
    const HostChar h = hostChar(text[i]);
    if (held && held != h.mod) t.at(ms + 1, held, false), held = 0;
    if (h.mod && !held) t.at(ms + 2, h.mod, true), held = h.mod;
    const bool again = i + 1 < text.size() && hostChar(text[i + 1]).key == h.key;
    lastUp = ms + 4 + u32(again ? std::min(s.hold, s.pace - 2) : s.hold);
    t.at(ms + 4, h.key, true);
    t.at(lastUp, h.key, false);
    ms += u32(s.pace);
  }
  if (held) t.at(lastUp + 2, held, false);
  t.runOut();
}

// The stored program as text: keywords spelt out, hidden numbers left out.
std::string listing(Tarvo& m) {
  const auto word = [&m](u16 a) { return u16(m.memory.Read(a) | m.memory.Read(u16(a + 1)) << 8); };
  std::string out;
  for (u16 p = word(0x5C53), end = word(0x5C4B); p + 4 <= end;) {
    const int number = m.memory.Read(p) << 8 | m.memory.Read(u16(p + 1));
    const u16 length = word(u16(p + 2));
    out += std::to_string(number) + " ";
    for (u16 i = u16(p + 4); i < p + 4 + length; i++) {
      const u8 b = m.memory.Read(i);
      if (b == 0x0D) break;
      if (b == 0x0E) {
        i += 5;
        continue;
      }
      if (b >= 0xA3) {
        for (const auto& k : basic::keywordTable())
          if (k.token == b) out += std::string(TrimSpace(k.text));
        continue;
      }
      out += char(b);
    }
    out += "\n";
    p = u16(p + 4 + length);
  }
  return out;
}

std::string screen(const Tarvo& m) {
  std::string s;
  for (int row = 0; row < 24; row++) s += ScreenTextRow(m, BasicROMBank(m), 0x3D00, row) + "\n";
  return s;
}

struct Editor {
  const char* name;
  const char* model;
  int menuDowns;  // -1: no start-up menu
  bool keywords;  // keywords by a single key in K mode
};

const Editor kEditors[] = {
    {"48K", "48k", -1, true},
    {"128K 128 BASIC", "128k", 1, false},
    {"128K 48 BASIC", "128k", 3, true},
    {"+2 128 BASIC", "plus2", 1, false},
    {"+2A +3 BASIC", "plus2a", 1, false},
    {"+3 +3 BASIC", "plus3", 1, false},
    {"+3 48 BASIC", "plus3", 3, true},
    {"TS2068", "ts2068", -1, true},
};

// The start-up menu's choice, made with the cursor keys and ENTER.
void choose(Typist& t, int downs) {
  for (int i = 0; i < downs; i++) {
    t.at(0, SDLK_DOWN, true);
    t.at(60, SDLK_DOWN, false);
    t.runOut(10);
  }
  t.at(0, SDLK_RETURN, true);
  t.at(60, SDLK_RETURN, false);
  t.runOut(100);
}

TEST(HostTyping, LinesTypedOneAfterAnotherArriveWhole) {
  // Mixed case, punctuation with and without Shift, doubled keys, a chord
  // with Ctrl, and lines straight after each ENTER.
  const std::string keywordKeys = "10 p\"Hello, World\"\n20 eaabbcc112233\n30 lx=5: px;\"?\"\n40 px<(1+2)*3\n";
  const std::string letterKeys =
      "10 print \"Hello, World\"\n20 rem aabbcc112233\n30 let x=5: print x;\"?\"\n40 print x<(1+2)*3\n";
  // The 48K's editor keeps the spaces typed; the 128K's puts its own.
  const std::string keywordWant =
      "10  PRINT\"Hello, World\"\n20  REMaabbcc112233\n30  LETx=5: PRINTx;\"?\"\n40  PRINTx<(1+2)*3\n";
  const std::string letterWant =
      "10 PRINT\"Hello, World\"\n20 REMaabbcc112233\n30 LETx=5:PRINTx;\"?\"\n40 PRINTx<(1+2)*3\n";
  const Style styles[] = {{10, 1}, {30, 1}, {80, 70}, {150, 90}, {80, 110}};
  for (const Editor& ed : kEditors) {
    for (const Style& s : styles) {
      SCOPED_TRACE(std::string(ed.name) + " at " + std::to_string(s.pace) + " ms a key, held " +
                   std::to_string(s.hold));
      auto made = NewHeadlessMachine(ed.model, "");
      if (!made) GTEST_SKIP() << made.error().Message();
      Tarvo& m = **made;
      Typist t(m);
      t.run(250);
      if (ed.menuDowns >= 0) choose(t, ed.menuDowns);
      typeText(t, ed.keywords ? keywordKeys : letterKeys, s);
      EXPECT_EQ(listing(m), ed.keywords ? keywordWant : letterWant) << screen(m);
    }
  }
}

}  // namespace
}  // namespace tarvo
