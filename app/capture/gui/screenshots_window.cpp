/*
 * Shows a folder's screenshots as a grid of thumbnails or as text rows, and starts renaming,
 * deleting and the preview. Each frame, Update refills the thumbnail budget and gives the input to
 * an open preview, else to an open question, else to the list and the buttons; Draw then paints
 * and trims the thumbnail cache. The selection is an index into the listed files, so refresh
 * carries it over a new listing by path. Thumbnails are decoded while they are drawn and cached by
 * path, size and time, so a changed file gets a fresh one after the next refresh.
 */
#include "app/capture/gui/screenshots_window.hpp"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>

#include <fmt/format.h>

#include "app/capture/capture.hpp"
#include "app/ui/file_window.hpp"
#include "app/ui/text_fit.hpp"
#include "kovui/text_modal.hpp"

namespace tarvo {

namespace fs = std::filesystem;

namespace {

// A threshold, not a trimming target: up to 48 entries evict does nothing, and above that it drops
// every entry not marked as used in the current frame.
constexpr int kThumbsKept = 48;
// Decoding happens inside Draw, so this limits how long one frame can take: six new cells fill
// over three frames.
constexpr int kThumbsPerFrame = 2;
// Seconds, measured on the clock that Update sums from the input's Dt.
constexpr float kDoubleClick = 0.4f;
constexpr kovui::Colour kMarkColour{153, 153, 153, 255};

std::string upper(std::string_view s) {
  std::string o(s);
  for (char& c : o) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return o;
}

std::string baseName(const std::string& p) { return fs::path(p).filename().string(); }

// The name's extension with its dot as the name spells it.
std::string dottedExt(const std::string& path) {
  // Only the length of ext counts here; the text is cut from the name, so its capitals survive.
  // For x.HIRES.scr the ext hires.scr has 9 characters, and the cut starts at 11 - 9 - 1 = 1,
  // giving .HIRES.scr.
  const std::string ext = shotExtOf(path);
  const std::string name = baseName(path);
  // A name no longer than its extension has no place for the dot, and the unsigned subtraction
  // below would wrap round.
  if (ext.empty() || name.size() <= ext.size()) return "";
  return name.substr(name.size() - ext.size() - 1);
}

}  // namespace

int uploadTexture(shotTextures& t, const imaging::Picture& pic, std::vector<u8>& scratch) {
  const std::size_t n = static_cast<std::size_t>(pic.width) * pic.height * 4;
  // An empty picture, or one with fewer bytes than its size asks for, gives 0 like a failed make,
  // and the copy below cannot read past the pixels.
  if (pic.width < 1 || pic.height < 1 || pic.pixels.size() < n) return 0;
  // scratch only grows, so it may hold bytes of an earlier, larger picture after n; the span given
  // to make ends at n for that reason.
  if (scratch.size() < n) scratch.resize(n);
  std::copy_n(pic.pixels.begin(), n, scratch.begin());
  for (std::size_t i = 3; i < n; i += 4) scratch[i] = 255;
  return t.make(pic.width, pic.height, std::span<const u8>(scratch.data(), n));
}

std::string shotWhen(const screenshotFile& f) {
  const std::time_t t = std::chrono::system_clock::to_time_t(f.When);
  std::tm tm{};
  localtime_r(&t, &tm);
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 print as 2024-01.
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min, tm.tm_sec);
}

// Callers read these cells by position, so a change of order must be carried into screenshotRow,
// screenshotCaption, captionFor and alignedRows.
std::vector<std::string> screenshotCells(const screenshotFile& f) {
  return {shotWhen(f), f.Machine.empty() ? shotStem(f.Name) : f.Machine, upper(f.Ext), humanBytes(f.Size)};
}

std::string screenshotRow(const screenshotFile& f) {
  const std::vector<std::string> c = screenshotCells(f);
  return c[0] + "  " + c[1] + "  " + c[2] + "  " + c[3];
}

