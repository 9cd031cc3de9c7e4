// The Tape menu: its rows for the front machine, the recent tapes, the
// "Load Tape" dialog, the tapes window as the bar hosts it, and the painters.
#include "app/bar/tape_menu.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <fmt/format.h>
#include <sys/stat.h>

#include "app/bar/info_reports.hpp"
#include "app/bar/menu_bar.hpp"
#include "app/bar/recent_files.hpp"
#include "app/input/host_input.hpp"
#include "app/machine/tape_control.hpp"
#include "app/tape/gui/tapes_window.hpp"
#include "app/tape/tape_library.hpp"
#include "base/log_writers.hpp"
#include "base/path.hpp"

namespace tarvo {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kRecentTapeRows = 15;
// One nanosecond short of two seconds. The age is compared with <=, so a look counts as fresh
// while it is less than two seconds old and as stale at exactly two.
constexpr auto kRecentTapeFor = std::chrono::nanoseconds(1999999999);

bool loaded(const Tarvo& m) { return m.tapeControl != nullptr && m.tapeControl->Loaded(); }

// Joins the paths with NUL, which a file path cannot contain, so lists that differ in where one
// path ends give different keys: {"a", "b"} is not taken for {"ab"}.
std::string tapeListKey(const std::vector<std::string>& list) {
  std::string key;
  for (std::size_t i = 0; i < list.size(); i++) {
    if (i > 0) key += '\0';
    key += list[i];
  }
  return key;
}

// Makes dir with its parents, bits 0755.
std::error_code makeFolder(const std::string& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  // Replaces the permission bits of a folder that was there already as well, not just of one made
  // a moment ago.
  if (!ec) fs::permissions(dir, fs::perms(0755), fs::perm_options::replace, ec);
  // Catches a path that exists but is no folder. Callers test the returned code as a bool, so true
  // means failure.
  if (!ec && !fs::is_directory(dir, ec)) ec = std::make_error_code(std::errc::not_a_directory);
  return ec;
}

// Rounds halves away from zero.
int nearest(double v) { return static_cast<int>(std::lround(v)); }

// Fits a tapesWindow to what the bar expects of a window: its numeric result becomes true for stay
// open and false for done, and a chosen tape is handed to load.
class tapesBarWindow final : public barWindow {
 public:
  tapesBarWindow(std::unique_ptr<tapesWindow> w, std::function<void(const std::string&)> load)
      : w_(std::move(w)), load_(std::move(load)) {}
  // Runs after update has already closed the window too, so close has to bear a second call.
  ~tapesBarWindow() override { w_->close(); }
  bool update(const kovui::Input& in, kovui::Renderer& r, int w, int h) override {
    switch (w_->Update(r, w, h, in)) {
      case 1: w_->close(); return false;
      case 2: {
        // The path is copied out before the window closes, and loading comes last, when the window
        // is no longer needed.
        const std::string path = w_->chosen;
        w_->close();
        if (load_) load_(path);
        return false;
      }
      default: return true;
    }
  }
  void draw(kovui::Renderer& r, int w, int h, const kovui::Theme& th) override { w_->Draw(r, w, h, th); }

 private:
  std::unique_ptr<tapesWindow> w_;
  std::function<void(const std::string&)> load_;
};

}  // namespace

std::string tapeStartDir(const std::vector<std::string>& recent, const std::string& tapesDir) {
  if (!recent.empty()) {
    // A bare file name such as "x.tap" has an empty parent path and falls through to the tapes
    // folder. Just the first recent tape is looked at, even if a later one has a folder that
    // exists.
    const std::string folder = fs::path(recent.front()).parent_path().string();
    std::error_code ec;
    if (!folder.empty() && fs::is_directory(folder, ec)) return folder;
  }
  // An error code that is set means the folder could not be made.
  if (makeFolder(tapesDir)) return openStartDir("");
  const std::string abs = AbsPath(tapesDir);
  return abs.empty() ? tapesDir : abs;
}

