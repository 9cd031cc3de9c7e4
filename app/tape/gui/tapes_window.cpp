// The tapes window's model: the library, the summary cache, the input and
// the load, rename and delete actions.
#include "app/tape/gui/tapes_window.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>

#include <fmt/format.h>

#include "app/capture/pictures.hpp"
#include "app/ui/file_window.hpp"
#include "base/file.hpp"
#include "base/path.hpp"
#include "base/text.hpp"
#include "gfx/texture.hpp"

namespace tarvo {

namespace {

namespace fs = std::filesystem;

// Keeps the list of tapes, a cache of what was read from them, and the actions on the chosen one.
// Update runs once a frame: it refills the read budget, hands input to an open question if there
// is one, and otherwise lays the window out, reads the chosen tape and handles keys, wheel, list
// and buttons in that order. Keys, double clicks and buttons act through perform, whose result
// Update passes on: 0 stay open, 1 close, 2 load the path in chosen. Rename and delete go through
// a question first, and refresh then rebuilds the list and drops cache entries that no longer
// match a listed file.
constexpr std::size_t kMaxTapeBytes = std::size_t{64} << 20;
constexpr float kDoubleClick = 0.4f;
constexpr int kReadsPerFrame = 2;

struct ButtonDef {
  std::string_view id, label;
};

// A small local upload: a picture as a bilinear texture of the current window.
class gfxThumbs final : public thumbTextures {
 public:
  // Ids count up from 1 and are not used again after free, so an old id can't reach a newer
  // texture. A failed upload returns 0 and uses up no id.
  int make(const imaging::Picture& pic) override {
    auto t = gfx::Texture::FromRGBA(pic.width, pic.height, pic.pixels);
    if (!t) return 0;
    t->SetFilter(gfx::Filter::Bilinear);
    const int id = ++next_;
    made_.emplace(id, std::move(*t));
    return id;
  }
  void draw(int id, float x, float y, float w, float h) override {
    const auto it = made_.find(id);
    if (it == made_.end()) return;
    const gfx::Texture& t = it->second;
    gfx::DrawTexturePro(t, {0, 0, float(t.Width()), float(t.Height())}, {x, y, w, h}, {255, 255, 255, 255});
  }
  void free(int id) override { made_.erase(id); }