std::string screenshotCaption(const screenshotFile& f) {
  const std::vector<std::string> c = screenshotCells(f);
  return c[1] + " " + c[2];
}

std::string shotKindSentence(const screenshotFile& f) {
  if (f.Ext == "png") return "A PNG picture.";
  if (f.Ext == "scr") {
    // A plain .scr is told apart by its byte count alone. 12289 is the 12288 bytes of a Timex
    // screen and one more for the ink.
    switch (f.Size) {
      case 6912: return "A ZX Spectrum screen file: the display memory, a bitmap and its attributes.";
      case 12288:
        return "A Timex screen in a plain .scr file. It does not say whether it is hi-res or hi-colour, so Preview "
               "guesses.";
      case 12289: return "A Timex hi-res screen in a plain .scr file: the last byte holds its ink.";
      default: return "A screen file of a size that is not a Spectrum's.";
    }
  }
  if (f.Ext == "hires.scr") return "A Timex hi-res screen: 512x192 pixels in two colours, with its ink colour.";
  if (f.Ext == "hicol.scr") return "A Timex hi-colour screen: a bitmap, and an attribute for each of its bytes.";
  if (f.Ext == "gif") return "An animated GIF: Preview plays it.";
  if (f.Ext == "nxi") return "A ZX Spectrum Next bitmap: a palette and the pixels.";
  return "";
}

// Gives the new path and an empty text, or an empty path and the complaint. Only a typed ending
// that is a known format other than the file's own is refused here; everything else is left to
// renameTargetExt.
std::pair<std::string, std::string> screenshotRenameTarget(const std::string& path, std::string_view typed) {
  const std::string cur = dottedExt(path);
  std::string t(typed);
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.erase(t.begin());
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.pop_back();
  // The comparison uses a lowered copy while t keeps its spelling, so shot2.PNG passes as png and
  // still becomes shot2.PNG.
  std::string lowered = t;
  for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string typedExt = shotExtOf(lowered);
  if (std::ranges::find(shotExtensions, typedExt) != shotExtensions.end() && typedExt != shotExtOf(path))
    return {"", "A screenshot stays " + cur + ": its format does not change with its name."};
  return renameTargetExt(path, t, cur);
}

// Size and time are part of the key so that a file rewritten under the same name misses the cache
// instead of showing its old picture.
std::string thumbKey(const screenshotFile& f) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(f.When.time_since_epoch()).count();
  return fmt::format("{}|{}|{}", f.Path, f.Size, ns);
}

// dir has to be set before refresh, which lists it. With null textures the thumbnails are still
// decoded for their size, but nothing is uploaded or drawn.
std::unique_ptr<screenshotsWindow> newScreenshotsWindow(std::string dir, shotTextures* textures) {
  auto w = std::make_unique<screenshotsWindow>();
  w->dir = std::move(dir);
  w->textures = textures;
  w->refresh();
  return w;
}

// ---- the model ----

const screenshotFile* screenshotsWindow::selected() const {
  // Null for -1 and for an index past the end. The pointer leads into all and dangles once refresh
  // replaces that vector.
  if (list.Selected < 0 || list.Selected >= static_cast<int>(all.size())) return nullptr;
  return &all[list.Selected];
}

// An unknown path leaves the selection alone; refresh relies on this to fall back to the first
// file.
void screenshotsWindow::selectPath(const std::string& path) {
  for (std::size_t i = 0; i < all.size(); ++i)
    if (all[i].Path == path) list.Selected = static_cast<int>(i);
}

void screenshotsWindow::refresh() {
  // Kept as a copy, because the next line replaces the files that selected points into.
  const std::string was = selected() ? selected()->Path : "";
  all = listScreenshots(dir);
  list.Selected = all.empty() ? -1 : 0;
  if (!was.empty()) selectPath(was);
  std::map<std::string, bool> listed;
  for (const screenshotFile& f : all) listed[thumbKey(f)] = true;
  // Drops the thumbnails of files that are gone or have changed. The handle must be unloaded
  // before the erase, which loses it.
  for (auto it = thumbs.begin(); it != thumbs.end();) {
    if (listed.contains(it->first)) {
      ++it;
      continue;
    }
    if (it->second.made && textures) textures->unload(it->second.tex);
    it = thumbs.erase(it);
  }
}