void chooseTapeMode(Tarvo& m, bool accurate) {
  if (!loaded(m)) return;
  TapeControl* t = m.tapeControl;
  // Modes 0 and 2 both count as Accurate, so choosing Accurate on a Turbo tape (2) leaves it in
  // Turbo. Going to Fast sets 1, and coming back sets 0: Turbo is not restored.
  const bool current = t->Mode() == 0 || t->Mode() == 2;
  if (accurate == current) return;
  t->SetMode(accurate ? 0 : 1);
  Fprintf(logOut(), "{}\n", accurate ? "Tape: Accurate mode" : "Tape: Fast mode");
}

transportIcon findTransportIcon(const std::map<std::string, icon>& table, std::string_view name) {
  // The map's default comparison needs a std::string key, hence the conversion.
  const auto it = table.find(std::string(name));
  if (it == table.end()) return transportIcon{};
  return {.ok = true, .rows = it->second, .runs = iconRuns(it->second), .bounds = iconBounds(it->second)};
}

void transportIcon::operator()(kovui::Renderer& r, kovui::Rect box, kovui::Colour c) const {
  if (!ok) return;
  // Whole division keeps icon pixels square and sharp, with at least one screen pixel each. A 3 x
  // 2 icon in a 32 x 32 box at 0, 0 gets px = 2, so it starts at x = (32 - 6) / 2 = 13 and y = (32
  // - 4) / 2 = 14.
  const int px = std::max(box.W / 16, 1);
  const IconBox& b = bounds;
  const int ox = box.X + (box.W - int(b.x1 - b.x0) * px) / 2, oy = box.Y + (box.H - int(b.y1 - b.y0) * px) / 2;
  for (const iconRun& run : runs)
    if (run.ink) r.FillRect({ox + int(run.x - b.x0) * px, oy + int(run.y - b.y0) * px, px * int(run.n), px}, c);
}

void radioIcon::operator()(kovui::Renderer& r, kovui::Rect box, kovui::Colour c) const {
  // The diameter is 8/10 of the box's width, at least 8, but no more than its height. A 20 x 16
  // box gives s = 16, an outer radius of 8, an inner one of 6 and a dot of 4.4.
  const int s = std::min(std::max(box.W * 8 / 10, 8), box.H);
  const double rad = s * 0.5, ri = rad - std::max(s / 8, 2), rd = 0.55 * rad;
  const double cx = box.X + box.W * 0.5, cy = box.Y + box.H * 0.5;
  // Rounds both ends and drops a span that comes out empty.
  const auto span = [&](int y, double a, double b) {
    const int x0 = nearest(a), x1 = nearest(b);
    if (x1 > x0) r.FillRect({x0, y, x1 - x0, 1}, c);
  };
  for (int i = int(std::floor(cy - rad)); i <= int(std::ceil(cy + rad)); i++) {
    const double dy = i + 0.5 - cy;
    // Half the width of a circle of radius q at this row's middle, or -1 when the row misses the
    // circle. In the 20 x 16 box, row 7 has dy = -0.5, so the outer half is 7.98 and the inner
    // 5.98: the left span runs from 2.02 to 4.02, drawn as x 2 and 3.
    const auto half = [dy](double q) { return dy * dy > q * q ? -1.0 : std::sqrt(q * q - dy * dy); };
    const double ho = half(rad);
    if (ho < 0) continue;
    const double hi = std::max(half(ri), 0.0);
    // Rows that cross the hole get a left and a right piece; rows above or below it get one span
    // right across.
    if (hi > 0) {
      span(i, cx - ho, cx - hi);
      span(i, cx + hi, cx + ho);
    } else {
      span(i, cx - ho, cx + ho);
    }
    if (selected)
      if (const double hd = half(rd); hd >= 0) span(i, cx - hd, cx + hd);
  }
}

// ---- the bar's half ----

