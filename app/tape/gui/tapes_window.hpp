// The "TAPES" window: the tape library (recent tapes and the tapes folder) as
// aligned rows or a grid of loading-screen pictures, the blocks of the chosen
// tape, and the buttons that load, rename or delete a tape file.
//
//   auto w = newTapesWindow("tapes", recentFn, renamedFn);
//   switch (w->Update(r, W, H, in)) { case 1: close; case 2: load w->chosen; }
//   w->Draw(r, W, H, theme);
//   w->close();   // frees the pictures
//
// Sections: tapes_window.cpp (model, cache, input, actions),
// tapes_window_draw.cpp (layout, texts, drawing). Window thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/tape/summary.hpp"
#include "app/tape/tape_library.hpp"
#include "app/ui/card_question.hpp"
#include "kovui/buttons.hpp"
#include "kovui/list.hpp"
#include "kovui/renderer.hpp"
#include "kovui/theme.hpp"
#include "pkg/imaging/formats.hpp"

namespace tarvo {

// Where the thumbnails live: pictures made into textures, drawn scaled and
// freed. Ids are above 0; 0 means the picture could not be made.
class thumbTextures {
 public:
  virtual ~thumbTextures() = default;
  virtual int make(const imaging::Picture& pic) = 0;
  virtual void draw(int id, float x, float y, float w, float h) = 0;
  virtual void free(int id) = 0;
};
// Bilinear textures of the current window.
[[nodiscard]] std::unique_ptr<thumbTextures> windowThumbs();

// The cached reading of one tape file.
struct tapeEntry {
  tapeSummary sum;
  std::string err;  // why reading failed; empty when it was read
  std::vector<tapeLine> rows;
  std::optional<imaging::Picture> pic;
  int tex = 0;  // the picture's texture id
  bool made = false;
  long used = 0;  // the frame the picture was last drawn in
};

// The name without its extension (from the last dot of the last element).
[[nodiscard]] std::string tapeStem(std::string_view name);
// Stem, type in capitals, size in words and the date as YYYY-MM-DD.
[[nodiscard]] std::vector<std::string> tapeCells(const tapeFile& f);
[[nodiscard]] std::string tapeRow(const tapeFile& f);
[[nodiscard]] std::string tapeCaption(const tapeFile& f);
// "path|size|nanoseconds": a file's cache key as listed.
[[nodiscard]] std::string entryKey(const tapeFile& f);

class tapesWindow {
 public:
  std::string dir;
  std::function<std::vector<std::string>()> recent;
  std::function<void(const std::string&, const std::string&)> renamed;
  std::vector<tapeFile> all;
  kovui::List list = kovui::NewList();
  kovui::ButtonBar buttons;
  std::optional<cardQuestion> ask;
  std::string note;
  std::map<std::string, tapeEntry> entries;
  long frame = 0;
  int budget = 0;
  float clock = 0;
  std::pair<int, float> click{-1, 0.0f};
  std::string chosen;
  int blockTop = 0;
  bool blocksFocus = false;
  int lastSel = -2;
  kovui::Rect panel, listArea, blockArea, barArea;
  std::vector<std::string> head;
  int scale = 0, lineH = 1, blockLines = 7;
  std::unique_ptr<thumbTextures> thumbs;  // null: no pictures are made
  std::FILE* out = stdout;                // standard output's lines

  // tapes_window.cpp
  void refresh();
  [[nodiscard]] const tapeFile* selected() const;
  tapeEntry* entryFor(bool force, const tapeFile& f);
  [[nodiscard]] const std::vector<tapeLine>* blocksOf() const;
  [[nodiscard]] std::pair<std::string, std::string> detail(const tapeFile& f) const;
  [[nodiscard]] std::vector<std::string> headLines() const;
  void setButtons();
  int perform(std::string_view id);
  int Update(kovui::Renderer& r, int w, int h, const kovui::Input& in);
  void close();

  // tapes_window_draw.cpp
  void layout(kovui::Renderer& r, int w, int h);
  void fillItems(kovui::Renderer* r);
  [[nodiscard]] std::vector<std::string> alignedRows(kovui::Renderer& r) const;
  [[nodiscard]] std::string captionFor(kovui::Renderer* r, const tapeFile& f) const;
  void drawThumb(kovui::Renderer& r, kovui::Rect box, const tapeFile& f);
  void evict();
  void drawBlocks(kovui::Renderer& r, const kovui::Theme& th);
  void Draw(kovui::Renderer& r, int w, int h, const kovui::Theme& th);

 private:
  void answer();
  void rename(const std::string& from, const std::string& to);
  void remove(const std::string& path);
  void clampBlocks();
  void drop(tapeEntry& e);
};

[[nodiscard]] std::unique_ptr<tapesWindow> newTapesWindow(
    std::string dir, std::function<std::vector<std::string>()> recent,
    std::function<void(const std::string&, const std::string&)> renamed);

}  // namespace tarvo
