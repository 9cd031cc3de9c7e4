// The Load Binary window: raw bytes into a running machine. Three tabs:
// "Load file" loads a file at an address (in the CPU's view or into one RAM
// bank or Next page) and can set the program counter; "Peek and Poke" shows
// a hex dump from an address, steps through memory a screen at a time and
// writes typed bytes; "Hot Memory" is the hot memory editor (hot_editor.hpp).
// Every field is checked as it is typed, and a note line says what a button
// would do or why it cannot.
//
//   auto w = newBinaryWindow(zx, 0);
//   w->mono = &monoRenderer;                      // the monospaced face; else r is used
//   if (w->Update(r, W, H, in) == 1) close;        // every frame; w->said: the notice
//   w->Draw(r, W, H, theme);
//
// Sections: binary_window.cpp (state, checks, load, poke, steps, dump),
// binary_window_frame.cpp (layout, input, drawing).
//
// Threads: the window thread. Update and Draw read and write the machine's
// memory, so they run with the machine's lock held: the menu bar runs its
// windows under the lock of the machine in front, which this window serves.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/debugger/gui/hex_box.hpp"
#include "app/debugger/gui/hot_editor.hpp"
#include "app/machine/machine.hpp"
#include "kovui/buttons.hpp"
#include "kovui/checks.hpp"
#include "kovui/dialog.hpp"
#include "kovui/renderer.hpp"
#include "kovui/tabs.hpp"
#include "kovui/text_field.hpp"
#include "kovui/theme.hpp"

namespace tarvo {

// The lines of a hex dump of bytes that start at offset start, per bytes a
// line: "%04X  %-*s %s" (offset, "%02X " per byte padded to 3 x per
// characters, the bytes 32-126 as themselves and "." for the others).
[[nodiscard]] std::vector<std::string> hexDump(int start, std::span<const u8> bytes, int per);

// Typed hexadecimal digits read two by two; a last odd digit is left aside.
struct pokeDigits {
  std::vector<u8> bytes;
  bool odd = false;
};
[[nodiscard]] pokeDigits pokeBytes(std::string_view digits);

// One text input of the shown tab, in focus order.
struct binaryInput {
  kovui::TextField* field = nullptr;
  hexBox* box = nullptr;  // when it is a hex box
  kovui::Rect rect;
  int max = 0;
};

// A place in the peek space counted from its start, and the space's total.
struct peekPlace {
  i64 position = 0;
  i64 total = 0;
};

struct binaryWindow {
  binaryWindow() = default;
  binaryWindow(const binaryWindow&) = delete;
  binaryWindow& operator=(const binaryWindow&) = delete;

  Tarvo* zx = nullptr;
  kovui::Tabs tabs;
  std::unique_ptr<hotEditor> hot;
  kovui::TextField file;
  spacePicker loadMem, peekMem;
  hexBox addr;
  kovui::Checkbox startChk;
  hexBox start;
  bool startTouched = false;
  hexBox pAddr;
  kovui::TextField pBytes;
  kovui::ButtonBar buttons;
  std::unique_ptr<kovui::Dialog> browse;
  // The browse dialog that closed in the last Update, kept for the host to
  // fade out (it takes it); dropped at the next Update.
  std::unique_ptr<kovui::Dialog> closedBrowse;
  bool canLoad = false, canPoke = false, canBack = false, canNext = false;
  std::vector<std::string> dump;
  std::string dumpAt;
  std::string note;
  bool refused = false;
  std::string result;  // the last poke's or failed load's message, until an input changes
  bool resultRefused = false;
  std::string sig;
  std::string said;
  kovui::Renderer* mono = nullptr;
  bool handWanted = false;
  kovui::Rect panel, tabsArea, bodyArea, barArea, fileA, addrA, chkA, startA, pAddrA, pBytesA;
  kovui::Rect memA, dumpA, noteA;
  std::vector<binaryInput> inputs;
  int scale = 1, lineH = 1, labelW = 0, rows = 12, per = 16;
  int hotRows = 12;

  // One frame; 1 when the window is to close.
  int Update(kovui::Renderer& r, int screenW, int screenH, const kovui::Input& in);
  void Draw(kovui::Renderer& r, int screenW, int screenH, const kovui::Theme& theme);

  // binary_window.cpp
  void setButtons();
  void keepInRange();
  [[nodiscard]] std::string inputsSig() const;
  void refreshState();
  void loadState();
  void peekState();
  // Why count bytes at address of the space page would not be written, or "".
  [[nodiscard]] std::string problem(int page, int address, int count) const;
  [[nodiscard]] peekPlace peekLinear() const;
  // The action of a button ("close", "browse", "load", "poke", "back",
  // "next"); 1 when the window is to close.
  int doButton(std::string_view id);
  // True when the file was loaded.
  bool doLoad();
  void doPoke();
  void doStep(int direction);
  void openBrowse();

  // binary_window_frame.cpp
  void layout(kovui::Renderer& r, int screenW, int screenH);
  void updateBoxes(kovui::Renderer& r, const kovui::Input& in);
  void focus(int index);
  void blurAll();
  void drawDump(kovui::Renderer& r, kovui::Renderer& m, const kovui::Theme& theme);
  [[nodiscard]] kovui::Renderer& monoOr(kovui::Renderer& r) const { return mono ? *mono : r; }
  [[nodiscard]] spacePicker& tabPicker() { return tabs.Selected == 0 ? loadMem : peekMem; }
};

// The window for the machine with the tab shown (0 Load file, 1 Peek and
// Poke, 2 Hot Memory).
[[nodiscard]] std::unique_ptr<binaryWindow> newBinaryWindow(Tarvo& zx, int tab);

}  // namespace tarvo