// The class has no destructor that frees textures, so the owner calls this before dropping the
// window.
void screenshotsWindow::close() {
  for (auto& [key, t] : thumbs)
    if (t.made && textures) textures->unload(t.tex);
  thumbs.clear();
  closePreview();
}

// Depends on the selection and the layout, so it is run again wherever either may have changed.
// The layout button names the view it switches to.
void screenshotsWindow::setButtons() {
  const bool none = selected() == nullptr;
  buttons.Buttons = {{.ID = "preview", .Label = "Preview", .Disabled = none},
                     {.ID = "rename", .Label = "Rename", .Disabled = none},
                     {.ID = "delete", .Label = "Delete", .Disabled = none},
                     {.ID = "layout", .Label = list.Columns == 1 ? "Grid" : "Rows"},
                     {.ID = "close", .Label = "Close"}};
}

std::vector<std::string> screenshotsWindow::headLines() const {
  return {"Folder: " + dir + "/", fmt::format("{} {}. Preview shows the chosen one large; a GIF plays.", all.size(),
                                              all.size() == 1 ? "screenshot" : "screenshots")};
}

// The picture size is known only while a thumbnail is cached, so the text starts with the byte
// size before the first decoding and after an eviction.
std::string screenshotsWindow::detail(const screenshotFile& f) const {
  std::string size;
  if (const auto it = thumbs.find(thumbKey(f)); it != thumbs.end()) {
    if (!it->second.ok) return "This file cannot be shown as a picture: " + it->second.why;
    size = fmt::format("{}x{}, ", it->second.w, it->second.h);
  }
  return fmt::format("{}{}, {}. {}", size, humanBytes(f.Size), shotWhen(f), shotKindSentence(f));
}

// ---- texts of the list ----

std::vector<std::string> screenshotsWindow::alignedRows(kovui::Renderer& r) {
  // The width comes from the last layout, as fillItems runs before it. Ahead of the first layout
  // it is 0, and fillItems then uses unaligned rows.
  const int W = listArea.W;
  if (W <= 0) return {};
  std::vector<std::vector<std::string>> cells;
  int widest[4] = {0, 0, 0, 0};
  for (const screenshotFile& f : all) {
    cells.push_back(screenshotCells(f));
    for (int i = 0; i < 4; ++i) widest[i] = std::max(widest[i], r.TextWidth(cells.back()[i], scale));
  }
  // Columns are padded with whole blanks, and this width is a divisor, so it must be at least 1.
  const int s = std::max(1, r.TextWidth(" ", scale));
  // The name gets what the other columns, the margins and three gaps of two blanks leave, but at
  // least eight blanks. With W 600, lineH 20, s 8 and other columns of 152, 24 and 48, that is 600
  // - 40 - 15 - 224 - 48 = 273.
  const int room =
      std::max(8 * s, W - 2 * lineH - 3 * std::max(2, lineH / 4) - widest[0] - widest[2] - widest[3] - 6 * s);
  if (room < widest[1]) {
    for (auto& c : cells) c[1] = fitHead(r, c[1], room, scale);
    widest[1] = room;
  }
  const auto pad = [&](const std::string& text, int width, bool left) {
    // Rounds down: 20 missing pixels and a blank of 8 give 2 blanks, so a cell can end a few
    // pixels short of its column.
    const int n = std::max(0, (width - r.TextWidth(text, scale)) / s);
    return left ? std::string(n, ' ') + text : text + std::string(n, ' ');
  };
  std::vector<std::string> rows;
  for (const auto& c : cells)
    rows.push_back(pad(c[0], widest[0], false) + "  " + pad(c[1], widest[1], false) + "  " +
                   pad(c[2], widest[2], false) + "  " + pad(c[3], widest[3], true));
  return rows;
}

