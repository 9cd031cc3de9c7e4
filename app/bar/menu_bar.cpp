/*
 * Runs a menu bar that slides in at the window's top edge, together with the windows and file
 * dialogs opened from it. Once a frame Update reads the input, settles which surface may be open
 * and gives the input to the first open window in a fixed order; with none open it moves the bar,
 * refreshes the menu about to show and dispatches the row picked. Draw follows the same order
 * through modalDrawer, or else draws the bar and its menus through layer caches. The slide lives
 * in state, stateChangedAt and progress, which the update side changes and drawBar turns into a
 * position. newAppMenuBar has to build the bar first, since the rows, their actions and the row
 * numbers tested here must agree.
 */
#include "app/bar/menu_bar.hpp"

#include <algorithm>
#include <span>

#include <fmt/format.h>

#include "app/bar/diagnostics_report.hpp"
#include "app/bar/tape_menu.hpp"
#include "app/input/host_input.hpp"
#include "app/machine/model_table.hpp"
#include "app/snapshot/save_as.hpp"
#include "app/ui/dialog_head.hpp"
#include "kovui/rainbow.hpp"
#include "pkg/fonts/fonts.hpp"
#include "pkg/machineconfig/machineconfig.hpp"

namespace tarvo {

namespace {

using namespace std::chrono_literals;

// How long the pointer has to stay still at the top edge before the bar comes in.
constexpr auto kRevealRest = 100ms;
// The length of a slide, 220 ms. animate divides a raw tick count by it, so the clock's ticks have
// to be nanoseconds.
constexpr float kSlideNanos = 220'000'000.0f;

// The reveal's ease: 4t^3 up to t 0.5, then 1 - (2 - 2t)^3 / 2.
float ease(float t) {
  // The halves meet at 0.5. For example t 0.25 gives 4 / 64 = 0.0625, and t 0.75 gives u 0.5 and
  // so 1 - 0.125 / 2 = 0.9375.
  if (t < 0.5f) return 4 * t * t * t;
  const float u = 2 - 2 * t;
  return 1 - u * u * u / 2;
}

// What ends the strip: the bar's buttons, painted for a w wide bar at y0.
struct stripEnd {
  // Null when there are no buttons to paint at the strip's end.
  appMenuBar* bar = nullptr;
  int w = 0, y0 = 0;
};

// The bar's drawing with each open menu below the bar drawn through a layer
// cache of its own: a menu begins with its panel's fill (below the bar, in
// the panel's colour) and ends where the next begins or the bar's drawing
// ends. The shadow under a menu is drawn before its panel's fill reaches
// here, so the menu's layer ends first. Given a strip cache, the strip (the
// bar up to its bottom line) is drawn through it, with what stripDone paints
// after the line, and is finished before anything below the bar is drawn.
class popupLayers final : public kovui::Renderer {
 public:
  popupLayers(kovui::Renderer& inner, kovui::Colour panel, int below, std::span<layerCache> caches,
              layerCache* strip = nullptr, kovui::Rect stripArea = {}, stripEnd stripDone = {})
      : inner_(inner), panel_(panel), below_(below), caches_(caches), strip_(strip), stripDone_(stripDone) {
    // The strip's layer begins at once, so the first call drawn here already lands in it. Until
    // finishStrip clears strip_, neither Clip nor FillRect treats anything as a menu.
    if (strip_) layer_ = &strip_->begin(inner_, stripArea), area_ = stripArea;
  }
  // Ends a layer still open when the renderer goes out of scope. After an explicit finish() this
  // does nothing, as strip_ and layer_ are both null by then.
  ~popupLayers() override { finish(); }
  popupLayers(const popupLayers&) = delete;
  popupLayers& operator=(const popupLayers&) = delete;

  // With a menu at X 10 and W 100, a clip from X 8 reaches outside and ends its layer, while one
  // from 20 to 60 within its height stays in it. The clip itself is sent on after that, so it goes
  // to whichever renderer is then current.
  void Clip(kovui::Rect r) override {
    // A clip reaching beyond the menu being drawn (the shadow of the next
    // one) is drawn around it: the menu ends there.
    if (layer_ && !strip_ &&
        !(r.X >= area_.X && r.Y >= area_.Y && r.X + r.W <= area_.X + area_.W && r.Y + r.H <= area_.Y + area_.H))
      finish();
    to().Clip(r);
  }
  void ClipEnd() override { to().ClipEnd(); }
  void DrawLine(int x1, int y1, int x2, int y2, int thickness, kovui::Colour c) override {
    to().DrawLine(x1, y1, x2, y2, thickness, c);
  }
  void DrawText(std::string_view text, int x, int y, int scale, kovui::Colour c) override {
    to().DrawText(text, x, y, scale, c);
  }
  void FillRect(kovui::Rect r, kovui::Colour c) override {
    // An empty rectangle begins no layer, and the same colour above below_ is taken for part of
    // the bar.
    if (!strip_ && c == panel_ && r.Y >= below_ && r.W > 0 && r.H > 0) {
      finish();
      // With the caches used up, layer_ stays null after finish() and the further menus are drawn
      // straight to inner_: slower, but still shown.
      if (next_ < caches_.size()) layer_ = &caches_[next_++].begin(inner_, r), area_ = r;
    }
    to().FillRect(r, c);
  }
  void FillRectGradientHMultiply(kovui::Rect r, kovui::Colour left, kovui::Colour right) override {
    to().FillRectGradientHMultiply(r, left, right);
  }
  void FillRectGradientV(kovui::Rect r, kovui::Colour top, kovui::Colour bottom) override {
    to().FillRectGradientV(r, top, bottom);
  }
  // Measuring goes to inner_ whatever layer is open, so a text's size does not depend on where it
  // is drawn.
  int LineHeight(int scale) override { return inner_.LineHeight(scale); }
  void StrokeRect(kovui::Rect r, kovui::Colour c, int thickness) override {
    // Drawn before the strip is finished, so that the line belongs to the strip's layer and not to
    // what comes after it.
    to().StrokeRect(r, c, thickness);
    // The bar's bottom line ends the strip.
    if (strip_ && r.X == 0 && r.H == 1) finishStrip();
  }
  int TextWidth(std::string_view text, int scale) override { return inner_.TextWidth(text, scale); }
  // Ends the strip or the menu being drawn (before anything is drawn around the renderer).
  void finish() {
    if (strip_) return finishStrip();
    if (!layer_) return;
    layer_ = nullptr;
    // next_ was stepped on when this layer began, so the open cache is the one before it. Outside
    // the strip, layer_ is set only together with that step, which keeps next_ at 1 or more here.
    caches_[next_ - 1].end();
  }

