// The cards dialog: the modal panel shown while a snapshot's open waits for
// cards the search could not settle. It says which card is wanted and why it
// was not taken, lists the candidate image files with a verdict on each,
// lets the user choose one or browse for a file, warns before a file that is
// not the recorded card is used, and gives the completion a plan.
//
// HOWTO (the menu bar, each frame while it holds the dialog):
//   auto a = newCardsAsk("game.tvs", false, needs, search, done, nullptr);
//   auto ans = a->frame(r, W, H, in);     // kind 0 nothing, 1 a button, 2 cancel
//   ... act on ans (Load: if (auto plan = a->load()) a->done(*plan);) ...
//   a->draw(r, W, H, theme);
//
// Sections: cards_ask.cpp (states, texts, rows, choices, the plan),
// cards_ask_draw.cpp (layout, input, drawing).
//
// Window thread only. The texts, rows and the search pass are rebuilt only
// when a choice changes; a frame recomputes the buttons and the layout.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/card/card_search.hpp"
#include "kovui/buttons.hpp"
#include "kovui/list.hpp"
#include "kovui/renderer.hpp"
#include "kovui/theme.hpp"
#include "kovui/types.hpp"

namespace tarvo {

// One candidate file of the list.
struct cardRow {
  std::string path;
  i64 size = 0;     // bytes; 0 when the file's status cannot be read
  std::string tag;  // the verdict: "the same card", "IN USE, machine 2", ...
  bool usable = false;
  bool same = false;    // it is the card
  bool layout = false;  // same size and table, another signature
};

// The dialog's states, from the results of all needs.
enum class cardsAskState { asking, warning, ready };

class cardsAsk {
 public:
  std::string title;  // the snapshot's base name
  bool multi = false;
  std::vector<cardNeed> needs;
  std::shared_ptr<cardSearch> search;
  std::function<void(const cardPlan&)> done;
  std::function<void()> cancel;  // may be empty

  bool confirm = false;       // warned once: the next Load goes on
  std::string why;            // a paragraph in DirText after the head lines
  std::vector<size_t> whyAt;  // the indices of its lines among said
  std::vector<std::string> said;
  std::vector<std::string> buttons;  // ids (= labels) in order
  std::string lastDir;
  std::vector<std::string> extra;  // files the user chose
  std::vector<cardRow> rows;
  kovui::List list;
  kovui::ButtonBar bar;
  kovui::Rect panel, listArea, barArea;
  int scale = 1, lineH = 1;
  kovui::Theme theme;

  // cards_ask.cpp
  [[nodiscard]] cardsAskState state() const;
  // The card asked about: the first missing result, else the first inexact
  // one, needs and results in order.
  struct Target {
    cardNeed* need = nullptr;
    cardFound* found = nullptr;
  };
  [[nodiscard]] std::optional<Target> targetCard();
  // A new pass of the search for every need.
  void refind();
  // The text lines, the rows and the buttons.
  void build();
  struct Head {
    std::vector<std::string> lines;
    std::string closing;  // "" none
  };
  [[nodiscard]] Head head();
  // "\"a.img\" (280 MB) was not found" and the like, for "Not loaded: %s".
  [[nodiscard]] std::string missingText() const;
  // The paragraph shown before a Load with inexact cards goes on.
  [[nodiscard]] std::string warning() const;
  // Canonical path of each file another card of the snapshot takes, to its tag.
  [[nodiscard]] std::map<std::string, std::string> takenBy() const;
  void buildRows();
  // "name~                  280 MB  same layout".
  [[nodiscard]] static std::string rowText(const cardRow& row);
  // Moves the selection among usable rows by Up, Down, PageUp, PageDown,
  // Home or End; other keys and no row found leave it.
  void step(kovui::Key k);
  // Every slot-1 card has a file (inexact ones counted).
  [[nodiscard]] bool canLoad() const;
  void setButtons();
  // The file chosen for the card asked about; nothing without one.
  void choose(const std::string& path);
  // The plan, or none while a card is still needed or the warning is shown.
  [[nodiscard]] std::optional<cardPlan> load();
  // The first inexact card goes back to the search's own result.
  void chooseAnother();
  // Where the file chooser for that card starts.
  [[nodiscard]] std::string browseDir(int machine, i64 slot) const;

  // cards_ask_draw.cpp
  void layout(kovui::Renderer& r, int w, int h);
  struct Answer {
    int kind = 0;   // 0 nothing, 1 a button, 2 cancel
    int index = 0;  // the button's index in buttons
    bool enter = false;
    bool operator==(const Answer&) const = default;
  };
  [[nodiscard]] Answer frame(kovui::Renderer& r, int w, int h, const kovui::Input& in);
  void draw(kovui::Renderer& r, int w, int h, const kovui::Theme& th);
  // The small card picture of a row, in its picture cell.
  void cardPicture(kovui::Renderer& r, kovui::Rect cell, bool usable) const;

 private:
  [[nodiscard]] bool rowUsable(int i) const { return i >= 0 && size_t(i) < rows.size() && rows[size_t(i)].usable; }
};

// "THE CARDS OF THE SNAPSHOT" or "THE CARDS OF THE MULTISNAPSHOT".
[[nodiscard]] std::string_view cardsAskHeading(bool multi);

// The dialog with its widgets made and its texts built.
[[nodiscard]] std::unique_ptr<cardsAsk> newCardsAsk(std::string title, bool multi, std::vector<cardNeed> needs,
                                                    std::shared_ptr<cardSearch> search,
                                                    std::function<void(const cardPlan&)> done,
                                                    std::function<void()> cancel);

}  // namespace tarvo