std::string screenshotsWindow::captionFor(kovui::Renderer& r, const screenshotFile& f) {
  if (listArea.W <= 0) return screenshotCaption(f);
  const std::vector<std::string> c = screenshotCells(f);
  const std::string suffix = " " + c[2];
  // A grid cell is a third of the list. The extension is measured first and kept whole, so only
  // the name is shortened.
  const int room = listArea.W / 3 - 2 * std::max(2, lineH / 4) - r.TextWidth(suffix, scale);
  return fitHead(r, c[1], room, scale) + suffix;
}

void screenshotsWindow::fillItems(kovui::Renderer& r) {
  std::vector<std::string> rows;
  if (list.Columns == 1) rows = alignedRows(r);
  list.Items.clear();
  for (std::size_t i = 0; i < all.size(); ++i) {
    std::string text;
    if (list.Columns == 1)
      text = i < rows.size() ? rows[i] : screenshotRow(all[i]);
    else
      text = captionFor(r, all[i]);
    // Holds an index, not a reference, because refresh replaces all; the check covers files that
    // went away after the items were made.
    list.Items.push_back({std::move(text), [this, i](kovui::Renderer& rr, kovui::Rect at) {
                            if (i < all.size()) drawThumb(rr, all[i], at);
                          }});
  }
}

// ---- thumbnails ----

shotThumb* screenshotsWindow::thumbFor(const screenshotFile& f) {
  // Null means only that this frame's budget is spent. A failed load is cached too, with its
  // reason, so a broken file is not read again in each frame.
  const std::string key = thumbKey(f);
  if (auto it = thumbs.find(key); it != thumbs.end()) return &it->second;
  if (budget <= 0) return nullptr;
  --budget;
  shotThumb t;
  auto pic = loadShotPicture(f.Path, true);
  if (!pic) {
    t.why = plainError(pic.error());
  } else if (pic->Frames.empty()) {
    t.why = "it has no picture in it.";
  } else {
    t.ok = true;
    t.w = pic->Frames[0].width;
    t.h = pic->Frames[0].height;
    if (textures) {
      t.tex = uploadTexture(*textures, pic->Frames[0], scratch);
      // A picture that decoded but got no texture stays ok, so detail can still give its size.
      t.made = t.tex != 0;
      if (t.made) textures->setFilter(t.tex, kFilterBilinear);
    }
  }
  // Entries of a std::map stay in place when others are added, so the pointer holds until refresh,
  // evict or close erases this one.
  return &thumbs.emplace(key, std::move(t)).first->second;
}

void screenshotsWindow::drawThumb(kovui::Renderer& r, const screenshotFile& f, kovui::Rect at) {
  r.FillRect(at, {0, 0, 0, 255});
  const auto mark = [&](std::string_view s) {
    r.DrawText(s, at.X + (at.W - r.TextWidth(s, scale)) / 2, at.Y + (at.H - r.LineHeight(scale)) / 2, scale,
               kMarkColour);
  };
  shotThumb* t = thumbFor(f);
  // Dots mean the thumbnail waits for a later frame, a question mark that the file failed to load;
  // a picture without a texture leaves the cell black.
  if (t == nullptr) return mark("...");
  if (!t->ok) return mark("?");
  if (!t->made) return;
  t->used = frame;
  if (t->w < 1 || t->h < 1) return;
  // The smaller ratio keeps the whole picture inside the cell: 256x192 in 100x60 gives 0.3125, so
  // 80x60 with bars of 10 at the left and right.
  const float k = std::min(static_cast<float>(at.W) / t->w, static_cast<float>(at.H) / t->h);
  const float dw = t->w * k, dh = t->h * k;
  if (textures) textures->draw(t->tex, at.X + (at.W - dw) / 2, at.Y + (at.H - dh) / 2, dw, dh);
}