 private:
  kovui::Renderer& to() { return layer_ ? *layer_ : inner_; }
  void finishStrip() {
    // The buttons have to be painted before end(), while the strip's layer still takes drawing.
    if (stripDone_.bar) stripDone_.bar->paintBarButtons(*strip_, stripDone_.w, stripDone_.y0);
    strip_->end();
    // From here calls go to inner_, and a panel's fill may begin a menu's layer.
    strip_ = nullptr;
    layer_ = nullptr;
  }

  kovui::Renderer& inner_;
  kovui::Colour panel_;
  int below_;
  std::span<layerCache> caches_;
  layerCache* strip_ = nullptr;  // the strip's cache while the strip is drawn
  stripEnd stripDone_;
  // The next cache to hand out. Each menu takes one in drawing order, and none is reused within
  // one renderer's life.
  size_t next_ = 0;
  // Null while drawing goes straight to inner_.
  kovui::Renderer* layer_ = nullptr;
  // The rectangle of the layer being drawn; it means something only while layer_ is set.
  kovui::Rect area_;
};

// Whether an open menu or submenu of the bar lies over the strip (a menu too
// tall for the window moves up): laid out as its drawing will lay it out.
bool menusOverStrip(kovui::MenuBar& bar, kovui::Renderer& r, int w, int h, const kovui::Theme& th, int stripBottom) {
  for (kovui::Menu* m = bar.menu.get(); m; m = m->subMenu.get()) {
    // Submenus hang off their parent, so the first one that is not open ends the search.
    if (m->status != kovui::Status::Open) break;
    // The layout has to come before bounds is read, or the test would use a position from an
    // earlier drawing.
    m->layout(r, w, h, th);
    if (m->bounds.Y < stripBottom) return true;
  }
  return false;
}

}  // namespace

// Each caller keeps a flag of its own for what it last asked for, and the host is called only when
// that changes. Without this a closed window's request for the default cursor would be repeated
// each frame over another's hand.
void setHandCursor(const barHost& host, bool& flag, bool want) {
  if (want == flag) return;
  flag = want;
  if (host.setMouseCursor) host.setMouseCursor(want ? kCursorHand : kCursorDefault);
}

// Returns a reference to the one shared metrics_, so a later call can change what an earlier
// caller still holds.
const stripMetrics& appMenuBar::metrics() const {
  // Asked many times a frame: made again only when the face or a label changed.
  stripMetrics& s = metrics_;
  // Without a font the last known cell size stays.
  if (text) s.cellW = text->CellW(), s.cellH = text->CellH();
  const int n = widget ? widget->LabelCount() : 0;
  if (s.labels.size() != size_t(n)) s.labels.resize(size_t(n));
  // Compared before it is assigned, so an unchanged label costs no copy.
  for (int i = 0; i < n; ++i)
    if (const std::string& l = widget->LabelFor(i); s.labels[size_t(i)] != l) s.labels[size_t(i)] = l;
  return s;
}

DeckClock::time_point appMenuBar::now() const { return clock ? clock->Now() : std::chrono::steady_clock::now(); }

std::pair<int, int> appMenuBar::screenSize() const { return host.screen ? host.screen() : std::pair{0, 0}; }

// The callback holds a bare this pointer, so the display must not call it once the bar is gone.
// reconcileFixed lends it again whenever it finds the callback empty.
void appMenuBar::lendStrip() {
  if (display) display->stripAbove = [this](int w, int h) { return stripOver(w, h); };
}

// The logo menu and the bar's own menus are left out: enforceSingleSurface closes those in favour
// of whatever is counted here.
bool appMenuBar::anyWindow() const {
  return diskDialog || exportAsk || activeModal || nextSetup || cards || snaps || shots || tapes || replaceAsk ||
         cardsAsk || bin || disks || prefs;
}

bool appMenuBar::Active() const { return (widget && widget->Active()) || logoMenu || anyWindow(); }

void appMenuBar::Unload() {
  stripCache.unload();
  for (layerCache& c : popupCaches) c.unload();
  if (text) text->Unload();
  if (fadeSurface) fadeSurface->release();
  fade.have = false;
}

// Does nothing when the bar is already hiding, so repeated calls do not restart the slide by
// moving stateChangedAt.
void appMenuBar::hide() {
  if (state != kBarShowing && state != kBarShown) return;
  state = kBarHiding;
  stateChangedAt = now();
  if (widget) widget->Close();
  bankMode = false;
  pendingROM.clear();
}

// A window wins over both kinds of menu, and the logo menu wins over the bar's. When nothing
// clashes it returns early, which keeps bankMode and pendingROM for the menu still in use.
void appMenuBar::enforceSingleSurface() {
  if (anyWindow()) {
    if (widget) widget->Close();
    logoMenu.reset();
  } else if (logoMenu && widget && widget->Active()) {
    widget->Close();
  } else {
    return;
  }
  bankMode = false;
  pendingROM.clear();
}

void appMenuBar::reconcileFixed(Tarvo& m) {
  // Stays 0 for a bar that is not fixed, so the display keeps no room for it.
  int overlay = 0;
  if (fixed) {
    overlay = stripFor(std::max(1, barK));
    // A fixed bar that was hidden slides in as usual instead of jumping into place.
    if (state == kBarHidden || state == kBarHiding) {
      state = kBarShowing;
      stateChangedAt = now();
    }
  }
  if (display) {
    if (!display->stripAbove) lendStrip();
    display->barOverlay = overlay;
    display->followStrip();
  }
  // Settings are written only when the pin differs from the saved one. newAppMenuBar starts the
  // two equal, so the first frame writes nothing by itself.
  if (fixed != savedFixed) saveSettings(m);
}

// Gives the bar the frame's time with the pointer placed away, so that time moves on for it while
// something else has the input and no label reacts. An open menu is left alone.
void appMenuBar::logoTick() {
  if (!widget || widget->Active()) return;
  kovui::Input in;
  in.MouseX = in.MouseY = kMouseAway;
  in.Dt = host.frameTime ? host.frameTime() : 0;
  (void)widget->Update(in);
}

void appMenuBar::revealFromMouse(const kovui::Input& in) {
  const auto t = now();
  if (state == kBarHidden || state == kBarHiding) {
    // Rest is counted from the first frame in which the pointer has not moved, and any move starts
    // it over. Still from 0 ms on, the bar is not called at 99 ms but is at 100 ms.
    if (in.MouseX != lastMouseX || in.MouseY != lastMouseY) {
      idling = false;
    } else if (!idling) {
      idling = true;
      idleSince = t;
    }
  }
  // A pointer away from the window rests on no edge of it.
  const bool atTop = in.MouseY != kMouseAway && in.MouseY <= 10;
  if (atTop && idling && t - idleSince >= kRevealRest && state != kBarShowing && state != kBarShown) {
    state = kBarShowing;
    stateChangedAt = t;
  }
  // Stored last, since the test for movement above needs the previous frame's position.
  lastMouseX = in.MouseX;
  lastMouseY = in.MouseY;
}

void appMenuBar::animate(int mouseY) {
  if (state == kBarShowing || state == kBarHiding) {
    // At 55 ms t is 0.25 and ease gives 0.0625: a rising bar has progress 0.0625, a hiding one
    // 0.9375.
    const float t = float((now() - stateChangedAt).count()) / kSlideNanos;
    const bool rising = state == kBarShowing;
    if (t >= 1) {
      progress = rising ? 1 : 0;
      state = rising ? kBarShown : kBarHidden;
    } else {
      progress = rising ? ease(t) : 1 - ease(t);
    }
  }
  // The pointer may go 14 pixels below the strip before the bar leaves. A fixed bar and one with
  // an open menu stay.
  if (state == kBarShown && !fixed && !(widget && widget->Active()) && mouseY > stripFor(std::max(1, barK)) + 14)
    hide();
}

// Builds the five fixed rows at the top of the Machine menu. Their order is a contract: dispatch,
// needsMachine and the actions set in newAppMenuBar all use 1 Reset, 2 Play, 3 Pause, 4 Stop, with
// the model rows from 5 on.
std::vector<kovui::Item> appMenuBar::machineHead(const Tarvo& m) const {
  // A machine on its way to a stop already counts as halted, which greys Reset, Pause and Stop
  // before it is down.
  const bool halted = m.stopped || m.stopping;
  // The transport pictures, else the toolbar's; without either the row has no icon.
  const auto icon = [this](std::string_view name) -> std::function<void(kovui::Renderer&, kovui::Rect, kovui::Colour)> {
    transportIcon t = findTransportIcon(transportSprites, name);
    if (!t.ok) t = findTransportIcon(toolbarSprites, name);
    if (!t.ok) return {};
    return t;
  };
  return {{.Label = "Machine", .Title = true},
          {.Label = "Reset", .Disabled = halted, .Icon = icon("recycle")},
          {.Label = "Play", .Disabled = !(m.paused || m.stopped), .Icon = icon("play")},
          {.Label = "Pause", .Disabled = m.paused || halted, .Icon = icon("pause")},
          {.Label = "Stop", .Disabled = halted, .Icon = icon("stop")}};
}

void appMenuBar::refreshMachineItems(const Tarvo& m) {
  // The Machine menu is set by index below, so the bar must have at least two labels.
  if (!widget || widget->LabelCount() < 2) return;
  // The head's rows follow these states alone; the model rows' ticks are
  // read as they are drawn.
  const machineHeadKey key{m.stopped, m.stopping, m.paused, transportSprites.size(), toolbarSprites.size()};
  if (machineHeadFor_ == key) return;
  machineHeadFor_ = key;
  std::vector<kovui::Item> rows = machineHead(m);
  rows.insert(rows.end(), machineGroupItems.begin(), machineGroupItems.end());
  widget->SetItems(kMenuMachine, std::move(rows));
}

int appMenuBar::menuOpening(const kovui::Input& in) const {
  if (!widget) return -1;
  // As the kit's bar opens them: the label under the pointer unless it is
  // held shut, else the open one.
  if (const int i = widget->LabelAt(in.MouseX, in.MouseY); i >= 0 && i != widget->HeldShutAfter(in)) return i;
  // With no menu open or opening this is -1, which refreshMenu ignores.
  return widget->Active() ? widget->openIndex : -1;
}

// A menu without a case here keeps the rows it already has.
void appMenuBar::refreshMenu(Tarvo& m, int menu) {
  switch (menu) {
    case kMenuMachine: refreshMachineItems(m); break;
    case kMenuCustomROM: refreshCustomROMItems(m); break;
    case kMenuTape: refreshTapeItems(m); break;
    case kMenuStorage: refreshStorageMenu(m); break;
    case kMenuSnapshot: refreshSnapshotItemsFor(&m); break;
    case kMenuView: refreshViewItems(m); break;
    default: break;
  }
}

// For a stopped machine this starts the ticked model, or 48k when none is ticked. For a paused one
// it resumes, and for a running one it does nothing.
void appMenuBar::playMachine(Tarvo& m) {
  if (m.stopped) {
    std::string key = "48k";
    for (const auto& [k, on] : modelChecked)
      if (*on) key = k;
    if (startMachine) (void)startMachine(key);
    return;
  }
  if (m.paused) TogglePause(m);
}

bool appMenuBar::needsMachine(int menu, int row, int /*sub*/) const {
  // A row outside the spec counts as needing a machine, so a doubtful index is refused while
  // stopped instead of being let through.
  const auto flagged = [row](const menuSpec& s) {
    return row < 0 || std::size_t(row) >= s.size() || s[std::size_t(row)].needsMachine;
  };
  switch (menu) {
    case kMenuFile: return row == 1;
    // Row 2, Play, is left out because it is what starts a stopped machine. The model rows above 4
    // are left out as well.
    case kMenuMachine: return row == 0 || row == 1 || row == 3 || row == 4;
    // The one row allowed without a machine is romMoreAt, and only outside bankMode and when it is
    // above 0.
    case kMenuCustomROM: return bankMode || romMoreAt <= 0 || row != romMoreAt;
    case kMenuTape: return flagged(tapeMenu);
    case kMenuStorage: return true;
    case kMenuSnapshot: return flagged(snapSpec);
    default: return false;
  }
}

// Routes a picked row by menu. The check for a stopped machine comes first and covers all routes;
// then come the menus with handlers of their own, then those described by a spec, and last the
// plain lists in actions.
void appMenuBar::dispatch(Tarvo& m, const kovui::MenuChoice& c) {
  const int menu = c.label, row = c.entry, sub = c.sub;
  if (m.stopped && needsMachine(menu, row, sub)) {
    m.notice("No machine is running");
    return;
  }
  if (menu == kMenuCustomROM) {
    pickCustomROM(m, menu, row, sub);
    return;
  }
  // Rows 0 to 4 fall through to the actions list at the end.
  if (menu == kMenuMachine && row > 4) {
    if (pickMachineModel) pickMachineModel(m, row, sub);
    return;
  }
  if (menu == kMenuTheme && row == themeFontAt) {
    if (sub >= 0 && std::size_t(sub) < fontActions.size()) fontActions[std::size_t(sub)](m);
    return;
  }
  const menuSpec* spec = menu == kMenuFile       ? &fileMenu
                         : menu == kMenuTape     ? &tapeMenu
                         : menu == kMenuStorage  ? &storageSpec
                         : menu == kMenuSnapshot ? &snapSpec
                         : menu == kMenuView     ? &viewMenu
                                                 : nullptr;
  if (spec) {
    (void)pick(*spec, m, row, sub);
    return;
  }
  // Looked up with find, so a menu without actions adds no empty entry, and a row beyond its list
  // does nothing.
  auto it = actions.find(menu);
  if (it != actions.end() && row >= 0 && std::size_t(row) < it->second.size()) it->second[std::size_t(row)](m);
}

void appMenuBar::acceptDialog(Tarvo& m, const std::string& path) {
  // Copied before the fields are cleared. The handlers below then run with the dialog's state
  // already reset, and nothing they set is wiped afterwards.
  const int kind = dialogKind, size = newCardSize;
  const std::string format = saveFormat;
  // Needs the dialog itself, so it comes before retire.
  const int remembered = endFileDialog(m, diskDialog.get());
  retire(diskDialog);
  dialogKind = newCardSize = 0;
  saveFormat.clear();
  if (kind == kDialogCardsBrowse) {
    // The card window was held back while the file dialog was up; it gets the path and takes the
    // input again from the next frame.
    if (cardsAsk) cardsAsk->choose(path);
    return;
  }
  if (kind == kDialogExportBrowse) {
    exportBrowsed(path);
    return;
  }
  if (kind == kDialogLoadDisk) {
    loadDisk(m, path, remembered);
    return;
  }
  if (kind == kDialogNewCard) {
    newCard(m, path, size);
    return;
  }
  if (kind == kDialogInsertCard) {
    insertCard(m, path);
    return;
  }
  if (kind == kDialogLoadSnapshot) {
    // Only a snapshot that loaded is noted as recent.
    if (loadSnapshotAt(m, path)) noteRecentSnapshot(m, path);
    return;
  }
  if (kind == kDialogSaveSnapshot) {
    // What is noted is the path really written, which saveSnapshotAs returns; an empty one means
    // there is nothing to note.
    if (const std::string written = saveSnapshotAs(m, path, format); !written.empty()) noteRecentSnapshot(m, written);
    return;
  }
  if (kind == kDialogDZRPConfig) return writeDZRPConfigChosen(m, path);
  if (kind == kDialogEditor) return openInVSCodeChosen(m, path);
  if (kind == kDialogSaveMulti) return saveMultiSnapshotAt(m, path);
  if (kind == kDialogLoadMulti) return loadMultiSnapshotAt(m, path);
  // Opening a file also keeps its folder and notes it as recent. Loading a tape skips both and
  // shares only the call below.
  if (kind == kDialogOpen) {
    keepFolder(m, remembered, path);
    noteRecentFile(m, path);
  }
  if ((kind == kDialogOpen || kind == kDialogLoadTape) && openFiles) openFiles({path});
}

void appMenuBar::showInfo(std::string_view title, std::string_view body) {
  std::string echo(body);
  // The printed copy loses its heading marks, so "## Keys" becomes "Keys"; the window still gets
  // the body with them.
  for (std::size_t at; (at = echo.find("## ")) != std::string::npos;) echo.erase(at, 3);
  fmt::print(out, "{}\n{}\n", title, echo);
  // The last argument is true for a body with at most 17 line breaks.
  activeModal = kovui::NewTextModal(title, body, std::count(body.begin(), body.end(), '\n') < 18);
  if (openLink) activeModal->WithLinks(openLink);
}

// Gives the first ticked model, or an empty string when none is.
std::string appMenuBar::currentModel() const {
  for (const auto& [key, on] : modelChecked)
    if (on && *on) return key;
  return "";
}

void appMenuBar::showDiagnostics(Tarvo& m) {
  showInfo("DIAGNOSTICS", diagnosticsText(m, currentModel(), snapshotsDir, bootCardOf ? bootCardOf(m) : CardSlot{}));
}

void appMenuBar::askForCards(std::unique_ptr<cardsAskWindow> ask) {
  if (widget) widget->Close();
  logoMenu.reset();
  bankMode = false;
  pendingROM.clear();
  cardsAsk = std::move(ask);
}

cardUse appMenuBar::whereIs(const std::string& path) const { return cardUseOf ? cardUseOf(path) : cardUse{}; }

kovuisdl::Renderer appMenuBar::monoRenderer() {
  const fonts::Name n = fonts::NearestMonospaced(fontName);
  // The bar's own face serves when it is already the nearest monospaced one, or while the window
  // is not ready for another to be loaded.
  if (n == fontName || !host.windowReady || !host.windowReady()) return kovuisdl::Renderer(text.get());
  if (monoText && monoName == n) return kovuisdl::Renderer(monoText.get());
  auto face = fonts::Load(n);
  if (!face) return kovuisdl::Renderer(text.get());
  // The former face is unloaded only once the new one has loaded, so a failed load leaves it in
  // place.
  if (monoText) monoText->Unload();
  monoText = kovuisdl::NewBDFText(std::move(*face));
  monoName = n;
  // The renderer is built on a bare pointer into monoText, so it should not be kept across a later
  // call that changes the face.
  return kovuisdl::Renderer(monoText.get());
}

void appMenuBar::Update(Tarvo& m) {
  const auto [w, h] = screenSize();
  // Set before anything below measures the strip with it.
  barK = barScale(w, h);
  const kovui::Input in = host.input ? host.input() : kovui::Input{};
  mouseX_ = in.MouseX, mouseY_ = in.MouseY;
  updateBarCursor();
  if (!editors.empty()) reapEditors(editors);

  const float dt = host.frameTime ? host.frameTime() : 0;
  // Runs from 0 to 1 in 0.22 s: a frame of 0.022 s moves it by 0.1, and the clamp holds it at
  // either end.
  toolbarT = std::clamp(toolbarT + (toolbarOn ? dt : -dt) / 0.22f, 0.0f, 1.0f);

  menusTookInput_ = false;
  // Its destructor runs at each of the returns below, so the bar gets its time whichever surface
  // took the input. A frame in which the menus took the input is skipped, since widget->Update
  // already had that frame's time.
  struct tickAtEnd {
    appMenuBar* b;
    ~tickAtEnd() {
      if (!b->menusTookInput_) b->logoTick();
    }
  } tick{this};

  reconcileFixed(m);
  enforceSingleSurface();
  kovui::Renderer& r = *renderer;

  // A hosted window: it alone takes the input; the field is cleared once it closes.
  const auto runWindow = [&](auto& win) {
    if (!win->update(in, r, w, h)) retire(win);
  };
  if (prefs) {
    runWindow(prefs);
    // Asked after the window ran, as it may just have closed; a closed window wants no hand.
    setHandCursor(host, prefsHand, prefs && prefs->handWanted());
    return;
  }
  // Reached when the window is gone by any route, so its hand cursor does not stay behind.
  setHandCursor(host, prefsHand, false);
  // The order of these tests must stay that of modalDrawer and firstWindow, or the window drawn
  // would not be the one taking the input.
  if (cards) return runWindow(cards);
  if (replaceAsk) return updateReplaceAsk(m, in);
  // Held back while a file dialog is open, so that the dialog can take the input further down.
  if (cardsAsk && !diskDialog) return updateCardsAsk(m, in);
  if (snaps) return updateSnapshots(m, in);
  if (shots) return runWindow(shots);
  if (tapes) return runWindow(tapes);
  if (bin) {
    runWindow(bin);
    setHandCursor(host, binHand, bin && bin->handWanted());
    return;
  }
  if (disks) return runWindow(disks);
  if (nextSetup) return updateNextSetup(m, in, w, h);
  if (activeModal) {
    if (!activeModal->Update(in)) retire(activeModal);
    setHandCursor(host, modalHand, activeModal && activeModal->OverLink());
    return;
  }
  if (diskDialog) {
    switch (diskDialog->Update(in)) {
      case kovui::Status::Accepted: acceptDialog(m, diskDialog->Result()); break;
      case kovui::Status::Cancelled:
        (void)endFileDialog(m, diskDialog.get());
        retire(diskDialog);
        dialogKind = newCardSize = 0;
        saveFormat.clear();
        break;
      default: break;
    }
    return;
  }
  if (exportAsk) return runWindow(exportAsk);
  if (logoMenu) {
    const kovui::Status st = logoMenu->Update(in);
    // Read before the menu is reset below, which would take the results with it.
    const int row = logoMenu->Result(), sub = logoMenu->SubResult();
    if (st == kovui::Status::Accepted || st == kovui::Status::Cancelled) logoMenu.reset(), overflowOpen = false;
    // A toggled row acts as well but leaves the menu open.
    if (st == kovui::Status::Accepted || st == kovui::Status::MenuToggled) (void)pick(logoSpec, m, row, sub);
    return;
  }

  revealFromMouse(in);
  animate(in.MouseY);
  // The bar takes no input while it is still sliding.
  if (state != kBarShown || !widget) return;
  // A menu's rows show only while it is open, and a menu opens only under the
  // pointer on the strip: only the open menu's rows, or those of the menu
  // that opens in this frame, are made again, before the menu takes the input.
  const kovui::Input masked = maskHiddenLabels(w, in);
  if (widget->Active() || in.MouseY < stripFor(std::max(1, barK))) {
    refreshMenu(m, menuOpening(masked));
  }
  refreshToolbar(m);
  // A press taken by one of the bar's buttons must not reach the menus too.
  if (barButtonsInput(m, w, in)) return;
  // toolbarT stays above 0 while the toolbar slides away, so the labels wait until it is fully
  // gone.
  if (toolbarOn || toolbarT > 0) return;
  menusTookInput_ = true;
  const kovui::MenuChoice c = widget->Update(masked);
  if (c.ok) dispatch(m, c);
}

// Picks the window to draw and returns a painter for it, or null when there is none, which sends
// Draw to the bar. A painter holds a bare pointer to its window, with the size and a copy of the
// theme, so it must not be run after the window is destroyed.
windowPainter appMenuBar::modalDrawer(int w, int h) {
  const auto bind = [&](auto* win) -> windowPainter {
    return [win, w, h, th = theme](kovui::Renderer& r) { win->draw(r, w, h, th); };
  };
  const auto bindKit = [&](auto* win) -> windowPainter {
    return [win, w, h, th = theme](kovui::Renderer& r) { win->Draw(r, w, h, th); };
  };
  if (prefs) return bind(prefs.get());
  if (cards) return bind(cards.get());
  if (replaceAsk) return bind(replaceAsk.get());
  if (cardsAsk && !diskDialog) return bind(cardsAsk.get());
  if (snaps) return bind(snaps.get());
  if (shots) return bind(shots.get());
  if (tapes) return bind(tapes.get());
  if (bin) return bind(bin.get());
  if (disks) return bind(disks.get());
  if (nextSetup) return bind(nextSetup.get());
  if (activeModal) return bindKit(activeModal.get());
  if (diskDialog) return bindKit(diskDialog.get());
  if (exportAsk) return bind(exportAsk.get());
  return nullptr;
}

// Names the window modalDrawer would draw, if it is one of the bar's own. A text window or file
// dialog gives null even with exportAsk open, because those are drawn ahead of it.
barWindow* appMenuBar::firstWindow() const {
  barWindow* const order[] = {prefs.get(), cards.get(),    replaceAsk.get(), diskDialog ? nullptr : cardsAsk.get(),
                              snaps.get(), shots.get(),    tapes.get(),      bin.get(),
                              disks.get(), nextSetup.get()};
  for (barWindow* w : order)
    if (w) return w;
  if (activeModal || diskDialog) return nullptr;
  return exportAsk.get();
}

void appMenuBar::Draw(int w, int h) {
  kovui::Renderer& r = *renderer;
  if (windowPainter p = modalDrawer(w, h)) {
    barWindow* win = firstWindow();
    // Serves only as the identity of what is on show. With neither a bar window nor a text window,
    // the file dialog is the one choice left.
    const void* shown = win           ? static_cast<const void*>(win)
                        : activeModal ? static_cast<const void*>(activeModal.get())
                                      : static_cast<const void*>(diskDialog.get());
    fade.watch(p, shown);
    // Emptied after the fade's call, here and in the other branch: painters point straight at
    // their windows, so a closed one has to outlive the last use of its painter.
    closed_.clear();
    p(r);
    // A file dialog the window closed over itself fades out over it.
    if (std::unique_ptr<kovui::Dialog> d = win ? win->takeClosedDialog() : nullptr)
      fade.captureOver(
          r, w, h, [&d, w, h, th = theme](kovui::Renderer& to) { d->Draw(to, w, h, th); }, shown);
    fade.paint(r);
    return;
  }
  fade.capture(r, w, h);
  closed_.clear();
  drawUnderWindows(w, h);
  fade.paint(r);
}

void appMenuBar::drawUnderWindows(int w, int h) {
  if (logoMenu) {
    // The bar is drawn under the logo menu whatever its state, and its top edge is needed to place
    // the shadow.
    const int y = drawBar(w, h);
    if (!popupShadow) return logoMenu->Draw(*renderer, w, h, theme);
    popupShadowRenderer sr(*renderer, theme.Panel, false, y + stripFor(std::max(1, barK)), popupShadow);
    logoMenu->Draw(sr, w, h, theme);
    return;
  }
  // A fully hidden bar with no open menu draws nothing.
  if (state != kBarHidden || (widget && widget->Active())) (void)drawBar(w, h);
}

int appMenuBar::drawBar(int w, int h) {
  // Worked out again for the size being drawn, which need not be the size Update saw.
  barK = barScale(w, h);
  if (!widget) return 0;
  const stripMetrics& sm = metrics();
  const int s = sm.stripFor(barK);
  // With a strip of 24 and progress 0.25 the bar sits at -18, so its lowest 6 rows show. At
  // progress 1 it is at 0.
  const int y0 = int(-float(s) * (1 - progress));
  kovui::RainbowRows = s;
  // Two thirds of the strip's height: 24 gives 16. A very small strip still gets a width of 1.
  kovui::RainbowStripeWidth = std::max(1, s * 16 / 24);
  widget->SetInsets(sm.leftInset(barK), sm.rightInset(barK));
  widget->SetLabelsOffset(-slideOffset());
  if (!widget->Active()) {
    // The strip alone, the same in most frames: drawn from the strip cache.
    kovui::Renderer& cached = stripCache.begin(*renderer, {0, y0, w, s});
    barScaleRenderer cr(cached, barK, sm.helpButton(barK, w).X - 2);
    widget->Draw(cr, w, h, y0, s, theme);
    paintBarButtons(cached, w, y0);
    stripCache.end();
  } else {
    // The strip is the same as without a menu but for the open label's
    // highlight: drawn from the strip cache, with the bar's buttons, before
    // the menus, unless a menu lies over the strip: then the buttons are
    // drawn over it as before.
    const bool over = menusOverStrip(*widget, *renderer, w, h, theme, y0 + s);
    popupLayers menus(*renderer, theme.Panel, y0 + s, popupCaches, over ? nullptr : &stripCache, {0, y0, w, s},
                      {this, w, y0});
    // The renderers are stacked: a call passes the shadow, if there is one, then the scaling, then
    // the layers, and last the real renderer. The layers therefore see rectangles that are already
    // scaled.
    barScaleRenderer mr(menus, barK, sm.helpButton(barK, w).X - 2);
    if (popupShadow) {
      // The bar's bottom line turns the shadow on for the open menu below it.
      popupShadowRenderer sr(mr, theme.Panel, true, 0,
                             [this](float x, float y, float sw, float sh) { popupShadow(x, y, sw, sh); });
      widget->Draw(sr, w, h, y0, s, theme);
    } else {
      widget->Draw(mr, w, h, y0, s, theme);
    }
    // Any open layer has to end before something is drawn on the real renderer directly, as the
    // buttons and the tip are.
    menus.finish();
    if (over) paintBarButtons(*renderer, w, y0);
  }
  // Drawn last so that it lies over the bar and its menus.
  drawTip(w, y0, mouseX_, mouseY_, host.time ? host.time() : 0);
  return y0;
}

// Gives the height of a fixed bar's strip from the settings alone, with no bar built. The result
// is an empty function when the bar is not fixed or its font does not load, so callers must test
// it before calling.
std::function<int(int w, int h)> startStripFor(const settingsconfig::Settings* settings) {
  // As readSettings reads them.
  if (!settings || !settings->FixedMenuBar) return {};
  auto face = fonts::Load(settings->Font.empty() ? std::string("Spleen") : settings->Font);
  if (!face) return {};
  stripMetrics sm;
  sm.cellW = face->CellWidth;
  sm.cellH = face->CellHeight;
  for (std::string_view l : kBarLabels) sm.labels.emplace_back(l);
  // The function owns its metrics, so neither the face nor the settings need to stay alive.
  return [sm = std::move(sm)](int w, int h) { return sm.stripFor(sm.barScale(w, h)); };
}

Result<std::unique_ptr<appMenuBar>> newAppMenuBar(Tarvo& m, std::string romDir, std::string themeName,
                                                  std::string startModel, const settingsconfig::Settings* settings,
                                                  std::string settingsPath, std::FILE* out) {
  auto b = std::make_unique<appMenuBar>();
  b->out = out;
  b->romDir = std::move(romDir);
  b->settingsPath = std::move(settingsPath);
  b->startModel = std::move(startModel);
  // Comes before the font is loaded, because fontName is read there.
  b->readSettings(settings);

  auto face = fonts::Load(b->fontName);
  if (!face) return std::unexpected(Wrap(fmt::format("loading {} font for menu bar", b->fontName), face.error()));
  b->themeName = std::move(themeName);
  b->theme = kovui::LoadTheme(b->themeName);
  b->text = kovuisdl::NewBDFText(std::move(*face));
  b->renderer = std::make_unique<kovuisdl::Renderer>(b->text.get());
  // The toolbar starts fully out or fully in, without a slide in the first frame.
  b->toolbarT = b->toolbarOn ? 1 : 0;
  b->savedFixed = b->fixed;

  // Each model has a flag of its own, and just the start model's is set. currentModel and
  // playMachine read these to learn the choice.
  for (std::string_view k : modelKeys()) b->modelChecked[std::string(k)] = std::make_shared<bool>(k == b->startModel);
  b->fileMenu = b->fileSpec();
  b->actions[kMenuFile] = actions(b->fileMenu);
  // Stays valid after the return, since moving the unique_ptr does not move the bar it owns.
  appMenuBar* self = b.get();
  // Listed by row number: the empty first entry stands for the title row, so that Reset is at 1 as
  // in machineHead.
  b->actions[kMenuMachine] = {[](Tarvo&) {},
                              [self](Tarvo& t) {
                                t.Reset();
                                fmt::print(self->out, "Reset\n");
                              },
                              [self](Tarvo& t) { self->playMachine(t); },
                              [](Tarvo& t) {
                                if (!t.paused) TogglePause(t);
                              },
                              [self](Tarvo&) {
                                if (self->stopMachine) self->stopMachine();
                              }};

  std::vector<std::string> keys;
  for (std::string_view k : modelKeys()) keys.emplace_back(k);
  auto layout = machineconfig::Load("machines.json", machineconfig::DefaultDocument, keys);
  if (!layout) return std::unexpected(Wrap("embedded machines.json is invalid", layout.error()));
  if (layout->FromDisk) fmt::print(out, "Machine menu: loaded {}\n", layout->DiskPath);
  // A warning does not stop the start: it is printed and kept in warnings, while an invalid layout
  // makes the whole call fail.
  if (!layout->Warning.empty()) {
    fmt::print(out, "Warning: {}\n", layout->Warning);
    b->warnings.push_back(layout->Warning);
  }
  b->machineLayout = std::move(layout->Config);
  appMenuBar::machineRows built = b->buildMachineNodes(b->machineLayout.Items, b->startModel);
  b->machineGroupItems = std::move(built.rows);
  // Five empty entries for the head's rows, so that the index equals the row in the menu. The
  // submenus are shifted by the same 5: row 2 of the built group becomes row 7.
  b->machineModelFlags.assign(5, "");
  b->machineModelFlags.insert(b->machineModelFlags.end(), built.keys.begin(), built.keys.end());
  for (auto& [row, keys] : built.submenus) b->machineSubmenuFlags[row + 5] = std::move(keys);

  for (int i : {kMenuTape, kMenuStorage, kMenuSnapshot, kMenuView}) b->actions[i] = {};
  std::vector<kovui::Item> themeRows = b->themeMenu();

  std::vector<kovui::MenuBarItem> labels;
  // The labels are used by index below, so kBarLabels has to keep the order of the kMenu
  // constants.
  for (std::string_view l : kBarLabels) labels.push_back({std::string(l), {}});
  labels[kMenuFile].Items = items(b->fileMenu);
  labels[kMenuMachine].Items = b->machineHead(m);
  labels[kMenuMachine].Items.insert(labels[kMenuMachine].Items.end(), b->machineGroupItems.begin(),
                                    b->machineGroupItems.end());
  // Both refreshes run before items() reads the specs, and while there is no widget yet; the rows
  // reach it through labels.
  b->refreshTapeItems(m);
  b->refreshSnapshotItemsFor(&m);
  labels[kMenuTape].Items = items(b->tapeMenu);
  labels[kMenuStorage].Items = items(b->storageSpec);
  labels[kMenuSnapshot].Items = items(b->snapSpec);
  labels[kMenuView].Items = items(b->viewMenu);
  labels[kMenuTheme].Items = std::move(themeRows);
  b->widget = kovui::NewMenuBar({.Items = std::move(labels), .Scale = b->scale});
  return b;
}

}  // namespace tarvo
