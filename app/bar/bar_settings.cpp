// The bar's preferences both ways, theme and font switching, and the Theme menu.
#include <algorithm>
#include <array>
#include <cctype>

#include <fmt/format.h>

#include "app/bar/menu_bar.hpp"
#include "base/quote.hpp"
#include "pkg/fonts/fonts.hpp"

namespace tarvo {

namespace {

// In these tables a word's position is the number the bar keeps in memory, and the word itself is
// what goes into the settings. Reordering one changes what the numbers mean, and the fallback
// indices in readSettings must move with it.
constexpr std::array<std::string_view, 3> kDropWords = {"ask", "copy", "run"};
constexpr std::array<std::string_view, 3> kDeckWords = {"off", "top", "bottom"};
constexpr std::array<std::string_view, 3> kCassetteWords = {"small", "big", "hidden"};
constexpr std::array<std::string_view, 4> kEscapeWords = {"off", "close", "query", "on"};
constexpr std::array<std::string_view, 4> kColourWords = {"off", "mocha", "macchiato", "frappe"};

// The index of word in words; fallback for any other word.
template <std::size_t N>
int indexOf(const std::array<std::string_view, N>& words, std::string_view word, int fallback) {
  const auto it = std::ranges::find(words, word);
  return it == words.end() ? fallback : int(it - words.begin());
}

// The way back from number to word. An index outside the table gives the first word, so a bad
// number cannot read past the end.
template <std::size_t N>
std::string wordOf(const std::array<std::string_view, N>& words, int i) {
  return i >= 0 && std::size_t(i) < N ? std::string(words[std::size_t(i)]) : std::string(words[0]);
}

// Removes white space and lowers the case, so " Li ght" and "Light" compare equal. The casts
// matter because the character functions are undefined for negative char values.
std::string squeezed(std::string_view s) {
  std::string out;
  for (char c : s)
    if (!std::isspace(static_cast<unsigned char>(c))) out += char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// Returns the name as spelt in kThemeNames, not as typed. Unknown text is not an error: it prints
// a warning to out and yields Dark.
std::string parseThemeFlag(std::string_view text, std::FILE* out) {
  const std::string want = squeezed(text);
  for (std::string_view name : kovui::kThemeNames)
    if (squeezed(name) == want) return std::string(name);
  fmt::print(out, "Warning: unrecognised -theme value {}, using Dark. Valid values: Dark, Light, Spectrum\n",
             Quote(text));
  return "Dark";
}

// Accepts a null s, which gives the defaults. It only fills fields: no font is loaded and the
// widget is not rescaled, which is the work of ApplyFont and setZoom. The theme is not read here.
void appMenuBar::readSettings(const settingsconfig::Settings* s) {
  fontName = s && !s->Font.empty() ? s->Font : "Spleen";
  scale = s ? int(s->FontZoom) : 2;
  // A zoom outside 1 to 3 falls back to 2 and is not clamped to the nearest end, so 7 gives 2.
  if (scale < 1 || scale > 3) scale = 2;
  fixed = s && s->FixedMenuBar;
  toolbarOn = s && s->Toolbar;
  dockOn = settingsconfig::DockOn(s);
  multiOn = settingsconfig::MultiOn(s);
  stopAnimation = settingsconfig::StopAnimationOn(s);
  tapeAutoload = settingsconfig::TapeAutoloadOn(s);
  // The last argument is the index used for an unknown word: 0 is "ask" here and 2 is "run" on the
  // next line.
  dropPlain = indexOf(kDropWords, settingsconfig::DropAction(s), 0);
  dropShift = indexOf(kDropWords, settingsconfig::DropShiftAction(s), 2);
  snapshotPlay = settingsconfig::SnapshotStartAction(s) == "play";
  tapeDeck = indexOf(kDeckWords, settingsconfig::TapeDeckWord(s), 1);
  tapeCassette = indexOf(kCassetteWords, settingsconfig::TapeCassetteWord(s), 1);
  escape = indexOf(kEscapeWords, settingsconfig::EscapeWord(s), 0);
  microdigitalPT = settingsconfig::MicrodigitalWord(s) == "portuguese";
  hudColours = indexOf(kColourWords, settingsconfig::DebugColoursWord(s), 1);
  hudLineGap = int(settingsconfig::DebugLineGapPixels(s));
  hudRunBudget = int(settingsconfig::DebugBudgetMillions(s));
  vscodeCommand = settingsconfig::VSCodeCommandLine(s);
  recentSnaps = settingsconfig::RecentSnapshotPaths(s);
  recentFiles = settingsconfig::RecentFilePaths(s);
  recentTapes = settingsconfig::RecentTapePaths(s);
  openFolder = settingsconfig::OpenFolderPath(s);
  diskFolder = settingsconfig::DiskFolderPath(s);
  fileView = s ? s->FileDialog : std::nullopt;
}

// The reverse of readSettings, with the theme and the display scale added. A preference added to
// one needs its counterpart in the other, or it is lost on the next save.
settingsconfig::Settings appMenuBar::currentSettings(const Tarvo& m) const {
  settingsconfig::Settings r;
  r.Version = 1;
  r.Theme = themeName;
  r.Font = fontName;
  r.FontZoom = scale;
  // In full screen the windowed multiplier is stored, so the full-screen size does not replace the
  // window's. Otherwise the display's own screen counts if it has one, and the machine's if not.
  if (display)
    r.DisplayScale = display->fullscreen ? display->windowedMultiplier
                     : display->screen   ? display->screen->multiplier
                                         : m.screen.multiplier;
  else
    r.DisplayScale = m.screen.multiplier;
  r.FixedMenuBar = fixed;
  r.Toolbar = toolbarOn;
  r.Dock = dockOn;
  r.Multi = multiOn;
  r.StopAnimation = stopAnimation;
  r.TapeAutoload = tapeAutoload;
  r.Drop = wordOf(kDropWords, dropPlain);
  r.DropShift = wordOf(kDropWords, dropShift);
  r.SnapshotStart = snapshotPlay ? "play" : "paused";
  r.TapeDeck = wordOf(kDeckWords, tapeDeck);
  r.TapeCassette = wordOf(kCassetteWords, tapeCassette);
  r.Escape = wordOf(kEscapeWords, escape);
  r.Microdigital = microdigitalPT ? "portuguese" : "spanish";
  r.DebugColours = wordOf(kColourWords, hudColours);
  r.DebugLineGap = hudLineGap;
  r.DebugBudget = hudRunBudget;
  // An empty string is stored when vscodeFlag is set or the command is plain "code".
  r.VSCodeCommand = vscodeFlag || vscodeCommand == "code" ? "" : vscodeCommand;
  r.RecentSnapshots = recentSnaps;
  r.RecentFiles = recentFiles;
  r.RecentTapes = recentTapes;
  r.OpenFolder = openFolder;
  r.DiskFolder = diskFolder;
  r.FileDialog = fileView;
  return r;
}

void appMenuBar::saveSettings(const Tarvo& m) {
  // Without a path nothing is written and savedFixed keeps its value.
  if (settingsPath.empty()) return;
  const settingsconfig::Settings record = currentSettings(m);
  // Updated before the write, so it changes even when the save fails.
  savedFixed = fixed;
  settingsconfig::Result target;
  target.DiskPath = settingsPath;
  target.SaveRefused = saveRefused;
  if (auto ok = settingsconfig::Save(target, record); !ok) {
    fmt::print(out, "Warning: could not save {}: {}\n", settingsPath, ok.error());
    std::string notice = fmt::format("The settings could not be saved to {}: {}", settingsPath, ok.error());
    // While heldNotices is set, messages are collected there and a repeated one is added once;
    // otherwise the machine shows the notice at once.
    if (!heldNotices)
      m.notice(notice);
    else if (std::ranges::find(*heldNotices, notice) == heldNotices->end())
      heldNotices->push_back(std::move(notice));
  }
}

void appMenuBar::ApplyTheme(std::string_view name) {
  themeName = std::string(name);
  theme = kovui::LoadTheme(name);
  // The menu rows hold pointers to these same bools, so the check marks move without rebuilding
  // the menu.
  for (auto& [k, on] : themeChecked) *on = k == name;
}

// Loads the new face before touching anything, so on failure the old font, its name and its check
// mark all stay in place.
Result<void> appMenuBar::ApplyFont(std::string_view name) {
  auto face = fonts::Load(name);
  if (!face) return std::unexpected(face.error());
  // The old text object is kept alive until the renderer points at the new one, and only then
  // unloaded. Releasing it earlier would leave the renderer with a dangling pointer.
  std::unique_ptr<kovuisdl::BDFText> old = std::move(text);
  text = kovuisdl::NewBDFText(std::move(*face));
  // Only this kind of renderer has a Text pointer to redirect; with another kind the cast gives
  // null and the step is skipped.
  if (auto* own = dynamic_cast<kovuisdl::Renderer*>(renderer.get())) own->Text = text.get();
  fontName = std::string(name);
  if (old) old->Unload();
  for (auto& [k, on] : fontChecked) *on = k == name;
  return {};
}

// Reports a failure both on out and as a notice. The caller uses the result to save only after a
// real change.
bool appMenuBar::switchFont(const Tarvo& m, std::string_view name) {
  if (auto ok = ApplyFont(name); !ok) {
    fmt::print(out, "Warning: could not switch to font {}: {}\n", name, ok.error());
    m.notice(fmt::format("The font {} could not be used: {}", name, ok.error()));
    return false;
  }
  return true;
}

// Does not check the range: the menu passes 1 to 3, the same values that readSettings accepts.
// Without a widget just the field and the check marks change.
void appMenuBar::setZoom(int z) {
  scale = z;
  if (widget) widget->SetScale(z);
  for (auto& [k, on] : zoomChecked) *on = k == z;
}

std::vector<kovui::Item> appMenuBar::themeMenu() {
  const auto nothing = [](Tarvo&) {};
  std::vector<kovui::Item> rows{{.Label = "Theme", .Title = true}};
  // Runs parallel to rows: titles, separators and the submenu row get an empty action too, so that
  // a row and its action share one index. Adding a row means adding an action at the same place.
  std::vector<machineAction> acts{nothing};
  for (std::string_view n : kovui::kThemeNames) {
    auto& on = themeChecked[std::string(n)];
    // The map owns the bool and the row borrows its address. Calling themeMenu again replaces the
    // bools, so rows from an earlier call must not be used afterwards.
    on = std::make_shared<bool>(n == themeName);
    rows.push_back({.Label = std::string(n), .Checked = on.get()});
    acts.push_back([this, n](Tarvo& m) {
      ApplyTheme(n);
      saveSettings(m);
    });
  }
  rows.push_back({.Separator = true});
  rows.push_back({.Label = "Text", .Title = true});
  acts.insert(acts.end(), {nothing, nothing});
  // Taken just before the Font row is added, so it is that row's index.
  themeFontAt = int(rows.size());

  std::vector<kovui::Item> fontRows{{.Label = "Font", .Title = true}};
  // The submenu has its own action list, which follows fontRows by index. Assigning here also
  // clears the actions of an earlier call.
  fontActions = {nothing};
  for (std::string_view n : fonts::All) {
    auto& on = fontChecked[std::string(n)];
    on = std::make_shared<bool>(n == fontName);
    fontRows.push_back({.Label = std::string(n), .Checked = on.get()});
    fontActions.push_back([this, n](Tarvo& m) {
      // A font that failed to load is not saved, so the settings keep the one in use.
      if (switchFont(m, n)) saveSettings(m);
    });
  }
  fontRows.push_back({.Separator = true});
  fontRows.push_back({.Label = "Zoom", .Title = true});
  fontActions.insert(fontActions.end(), {nothing, nothing});
  for (int z = 1; z <= 3; ++z) {
    auto& on = zoomChecked[z];
    on = std::make_shared<bool>(z == scale);
    fontRows.push_back({.Label = fmt::format("Zoom X{}", z), .Checked = on.get()});
    fontActions.push_back([this, z](Tarvo& m) {
      setZoom(z);
      saveSettings(m);
    });
  }
  rows.push_back({.Label = "Font", .SubItems = std::move(fontRows)});
  acts.push_back(nothing);
  actions[kMenuTheme] = std::move(acts);
  return rows;
}

}  // namespace tarvo
