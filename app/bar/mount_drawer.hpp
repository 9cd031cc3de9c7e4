// The mount drawer: a panel of slot cards, one per writable medium of the
// machine in front (the card in SD slot 2 of a Next, the disk in a +3's
// drive), that slides down from the window's top edge while the left button
// drags and for 1.4 s after a drop meant for a medium. Dropped files go onto
// the medium whose card lies under the drop; one sentence reports the result.
// The drawer also owns the window's notice toast: every message is posted
// with say and shown as a toast.
//
// HOWTO:
//   auto drawer = newMountDrawer(&first, device);   // once, for the window's life
//   drawer->front = [&] { return &deck->Front(); };
//   drawer->display = dm;                              // its top follows a fixed bar
//   each frame: drawer->Update(busy, in); drawer->Tick(w, h, dt);
//   overlay pass: if (drawer->armed || drawer->anim > 0) drawer->Draw(r, w, h, theme); drawer->DrawToast(w, h);
//   drops: if (!drawer->TryDrop(paths, x)) ... the loader;  drawer->copyToCard(paths, x);
//   shutdown: drawer->Unload();
//
// Ownership and threading: the window thread only; the machines and the
// canvas device are lent and outlive the drawer. Drops run under the front
// machine's lock.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/machine/machine.hpp"
#include "app/ui/toast.hpp"
#include "base/types.hpp"
#include "canvas/cache.hpp"
#include "canvas/context.hpp"
#include "canvas/device.hpp"
#include "kovui/kovuisdl/bdf_text.hpp"
#include "kovui/renderer.hpp"
#include "kovui/theme.hpp"
#include "kovui/types.hpp"

namespace tarvo {

class DisplayManager;

using mountSlotKind = int;
inline constexpr mountSlotKind kSlotCard = 0, kSlotDrive = 1;

// One medium offered by the drawer.
struct mountSlot {
  std::string label;  // "SD slot 2" or "+3 Drive A"
  mountSlotKind kind = kSlotCard;
  std::string contents;  // the image's base name, or "empty"
  std::string free;      // the image file's size; empty when unknown or the slot takes nothing
  std::string path;      // the image file
  bool target = false;   // files can be added
  std::string reason;    // "read-only", "no disk in the drive" or empty
};

// The width of a slot card, the gap between cards, and how long the drawer
// takes to slide and stays open after a drop.
inline constexpr int kSlotWidth = 200, kSlotGap = 14;
inline constexpr std::chrono::nanoseconds kDrawerSlide = std::chrono::milliseconds(220);
inline constexpr std::chrono::nanoseconds kDrawerAfterDrop = std::chrono::milliseconds(1400);

// The x of the first of n cards in a window w wide: the row is centred.
[[nodiscard]] constexpr int slotRowX(int n, int w) { return (w - (kSlotWidth + kSlotGap) * n + kSlotGap) / 2; }

// Whether every path has one of the 11 extensions a machine loads by itself
// (an empty list does not count).
[[nodiscard]] bool allMachineLoadable(const std::vector<std::string>& paths);
// Whether the machine has a card in SD slot 2 or a switched-on floppy controller.
[[nodiscard]] bool hasDrawerMedia(Tarvo& m);
// Whether the machine has a card in SD slot 2.
[[nodiscard]] bool hasSlot2Card(Tarvo& m);

// "Four files have been added to game.img in SD slot 2", "a.tap, b.tap and
// c.txt have been added to ...": the host files' base names.
[[nodiscard]] std::string mountSuccessMsg(const std::vector<std::string>& files, const mountSlot& slot);
// "LOADER.BIN and GAME added to work.dsk in +3 Drive A": the +3 names.
[[nodiscard]] std::string floppySuccessMsg(const std::vector<std::string>& names, const mountSlot& slot);

class mountDrawer {
 public:
  using time_point = std::chrono::steady_clock::time_point;

  // ---- the notice toast ----
  // Posts a message: the toast shows it, also when it repeats the last one.
  void say(std::string_view text);

  // ---- the frame ----
  // Follows the front machine, slides, and opens or closes by the mouse (a
  // left-button drag of more than 6 pixels opens it, the release closes it;
  // busy closes it). Gives armed.
  bool Update(bool busy, const kovui::Input& in);
  // The re-mount keystrokes, then the toast's frame in a w x h window.
  void Tick(i64 w, i64 h, float dt);
  // The panel and its cards, while armed or sliding; text through r.
  void Draw(kovui::Renderer& r, int w, int h, const kovui::Theme& th);
  // The toast, while it shows a message.
  void DrawToast(i64 w, i64 h);

  // ---- drops ----
  // Dropped files the loader cannot take all of, onto the medium under x
  // (the card path or the floppy path); false when the loader is to take
  // them (no media, or every file is one a machine loads).
  bool TryDrop(const std::vector<std::string>& paths, int x);
  // The same for files the drop planning sends to the card, whatever they are.
  bool copyToCard(const std::vector<std::string>& paths, int x);

  // Releases the canvas and its cache.
  void Unload();

  // ---- the parts the above are made of ----
  void follow();
  void advance();
  void open();
  void close();
  void reveal();
  void rebuildSlots();
  // The index of the card under x, else of the first slot with target, else 0.
  [[nodiscard]] size_t slotForDrop(int x) const;
  void mount(const mountSlot& slot, const std::vector<std::string>& paths);
  void mountCard(const mountSlot& slot, const std::vector<std::string>& paths);
  void mountFloppy(const mountSlot& slot, const std::vector<std::string>& paths);
  // Puts the card file into slot 2 again when it is the one there.
  [[nodiscard]] Result<void> reinsertIfLive(const mountSlot& slot);
  void armRemount();
  void driveRemount();
  [[nodiscard]] time_point clock() const { return now ? now() : std::chrono::steady_clock::now(); }

  Tarvo* zx = nullptr;
  std::vector<mountSlot> slots;
  bool armed = false;
  float anim = 0;
  bool opening = false;
  time_point start{};
  i32 pressX = 0, pressY = 0;
  bool pressed = false;
  time_point autoCloseAt{};
  std::unique_ptr<kovuisdl::BDFText> toastTxt;
  std::unique_ptr<tarvo::toast> toast;  // null: the Sinclair face did not load
  std::string msg;
  i64 seq = 0;
  i64 remountPhase = 0, remountStep = 0;
  Tarvo* remountZX = nullptr;
  std::function<Tarvo*()> front;  // the deck's front machine; unset before the deck exists
  std::unique_ptr<canvas::Context> round;
  std::unique_ptr<canvas::SharedCache> roundCache;
  canvas::Device* device = nullptr;  // lent; null: nothing is drawn
  std::function<time_point()> now;   // the clock; unset: the steady clock
  int width = 0;                     // the window's width at the last Tick or Draw
  int mouseX = -1, mouseY = -1;      // the pointer at the last Update
  // The window's display, lent: the drawer hangs below the strip a fixed
  // menu bar takes at the window's top. Null: from the top edge.
  const DisplayManager* display = nullptr;
};

// A closed drawer for m drawing through device (null: it draws nothing), with
// its toast over the Sinclair face when that face loads.
[[nodiscard]] std::unique_ptr<mountDrawer> newMountDrawer(Tarvo* m, canvas::Device* device);

}  // namespace tarvo