 private:
  std::map<int, gfx::Texture> made_;
  int next_ = 0;
};

}  // namespace

std::unique_ptr<thumbTextures> windowThumbs() { return std::make_unique<gfxThumbs>(); }

// Size and time are part of the key, so a file changed on disk gets a new key at the next refresh
// and is read again, while its old entry is dropped there.
std::string entryKey(const tapeFile& f) {
  const auto sys = std::chrono::file_clock::to_sys(f.When);
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(sys.time_since_epoch()).count();
  return fmt::format("{}|{}|{}", f.Path, f.Size, ns);
}

// Leaves thumbs null, so the caller sets it before the first frame if pictures are wanted. The
// refresh here lists the files but reads none of them.
std::unique_ptr<tapesWindow> newTapesWindow(std::string dir, std::function<std::vector<std::string>()> recent,
                                            std::function<void(const std::string&, const std::string&)> renamed) {
  auto w = std::make_unique<tapesWindow>();
  w->dir = std::move(dir);
  w->recent = std::move(recent);
  w->renamed = std::move(renamed);
  w->list.Columns = 3;
  w->list.NoToolbar = true;
  w->refresh();
  return w;
}

// The pointer goes into all and is valid only until refresh replaces that vector. Null means an
// empty list or an index out of range.
const tapeFile* tapesWindow::selected() const {
  const int s = list.Selected;
  return s >= 0 && std::size_t(s) < all.size() ? &all[std::size_t(s)] : nullptr;
}

// Clears made and tex, so dropping the same entry twice frees its texture once.
void tapesWindow::drop(tapeEntry& e) {
  if (e.made && thumbs) thumbs->free(e.tex);
  e.made = false;
  e.tex = 0;
}

void tapesWindow::refresh() {
  const tapeFile* s = selected();
  // The path is copied because s points into all, which the next statement replaces. The selection
  // is found again by path, as indexes can shift when files come or go.
  const std::string keep = s ? s->Path : std::string();
  all = tapeLibrary(dir, recent ? recent() : std::vector<std::string>{});
  list.Selected = -1;
  for (std::size_t i = 0; i < all.size(); i++)
    if (!keep.empty() && all[i].Path == keep) list.Selected = int(i);
  // When the earlier choice is gone, the first tape is chosen; -1 remains only for an empty list.
  if (list.Selected < 0 && !all.empty()) list.Selected = 0;
  std::set<std::string> keys;
  for (const tapeFile& f : all) keys.insert(entryKey(f));
  for (auto it = entries.begin(); it != entries.end();) {
    if (keys.contains(it->first)) {
      ++it;
      continue;
    }
    // The texture must be freed before the entry is erased, since the entry holds the only record
    // of its id.
    drop(it->second);
    it = entries.erase(it);
  }
}

// Returns the cached entry or reads the file now. Null comes back only when force is false and
// this frame's budget is spent; the caller then tries again in a later frame. The pointer stays
// valid until that entry is erased, as std::map doesn't move its nodes.
tapeEntry* tapesWindow::entryFor(bool force, const tapeFile& f) {
  const std::string key = entryKey(f);
  if (auto it = entries.find(key); it != entries.end()) return &it->second;
  if (!force && budget <= 0) return nullptr;
  // A forced read counts too: with a budget of 2, reading the chosen tape in Update leaves one
  // read for the thumbnails drawn in the same frame.
  budget--;
  tapeEntry e;
  auto bytes = ReadFile(f.Path, kMaxTapeBytes);
  if (!bytes) {
    // A failure is cached like a success, so an unreadable file isn't opened again in each frame.
    e.err = plainError(bytes.error());
  } else {
    e.sum = summariseTape(*bytes, f.Ext == "tzx");
    e.rows = e.sum.Lines;
    if (!e.sum.Screen.empty())
      if (auto pic = decodeShotSCR(e.sum.Screen)) e.pic = std::move(*pic);
    if (e.pic && thumbs) {
      e.tex = thumbs->make(*e.pic);
      e.made = e.tex > 0;
    }
  }
  return &entries.emplace(key, std::move(e)).first->second;
}

// Only looks in the cache and never reads a file. Null means nothing is chosen or the tape isn't
// cached, whereas an empty vector means it has no blocks or could not be read.
const std::vector<tapeLine>* tapesWindow::blocksOf() const {
  const tapeFile* s = selected();
  if (!s) return nullptr;
  const auto it = entries.find(entryKey(*s));
  return it == entries.end() ? nullptr : &it->second.rows;
}

void tapesWindow::clampBlocks() {
  const std::vector<tapeLine>* rows = blocksOf();
  const int n = rows ? int(rows->size()) : 0;
  // Keeps the last page full: 20 rows with 7 lines shown allow a blockTop of 0 to 13. With fewer
  // rows than lines the limit is 0.
  blockTop = std::min(std::max(n - blockLines, 0), std::max(blockTop, 0));
}

std::pair<std::string, std::string> tapesWindow::detail(const tapeFile& f) const {
  const auto it = entries.find(entryKey(f));
  if (it == entries.end()) return {f.Path, "Reading the tape..."};
  const tapeEntry& e = it->second;
  if (!e.err.empty()) return {f.Path, "This file cannot be read: " + e.err};
  std::string ext = f.Ext;
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string text = fmt::format("{}, {}, {}. ", ext, humanBytes(f.Size), CountOf(e.rows.size(), "block"));
  text += e.sum.ScreenAt <= 0 ? "There is no screen on it."
                              : fmt::format("The screen shown is in block {}.", e.sum.ScreenAt);
  if (!e.sum.Partial.empty()) text += " The file ends early: " + e.sum.Partial + ".";
  return {f.Path, text};
}

// Falls back to dir as given when no absolute path can be made.
std::vector<std::string> tapesWindow::headLines() const {
  std::string abs = AbsPath(dir);
  if (abs.empty()) abs = dir;
  return {"Folder: " + abs + "/ (and tapes from elsewhere)",
          fmt::format("{} {}. Load puts the chosen one in the deck.", all.size(), all.size() == 1 ? "tape" : "tapes")};
}

void tapesWindow::setButtons() {
  const bool none = selected() == nullptr;
  buttons.Buttons = {
      {.ID = "load", .Label = "Load", .Disabled = none},
      {.ID = "rename", .Label = "Rename", .Disabled = none},
      {.ID = "delete", .Label = "Delete", .Disabled = none},
      {.ID = "layout", .Label = list.Columns == 1 ? "Grid" : "Rows"},
      {.ID = "close", .Label = "Close"},
  };
}

// The buttons are rebuilt first so that Disabled matches the present selection. Load, rename and
// delete are disabled without one, which is why s can be used below without a null check.
int tapesWindow::perform(std::string_view id) {
  setButtons();
  const auto b = std::ranges::find_if(buttons.Buttons, [id](const kovui::BarButton& x) { return x.ID == id; });
  if (b == buttons.Buttons.end() || b->Disabled) return 0;
  const tapeFile* s = selected();
  if (id == "close") return 1;
  if (id == "layout") {
    list.Columns = list.Columns == 1 ? 3 : 1;
    return 0;
  }
  if (id == "load") {
    chosen = s->Path;
    return 2;
  }
  if (id == "rename") {
    // The stem is a prefix of the name, so the rest is the extension with its dot: "game.tzx"
    // gives "game" and ".tzx". The question edits the stem and answer puts ext back through
    // renameTargetExt.
    const std::string stem = tapeStem(s->Name);
    ask = cardQuestion{.kind = kQuestionRename,
                       .path = s->Path,
                       .size = s->Size,
                       .text = stem,
                       .noun = "tape",
                       .ext = s->Name.substr(stem.size())};
    ask->build();
  } else if (id == "delete") {
    ask = cardQuestion{
        .kind = kQuestionDelete, .path = s->Path, .size = s->Size, .noun = "tape", .sizeText = humanBytes(s->Size)};
    ask->build();
  }
  return 0;
}

void tapesWindow::rename(const std::string& from, const std::string& to) {
  (void)renameListedFile({note, out, "Tape"}, from, to, [&] {
    // The callback runs before refresh, so a recent list that it updates is already current when
    // it is read again.
    if (renamed) renamed(from, to);
    refresh();
    // refresh looks for the old path, which is gone, so the renamed tape is chosen here by its new
    // one.
    for (std::size_t i = 0; i < all.size(); i++)
      if (all[i].Path == to) list.Selected = int(i);
    // Marks the selection as seen; otherwise Update would take it for a new choice and clear note.
    lastSel = list.Selected;
  });
}

void tapesWindow::remove(const std::string& path) {
  const auto erase = [](const std::string& p) {
    std::error_code ec;
    // fs::remove returns false without an error code when the file is missing, so that case gets
    // its own message. An empty string means success.
    if (!fs::remove(p, ec) || ec) return ec ? ec.message() : std::string("file does not exist");
    return std::string();
  };
  if (!removeListedFile({note, out, "Tape"}, list, path, erase, [this] {
        refresh();
        return int(all.size());
      }))
    return;
  lastSel = list.Selected;
  blockTop = 0;
}

void tapesWindow::answer() {
  answerFileQuestion(
      ask, [this](const std::string& p, const std::string& typed) { return renameTargetExt(p, typed, ask->ext); },
      [this](const std::string& from, const std::string& to) { rename(from, to); },
      [this](const std::string& p) { remove(p); });
}

// An open question takes the input alone, but the budget is refilled before that, so thumbnails go
// on loading behind it.
int tapesWindow::Update(kovui::Renderer& r, int w, int h, const kovui::Input& in) {
  frame++;
  budget = kReadsPerFrame;
  clock += in.Dt;
  if (ask) {
    if (updateFileQuestion(ask, in, note)) answer();
    return 0;
  }
  // The items must exist before layout, which measures the first one to get the row height.
  fillItems(&r);
  layout(r, w, h);
  // Reading the chosen tape before the keys lets End and the Page keys work with its real block
  // count.
  if (const tapeFile* s = selected()) (void)entryFor(true, *s);
  const int n = int(all.size());
  const auto reveal = [&] { list.Reveal(listArea, lineH); };
  for (kovui::Key k : in.Keys) {
    switch (k) {
      case kovui::Key::Enter:
        if (const int res = perform("load")) return res;
        break;
      case kovui::Key::Escape: return 1;
      case kovui::Key::Tab: blocksFocus = !blocksFocus; break;
      case kovui::Key::Up:
      case kovui::Key::Down:
      case kovui::Key::Left:
      case kovui::Key::Right:
        if (blocksFocus) {
          blockTop += k == kovui::Key::Up || k == kovui::Key::Left ? -1 : 1;
        } else {
          (void)list.Step(k);
          reveal();
        }
        break;
      case kovui::Key::PageUp:
      case kovui::Key::PageDown: {
        const int dir = k == kovui::Key::PageUp ? -1 : 1;
        if (blocksFocus) {
          blockTop += dir * blockLines;
        } else if (n > 0) {
          // A page is two rows of the grid, or two tapes in the single column: with 3 columns and
          // 8 tapes, PageDown from 4 aims at 10 and stops at 7.
          list.Selected = std::clamp(list.Selected + dir * 2 * std::max(list.Columns, 1), 0, n - 1);
          reveal();
        }
        break;
      }
      case kovui::Key::Home:
      case kovui::Key::End: {
        const bool home = k == kovui::Key::Home;
        if (blocksFocus) {
          const std::vector<tapeLine>* rows = blocksOf();
          // End goes past the last page on purpose; clampBlocks after the switch brings it back.
          blockTop = home ? 0 : (rows ? int(rows->size()) : 0);
        } else if (n > 0) {
          list.Selected = home ? 0 : n - 1;
          reveal();
        }
        break;
      }
      default: break;
    }
    clampBlocks();
  }
  if (in.Wheel != 0 && blockArea.Contains(in.MouseX, in.MouseY)) {
    blockTop -= int(in.Wheel * 3);
    clampBlocks();
  }
  if (in.LeftPressed) {
    if (blockArea.Contains(in.MouseX, in.MouseY))
      blocksFocus = true;
    else if (listArea.Contains(in.MouseX, in.MouseY))
      blocksFocus = false;
  }
  kovui::Input listIn = in;
  // Over the blocks the wheel scrolls only them, so the list gets a copy of the input without it.
  if (blockArea.Contains(in.MouseX, in.MouseY)) listIn.Wheel = 0;
  if (const kovui::ListEvent ev = list.Update(listArea, lineH, listIn); ev.ok && ev.action == kovui::ListClicked) {
    // Two clicks on the same item less than 0.4 apart on clock count as a double click, such as
    // 10.0 and 10.3. The stored index is then reset to -1, so a third click starts a new pair.
    if (ev.index == click.first && clock - click.second < kDoubleClick) {
      click = {-1, 0.0f};
      return perform("load");
    }
    click = {ev.index, clock};
  }
  // Catches a changed selection whether keys or the mouse caused it, and starts the new tape's
  // blocks at the top.
  if (list.Selected != lastSel) {
    lastSel = list.Selected;
    blockTop = 0;
    note.clear();
  }
  setButtons();
  const auto textW = [&r, this](std::string_view s) { return r.TextWidth(s, scale); };
  if (const auto p = buttons.Update(barArea, lineH, textW, in); p.pressed) return perform(p.id);
  return 0;
}

void tapesWindow::close() {
  for (auto& [key, e] : entries) drop(e);
  entries.clear();
}

}  // namespace tarvo