std::vector<std::string> appMenuBar::recentTapesNow() {
  std::string key = tapeListKey(recentTapes);
  const auto t = now();
  // The files are looked for again when the list has changed, when there was no look yet (a
  // default time point) or when the last one is too old. Otherwise the kept result is returned.
  if (key == tapeRecentKey && tapeRecentAt != DeckClock::time_point{} && t - tapeRecentAt <= kRecentTapeFor)
    return tapeRecentOK;
  tapeRecentOK = existingFiles(recentTapes);
  tapeRecentKey = std::move(key);
  tapeRecentAt = t;
  return tapeRecentOK;
}

menuSpec appMenuBar::recentTapesSpec() {
  const std::vector<std::string> found = recentTapesNow();
  if (found.empty()) return {{.label = "None", .disabled = true}};
  const std::vector<std::string> shown(found.begin(), found.begin() + std::min(found.size(), kRecentTapeRows));
  // Labels are made from the shown tapes alone, so a name that clashes with a tape beyond the
  // limit does not affect them.
  const std::vector<std::string> labels = recentLabels(shown);
  menuSpec s;
  for (std::size_t i = 0; i < shown.size(); i++)
    s.push_back({.label = labels[i],
                 .run =
                     [this, p = shown[i]](Tarvo&) {
                       if (openFiles) openFiles({p});
                     },
                 .needsMachine = true});
  // With 16 tapes found, 15 get a row, then come a separator and "1 more: Manage Tapes...".
  if (found.size() > kRecentTapeRows) {
    s.push_back({.sep = true});
    s.push_back({.label = fmt::format("{} more: Manage Tapes...", found.size() - kRecentTapeRows),
                 .run = [this](Tarvo& m) { openTapes(m); },
                 .needsMachine = true});
  }
  return s;
}

menuSpec appMenuBar::tapeSpec(Tarvo& m) {
  const bool isLoaded = loaded(m), playing = isLoaded && m.tapeControl->Playing();
  // Without a tape control the mode counts as 1, so the Fast row carries the mark although it is
  // disabled.
  const int mode = m.tapeControl ? m.tapeControl->Mode() : 1;
  const auto icon = [this](std::string_view name) { return findTransportIcon(transportSprites, name); };
  return {
      {.label = "Load", .title = true},
      {.label = "Load Tape...", .run = [this](Tarvo&) { openLoadTapeDialog(); }, .needsMachine = true},
      {.label = "Recent Tapes", .sub = recentTapesSpec(), .needsMachine = true},
      {.label = "Manage Tapes...", .run = [this](Tarvo& mm) { openTapes(mm); }},
      {.label = "Autoload Tape",
       .checked = &tapeAutoload,
       .toggle = true,
       .run = [this](Tarvo& mm) { saveSettings(mm); }},
      {.sep = true},
      {.label = "Playback", .title = true},
      {.label = "Play",
       .disabled = playing || !isLoaded,
       .icon = icon("play"),
       .run =
           [](Tarvo& mm) {
             // PlayStopTape works both ways, and the tape may have started since the rows were
             // built. The state is checked again so that Play cannot stop a tape; Stop has the
             // opposite check.
             if (loaded(mm) && !mm.tapeControl->Playing()) PlayStopTape(mm);
           },
       .needsMachine = true},
      {.label = "Stop",
       .disabled = !playing,
       .icon = icon("stop"),
       .run =
           [](Tarvo& mm) {
             if (loaded(mm) && mm.tapeControl->Playing()) PlayStopTape(mm);
           },
       .needsMachine = true},
      {.label = "Rewind", .disabled = !isLoaded, .icon = icon("rewind"), .run = RewindTape, .needsMachine = true},
      {.sep = true},
      {.label = "Mode", .title = true},
      {.label = "Accurate",
       .disabled = !isLoaded,
       .icon = radioIcon{.selected = m.tapeControl != nullptr && (mode == 0 || mode == 2)},
       .run = [](Tarvo& mm) { chooseTapeMode(mm, true); },
       .needsMachine = true},
      {.label = "Fast",
       .disabled = !isLoaded,
       .icon = radioIcon{.selected = mode == 1},
       .run = [](Tarvo& mm) { chooseTapeMode(mm, false); },
       .needsMachine = true},
      {.sep = true},
      {.label = "Information", .title = true},
      {.label = "Tape Info",
       .run = [this](Tarvo& mm) { showInfo("TAPE INFO", tapeInfoText(mm)); },  // the report of Alt+I
       .needsMachine = true},
  };
}