void screenshotsWindow::evict() {
  if (static_cast<int>(thumbs.size()) <= kThumbsKept) return;
  for (auto it = thumbs.begin(); it != thumbs.end();) {
    if (it->second.used == frame) {
      ++it;
      continue;
    }
    if (it->second.made && textures) textures->unload(it->second.tex);
    it = thumbs.erase(it);
  }
}

// ---- layout ----

void screenshotsWindow::layout(kovui::Renderer& r, int w, int h) {
  // The buttons and head lines come first because the panel is measured and placed from them.
  setButtons();
  head = headLines();
  filePanelSizes s = measureFilePanel(r, w, buttons, list);
  scale = s.scale;
  lineH = s.lineH;
  const bool grid = list.Columns != 1;
  // Without items there is no cell to measure, so a row is taken as a third of the inner width
  // plus a caption line and margins: 200 + 20 + 15 for an inner width of 600 and lineH 20.
  if (list.Items.empty() && grid) s.rowH = lineH + s.inner / 3 + 3 * std::max(2, lineH / 4);
  const filePanelAreas a = placeFilePanel(s, w, h, static_cast<int>(head.size()), (grid ? 2 : 10) * s.rowH + 2,
                                          std::min(2 * lineH + 8, s.rowH), 3);
  panel = a.panel;
  listArea = a.listArea;
  barArea = a.barArea;
}

// ---- input ----

int screenshotsWindow::Update(kovui::Renderer& r, int w, int h, const kovui::Input& in) {
  ++frame;
  budget = kThumbsPerFrame;
  clock += in.Dt;
  // An open preview takes all input and skips layout, so the text scale and line height are set
  // here.
  if (view) {
    scale = kovui::TextBodyScale(r, w);
    lineH = std::max(1, r.LineHeight(scale));
    updateView(in);
    return 0;
  }
  if (ask) {
    updateAsk(in);
    return 0;
  }
  fillItems(r);
  layout(r, w, h);
  const int n = static_cast<int>(all.size());
  for (kovui::Key k : in.Keys) {
    switch (k) {
      // Goes through act, so Enter does nothing while Preview is disabled.
      case kovui::Key::Enter: return act("preview");
      case kovui::Key::Escape: return 1;
      case kovui::Key::Up:
      case kovui::Key::Down:
      case kovui::Key::Left:
      case kovui::Key::Right:
        if (list.Step(k).ok) list.Reveal(listArea, lineH);
        break;
      case kovui::Key::PageUp:
      case kovui::Key::PageDown:
      case kovui::Key::Home:
      case kovui::Key::End: {
        // Without files the clamp below would get an upper bound under its lower one, which is
        // undefined.
        if (n == 0) break;
        // Two rows in either view: six files in the grid of three columns, two in the row list.
        const int step = 2 * std::max(1, list.Columns);
        int at = std::max(0, list.Selected);
        if (k == kovui::Key::PageUp) at -= step;
        if (k == kovui::Key::PageDown) at += step;
        if (k == kovui::Key::Home) at = 0;
        if (k == kovui::Key::End) at = n - 1;
        list.Selected = std::clamp(at, 0, n - 1);
        list.Reveal(listArea, lineH);
        break;
      }
      default: break;
    }
  }
  const kovui::ListEvent ev = list.Update(listArea, lineH, in);
  if (ev.ok && ev.action == kovui::ListClicked) {
    if (click.first == ev.index && clock - click.second < kDoubleClick) {
      // Forgetting the click makes a third quick one start a new pair.
      click = {-1, 0.0f};
      openPreview(ev.index);
      return 0;
    }
    click = {ev.index, clock};
  }
  // The list may just have changed the selection, so the disabled states are renewed before the
  // bar reads the input.
  setButtons();
  const auto textW = [&r, this](std::string_view s) { return r.TextWidth(s, scale); };
  if (const auto p = buttons.Update(barArea, lineH, textW, in); p.pressed) return act(p.id);
  return 0;
}

