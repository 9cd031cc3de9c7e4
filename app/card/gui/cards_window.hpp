// The SD CARDS window: the card images of one Next's boot-files folder, the
// cards in its slots and any card file the user adds, with what each is and
// which machine holds it. From it a card is booted from, put in slot 2 or
// taken out, copied, renamed, deleted, made bootable, or made new.
//
//   auto w = newCardsWindow(m, 1, files.Dir, readOnly, use);
//   switch (w->Update(r, W, H, in)) { case 1: close; case 2: boot from w->bootCard; }   // every frame
//   w->Draw(r, W, H, theme);
//
// Sections: cards_window.cpp (listing, rows, buttons, actions, the questions,
// the tasks), cards_window_draw.cpp (layout, input, drawing).
//
// Threads: the window is used by the window thread, which also holds the
// machine's lock while the window changes the machine's slots. A copy or a
// make-bootable task runs on a thread of the window; it shares only the
// fields under mu. Destroying the window cancels a running task and joins it.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/card/card_use.hpp"
#include "app/machine/machine.hpp"
#include "app/ui/question.hpp"
#include "base/error.hpp"
#include "kovui/buttons.hpp"
#include "kovui/dialog.hpp"
#include "kovui/list.hpp"
#include "kovui/renderer.hpp"
#include "kovui/theme.hpp"

namespace tarvo {

// The sizes of the two new cards: 280 MiB and 1 GiB.
inline constexpr i64 kSmallCardBytes = 293601280, kLargeCardBytes = 1073741824;

// The sentence every change of slot 2 ends with.
inline constexpr std::string_view kRemountSentence =
    "NextZXOS sees the change after M and then Y in its Browser (remount), or after a reset.";

// One card image of the list.
struct cardEntry {
  std::string path;
  i64 size = 0;         // bytes; 0 when opening it failed
  bool system = false;  // it passes the strict card check: it boots a Next
  std::string why;      // when not system: why (the open's or the check's error)
};

// A copy that never overwrites: the target is created new (0644), filled in
// pieces of 1 MiB with progress(done, total) after each, and deleted again on
// any error, a stop requested on ctx included ("cancelled").
using copyProgress = std::function<void(i64 done, i64 total)>;
[[nodiscard]] Result<void> copyCard(std::stop_token ctx, const std::string& from, const std::string& to,
                                    const copyProgress& progress);
// What a card file is: its size and whether it boots a Next.
[[nodiscard]] cardEntry describeCard(const std::string& path);
// The folder's *.img files in name order, then the extra paths that exist;
// each file once (by its absolute path), described.
[[nodiscard]] std::vector<cardEntry> listCards(const std::string& folder, const std::vector<std::string>& extra);

class cardsWindow {
 public:
  cardsWindow() = default;
  cardsWindow(const cardsWindow&) = delete;
  cardsWindow& operator=(const cardsWindow&) = delete;
  ~cardsWindow();

  Tarvo* zx = nullptr;
  i64 machine = 1;
  bool must = false;
  std::string dir;
  std::string taken;
  bool readOnly = false;
  std::function<cardUse(const std::string&)> use;
  std::vector<cardEntry> cards;
  std::vector<std::string> extra;
  kovui::List list = kovui::NewList();
  kovui::ButtonBar buttons;
  std::unique_ptr<kovui::Dialog> browse;
  // The browse dialog that closed in the last Update, kept for the host to
  // fade out (it takes it); dropped at the next Update.
  std::unique_ptr<kovui::Dialog> closedBrowse;
  std::shared_ptr<const kovui::FS> browseFS;  // the chooser's file system; null: the system's
  std::optional<cardQuestion> ask;
  std::string note;
  std::string bootCard;
  std::mutex mu;
  // Under mu.
  bool copying = false;
  i64 done = 0, total = 0;
  std::optional<Error> copyErr;
  std::string copyDst;
  bool copied = false;
  // Window thread only.
  std::function<void()> cancel;
  bool making = false;
  kovui::Theme theme;
  kovui::Rect panel, listArea, barArea, progress;
  std::vector<std::string> head;
  int scale = 1, lineH = 1;
  std::FILE* out = stdout;  // the "Card renamed" and "Card deleted" lines

  // cards_window.cpp
  void refresh();
  [[nodiscard]] std::string where(const std::string& path) const;
  [[nodiscard]] std::string row(const cardEntry& e) const;
  [[nodiscard]] std::vector<std::string> headLines() const;
  void setButtons();
  // The action of a button id: 0 stay open, 1 close, 2 boot from bootCard.
  int act(std::string_view id);
  [[nodiscard]] bool isStandard(const std::string& path) const;
  [[nodiscard]] std::string systemSource() const;
  [[nodiscard]] const cardEntry* selected() const;
  void selectPath(const std::string& path);
  void startCopy(const cardEntry& e);
  void startBootable(const cardEntry& e);
  void finishCopy();
  [[nodiscard]] bool taskRunning();
  void startRename(const cardEntry& e);
  void startDelete(const cardEntry& e);
  int updateAsk(const kovui::Input& in);
  void answer();
  void renameCard(const std::string& from, const std::string& to);
  void deleteCard(const std::string& path);

  // cards_window_draw.cpp
  void layout(kovui::Renderer& r, int w, int h);
  // One frame: 0 stay open, 1 close, 2 close and boot from bootCard.
  int Update(kovui::Renderer& r, int w, int h, const kovui::Input& in);
  void Draw(kovui::Renderer& r, int w, int h, const kovui::Theme& th);
  void cardPicture(kovui::Renderer& r, kovui::Rect at, bool boots) const;

 private:
  [[nodiscard]] cardUse useOf(const std::string& path) const;
  [[nodiscard]] bool hasChain() const;
  [[nodiscard]] std::string slot1() const;
  [[nodiscard]] std::string slot2() const;
  // A copy or make-bootable task's work on the task's thread: its error, if any.
  using taskWork = std::function<std::optional<Error>(std::stop_token, const copyProgress&)>;
  // Starts work after any earlier task, its progress shown toward size bytes;
  // finishCopy reports on dst (as made bootable when bootable).
  void startTask(i64 size, const std::string& dst, bool bootable, taskWork work);
  std::thread task_;
};

// The window for machine m (number in the deck) over the boot-files folder
// dir; use answers which machine holds a card. The cards are listed.
[[nodiscard]] std::unique_ptr<cardsWindow> newCardsWindow(Tarvo& m, i64 number, const std::string& dir, bool readOnly,
                                                          std::function<cardUse(const std::string&)> use);

}  // namespace tarvo
