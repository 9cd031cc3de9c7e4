// The debugger console: a panel that slides up from the bottom of the window
// with three picture buttons (run, step, reset), the transcript of the
// attached machine's debugger session and a prompt for lines of the
// debugger's command language. It keeps one session (engine and transcript)
// per machine it has been attached to, reports the stops of a running
// machine, starts action scripts ("script FILE"), loads symbol files, and
// holds the Watches window.
//
//   auto hud = newDebugHUD(&m);                    // Result<unique_ptr<debugHUD>>
//   (*hud)->open();                                // Alt+D
//   (*hud)->HandleInput(hudInput());               // typed lines run at Enter
//   after the machine's frame: if ((*hud)->PollGateStop() || (*hud)->PollLiveStop()) open ...
//   in the overlay hook: (*hud)->Draw(w, h); (*hud)->DrawWatches(w, h);
//
// The window code wires it into the loop with the free functions at the
// end: openForFront (Alt+D, a stop report, the menus' debugger action),
// showDebugger (the menus' debugger action) and debugHUD::ToggleWatches.
//
// Threading: the window thread only. Every call that reaches a machine
// (commands, stops, the Watches window, attaching) expects the caller to
// hold that machine's lock (Tarvo::mu), since a remote debugger may run the
// same machine from its own task.
//
// Sections (file that defines them):
//   hud.cpp        sessions, opening and closing, settings, commands, stops
//   hud_draw.cpp   drawing, the wrapped rows, the pointer, the grip, the
//                  highlighting
//   hud_input.cpp  the console's input from the window
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/debugger/gui/watch_window.hpp"
#include "app/machine/machine.hpp"
#include "app/scripts/scheduler.hpp"
#include "app/ui/icon_text.hpp"
#include "app/ui/layer_cache.hpp"
#include "base/error.hpp"
#include "kovui/kovuisdl/bdf_text.hpp"
#include "kovui/kovuisdl/renderer.hpp"
#include "kovui/renderer.hpp"
#include "kovui/theme.hpp"
#include "kovui/types.hpp"
#include "pkg/debug/engine.hpp"

namespace tarvo {

using HudClock = std::chrono::steady_clock;

// Lines a transcript keeps.
inline constexpr std::size_t kHudTranscriptLines = 200;
// The opening and closing animation.
inline constexpr std::chrono::milliseconds kHudAnim{220};

struct hudSession {
  debug::Engine* e = nullptr;       // the machine's engine (the machine owns it)
  std::vector<std::string> scroll;  // the transcript, oldest first
};

// A script started from the console, waiting for the window loop.
struct hudScript {
  Tarvo* zx = nullptr;
  std::unique_ptr<Scheduler> sched;
};

// A title-bar button.
struct hudButton {
  std::string_view sprite, hint, command;
};
inline constexpr std::array<hudButton, 3> hudButtons = {{
    {"play", "Run", "run"},
    {"step", "Step into", "step"},
    {"recycle", "Reset", "reset"},
}};

// A run of a transcript line in one ink: 0 plain, 1 address, 2 bytes,
// 3 mnemonic, 4 register or condition, 5 number.
using hudInk = int;
struct hudSpan {
  std::string text;
  hudInk ink = 0;
  friend bool operator==(const hudSpan&, const hudSpan&) = default;
};

class debugHUD {
 public:
  bool active = false;
  // The machine's count of resumes (Tarvo::debugResumes) when last looked at.
  u64 resumesSeen = 0;
  // The letter of the console's own key (Alt+D, Alt+W) that the last frame
  // took, or 0: the X input method may hand its character over a frame late,
  // and it is not typed into the line.
  char32_t tookKey = 0;
  Tarvo* zx = nullptr;
  std::map<const Tarvo*, std::unique_ptr<hudSession>> sessions;
  hudSession* cur = nullptr;
  std::string caption;
  std::unique_ptr<kovuisdl::BDFText> text;  // null when a test draws on its own renderer
  kovuisdl::Renderer renderer;
  kovui::Theme theme;
  std::string fontName;
  int colours = 1;
  int lineGap = 0;
  i64 runBudget = 0;
  watchWindow watches;
  std::string hotButton;
  std::vector<char32_t> input;
  std::optional<hudScript> pending;
  std::function<std::string(Tarvo&)> modelName;
  std::map<std::string, icon> sprites;
  float anim = 0;
  bool opening = false;
  HudClock::time_point animStart{};
  float heightFrac = 0.5f;
  float gripGlow = 0;
  bool resizing = false;

  // What every drawing and measure goes through: renderer, or a test's own.
  kovui::Renderer* draw = &renderer;
  // The panel, the same from one frame to the next while nothing is typed,
  // printed or pointed at: drawn from a texture then.
  layerCache panelCache;
  // The coloured spans of the lines drawn last, so that an unchanged line is
  // not matched against the listing and dump patterns again every frame.
  std::vector<std::pair<std::string, std::vector<hudSpan>>> spansShown;
  // The texts of the panel's head and prompt and the runs of its buttons'
  // sprites, kept so that a steady frame makes none of them again.
  std::string capShown, statusShown, promptShown;
  std::array<std::vector<iconRun>, hudButtons.size()> buttonRuns;
  // The transcript as rows no wider than the panel, as the info windows wrap
  // their lines: what the panel shows, the newest at the bottom. Made again
  // only when the lines, the width or the face change (wrappedWidth -1: wrap
  // anew).
  std::vector<std::string> rows;
  std::vector<std::string> wrappedLines;
  int wrappedWidth = -1;
  int cellW = 8, cellH = 8;  // the face's cell
  // The time now and the wall clock in milliseconds (the cursor's blink);
  // tests set them.
  std::function<HudClock::time_point()> now = [] { return HudClock::now(); };
  std::function<i64()> wallMillis;