int screenshotsWindow::act(std::string_view id) {
  setButtons();
  // Keys reach act without passing the button bar, so disabled actions are stopped here as well.
  for (const kovui::BarButton& b : buttons.Buttons)
    if (b.ID == id && b.Disabled) return 0;
  const screenshotFile* f = selected();
  if (id == "preview") {
    openPreview(list.Selected);
  } else if (id == "layout") {
    list.Columns = list.Columns == 1 ? 3 : 1;
  } else if (id == "delete" && f) {
    ask = cardQuestion{
        .kind = kAskDelete, .path = f->Path, .size = f->Size, .noun = "screenshot", .sizeText = humanBytes(f->Size)};
    ask->build();
  } else if (id == "rename" && f) {
    ask = cardQuestion{.kind = kAskRename,
                       .path = f->Path,
                       .size = f->Size,
                       .text = shotStem(f->Name),
                       .noun = "screenshot",
                       .ext = dottedExt(f->Path)};
    ask->build();
  } else if (id == "close") {
    return 1;
  }
  return 0;
}

void screenshotsWindow::updateAsk(const kovui::Input& in) {
  if (updateFileQuestion(ask, in, note)) answer();
}

void screenshotsWindow::answer() {
  answerFileQuestion(
      ask, screenshotRenameTarget, [this](const std::string& from, const std::string& to) { rename(from, to); },
      [this](const std::string& path) { remove(path); });
}

void screenshotsWindow::rename(const std::string& from, const std::string& to) {
  (void)renameListedFile({note, out, "Screenshot"}, from, to, [&] {
    // The new path must be listed before selectPath can find it; refresh alone would fall back to
    // the first file.
    refresh();
    selectPath(to);
  });
}

void screenshotsWindow::remove(const std::string& path) {
  (void)removeListedFile({note, out, "Screenshot"}, list, path, removeFileWhy, [this] {
    refresh();
    return static_cast<int>(all.size());
  });
}

// ---- drawing ----

void screenshotsWindow::Draw(kovui::Renderer& r, int w, int h, const kovui::Theme& th) {
  theme_ = th;
  // Update may have changed the files or the view after filling the items, so they are built again
  // before drawing.
  fillItems(r);
  layout(r, w, h);
  drawFilePanel(r, w, h, th, panel, listArea, "SCREENSHOTS", head, scale, lineH);
  const int d = r.LineHeight(1);
  if (all.empty()) {
    int y = listArea.Y + 4;
    for (const std::string& l :
         wrapToWidth(r, "No screenshots in " + dir + "/ yet: View > Screenshot saves one.", listArea.W - 8, scale)) {
      r.DrawText(l, listArea.X + 4, y, scale, th.DimText);
      y += lineH;
    }
  }
  list.Draw(r, listArea, scale, th);
  // Must follow list.Draw, which stamps the visible thumbnails with this frame; run earlier, an
  // overfull cache would lose those too.
  evict();
  std::string shown = note;
  if (shown.empty())
    if (const screenshotFile* f = selected()) shown = detail(*f);
  std::vector<std::string> lines = wrapToWidth(r, shown, listArea.W, scale);
  if (lines.size() > 3) {
    lines.resize(3);
    lines[2] = fitHead(r, lines[2] + " ...", listArea.W, scale);
  }
  int y = listArea.Y + listArea.H + d;
  if (!shown.empty())
    for (const std::string& l : lines) {
      r.DrawText(l, listArea.X, y, scale, th.DimText);
      y += lineH;
    }
  buttons.Draw(r, barArea, scale, th);
  // Drawn last so that the question and the preview lie over the list.
  if (ask) ask->draw(r, w, h, th);
  if (view) drawPreview(r, w, h, th);
}

}  // namespace tarvo