void appMenuBar::refreshTapeItems(Tarvo& m) {
  // The rows follow the tape's state and the recent tapes, whose files are
  // looked for again once their last look is older than kRecentTapeFor.
  const bool isLoaded = loaded(m);
  // Holds what tapeSpec reads from the machine, and the number of sprites so that icons loaded
  // later appear. Whatever else tapeSpec comes to depend on has to join this key, or the rows stay
  // stale.
  const tapeMenuKey key{.control = m.tapeControl != nullptr,
                        .loaded = isLoaded,
                        .playing = isLoaded && m.tapeControl->Playing(),
                        .mode = m.tapeControl ? m.tapeControl->Mode() : 1,
                        .sprites = transportSprites.size()};
  // The same test of age as in recentTapesNow. Once it fails the rows are rebuilt even with an
  // equal key, so a tape whose file is gone leaves the submenu.
  const bool looked = tapeRecentAt != DeckClock::time_point{} && now() - tapeRecentAt <= kRecentTapeFor;
  if (looked && tapeMenuFor_ == key && tapeMenuRecent_ == recentTapes) return;
  tapeMenuFor_ = key;
  tapeMenuRecent_ = recentTapes;
  // Comes before the two uses below, which derive the actions and the widget's items from the same
  // rows so that their indexes agree.
  tapeMenu = tapeSpec(m);
  actions[kMenuTape] = tarvo::actions(tapeMenu);
  if (widget && widget->LabelCount() > kMenuTape) widget->SetItems(kMenuTape, items(tapeMenu));
}

void appMenuBar::noteRecentTape(const Tarvo& m, std::string_view path) {
  std::vector<std::string> list = addRecentTape(recentTapes, path);
  if (tapeListKey(list) == tapeListKey(recentTapes)) return;
  recentTapes = std::move(list);
  saveSettings(m);
}

void appMenuBar::renamedTape(const Tarvo& m, const std::string& from, const std::string& to) {
  // The settings are saved even when no recent tape had the old name.
  for (std::string& p : recentTapes)
    if (p == from) p = to;
  saveSettings(m);
}

void appMenuBar::openLoadTapeDialog() {
  kovui::DialogConfig c = openDialogConfig("Load Tape", "");
  const std::vector<std::string> recent = recentTapesNow();
  // Can make the tapes folder as a side effect, when no recent tape offers a folder to start in.
  c.StartDir = tapeStartDir(recent, tapesDir);
  c.Filters.assign(kTapeExts.begin(), kTapeExts.end());
  c.Recent = recent;
  diskDialog = kovui::NewDialog(std::move(c));
  dialogKind = kDialogLoadTape;
  fileDlg = 3;
}

void appMenuBar::openTapes(Tarvo& m) {
  if (widget) widget->Close();
  logoMenu.reset();
  bankMode = false;
  pendingROM.clear();
  // A failure is reported, but the window opens all the same.
  if (const std::error_code ec = makeFolder(tapesDir))
    m.notice(fmt::format("The tapes folder {} could not be made: {}", tapesDir, ec.message()));
  // The rename callback keeps this pointer, so the machine has to outlive the window.
  const Tarvo* self = &m;
  auto w = newTapesWindow(
      tapesDir, [this] { return recentTapes; },
      [this, self](const std::string& from, const std::string& to) { renamedTape(*self, from, to); });
  w->thumbs = makeThumbs ? makeThumbs() : windowThumbs();
  w->out = out;
  // Replaces a tapes window that is still open; the old one is closed by its destructor.
  tapes = std::make_unique<tapesBarWindow>(std::move(w), [this](const std::string& path) {
    if (openFiles) openFiles({path});
  });
}

}  // namespace tarvo