  // ---- hud.cpp ----
  void AttachMachine(Tarvo* m, std::string_view newCaption);
  hudSession& sessionFor(Tarvo& m);
  void ForgetMachine(const Tarvo* m);

  void Toggle();
  void open();
  void Close();
  [[nodiscard]] bool Active() const { return active; }
  [[nodiscard]] bool Visible() const { return active || anim > 0; }
  void UpdateAnim();

  void SetFont(std::string_view name);
  void SetRunBudget(i64 millions);
  void SetColours(int scheme) { colours = scheme; }
  void SetLineGap(int pixels) { lineGap = std::clamp(pixels, 0, 10); }

  void HandleInput(const kovui::Input& in);
  void submit();
  void run(std::string_view line);
  void runScript(const std::string& path);
  // The pending script once; {null, null} when none.
  [[nodiscard]] hudScript TakeScript();
  void println(std::string_view text);
  [[nodiscard]] std::string LoadSymbols(const std::string& path);

  bool PollGateStop();
  bool PollLiveStop();
  // Once a turn, before the machine's frame: an open console closes when its
  // machine was resumed from outside it (an action script's resume), so
  // that the machine runs whatever opened the console.
  void FollowResume();

  void ToggleWatches() { watches.Toggle(); }
  [[nodiscard]] bool WatchesShown() const { return watches.shown; }
  bool UpdateWatches(int width, int height, const kovui::Input& in);
  void DrawWatches(int width, int height);

  // ---- hud_draw.cpp ----
  [[nodiscard]] int panelTopY(int windowHeight) const;
  [[nodiscard]] std::array<kovui::Rect, 3> buttonRects(int windowHeight) const;
  void Draw(int windowWidth, int windowHeight);
  // The panel g high from row top down: its buttons, caption, lines and prompt.
  void drawPanel(int windowWidth, int windowHeight, int g, int top);
  void drawSprite(int x, int y, int scale, kovui::Colour colour, const icon& rows);
  void drawRuns(int x, int y, int scale, kovui::Colour colour, const IconBox& box, const std::vector<iconRun>& runs);
  bool UpdatePointer(int windowWidth, int windowHeight, const kovui::Input& in);
  bool UpdateResize(int windowWidth, int windowHeight, const kovui::Input& in);
  void fadeGrip() { gripGlow = std::max(0.0f, gripGlow - 0.06f); }
  void drawLine(std::string_view line, int x, int y, int scale, kovui::Colour colour);
  // Wraps the transcript into rows of at most width pixels at scale 2,
  // unless rows already are its rows at that width.
  void wrapRows(int width);

 private:
  void reportStop(const std::string& why);
};

// A console over the face "SinclairNarrow", attached to m (may be null);
// fails when the face cannot be loaded.
[[nodiscard]] Result<std::unique_ptr<debugHUD>> newDebugHUD(Tarvo* m);
// A console without a face of its own, drawing on r with cells of cellW x
// cellH: for tests and tools that measure the drawing.
[[nodiscard]] std::unique_ptr<debugHUD> newDebugHUDOn(kovui::Renderer& r, int cellW, int cellH, Tarvo* m);

// The face names the console keeps; any other becomes "SinclairNarrow".
[[nodiscard]] std::string hudFontFor(std::string_view name);

// ---- hud_draw.cpp ----
[[nodiscard]] std::vector<hudSpan> hudSpans(std::string_view line);
[[nodiscard]] std::vector<hudSpan> operandSpans(std::string_view text);
// Empty spans dropped, neighbours of one ink joined.
[[nodiscard]] std::vector<hudSpan> joinSpans(std::vector<hudSpan> spans);
// The six colours of a scheme (ink 0 first, replaced when drawn); none for
// scheme 0 and any number without a palette.
[[nodiscard]] std::optional<std::array<kovui::Colour, 6>> hudPalette(int scheme);

// ---- hud_input.cpp ----
// The console's input this frame: the kit's typed characters in the order
// typed, without control characters; Alt drops characters and keys.
[[nodiscard]] kovui::Input hudInput();
// The same rules over a given frame's input.
[[nodiscard]] kovui::Input hudInputFrom(kovui::Input in);
// The pointer alone: position, buttons, wheel and frame time.
[[nodiscard]] kovui::Input pointerInput();

// ---- how the window drives the console ----
// What the console asks of the window; an unset hook is a window without
// that part.
struct hudHost {
  // Whether there is a machine deck; without one the console simply opens.
  bool hasDeck = false;
  // The deck's front machine, or null when it holds none.
  std::function<Tarvo*()> front;
  // "Machine %d - %s" of the front machine.
  std::function<std::string()> frontCaption;
  // The dock starts hiding.
  std::function<void()> hideDock;
};
// Opens the console for the front machine: attached to it with its caption,
// the dock hidden; nothing when the deck holds no machine. The caller holds
// the front machine's lock.
void openForFront(debugHUD& hud, const hudHost& host);
// The menus' debugger action: an open console closes, else openForFront.
void showDebugger(debugHUD& hud, const hudHost& host);

}  // namespace tarvo
