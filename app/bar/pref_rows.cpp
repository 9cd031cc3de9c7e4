// The Preferences window's rows: each reads and writes the menu bar's live
// state (or the window display's zoom), never a copy; and the bar's opening
// of the window.
#include <algorithm>
#include <array>
#include <memory>

#include <fmt/format.h>

#include "app/bar/menu_bar.hpp"
#include "app/bar/prefs_window.hpp"
#include "app/machine/ports.hpp"
#include "pkg/fonts/fonts.hpp"

namespace tarvo {

namespace {

// Ascending, since displayZooms takes the last entry as the highest. Option i of a zoom row stands
// for entry i, so option 2 is zoom 3; the Font zoom setter's clamp to 0..2 relies on there being
// three entries.
constexpr std::array<int, 3> kMenuZooms = {1, 2, 3};

// Where v stands in list, which is also the number of the option to tick. A value the list does
// not hold gives 0, so the first option is ticked: a bar scale of 5 would show as X1.
template <class List, class V>
int indexIn(const List& list, const V& v) {
  const auto it = std::ranges::find(list, v);
  return it == list.end() ? 0 : int(it - list.begin());
}

// Keeps the order of zooms, so that an option's number is also the index of its zoom: 1, 2, 3, 5
// become X1, X2, X3, X5.
template <class List>
std::vector<std::string> zoomNames(const List& zooms) {
  std::vector<std::string> out;
  for (int z : zooms) out.push_back(fmt::format("X{}", z));
  return out;
}

// The zooms the Display zoom row offers: X1 to X3, and the zoom in force
// when Page Up took the window past them, so that the row shows it and X1
// is a change like any other.
std::vector<int> displayZooms(int now) {
  std::vector<int> out(kMenuZooms.begin(), kMenuZooms.end());
  // A zoom of 5 gives 1, 2, 3, 5; one from 1 to 3, or the 0 that stands for no display, adds
  // nothing. The new entry goes last, so the first three options keep their numbers.
  if (now > out.back()) out.push_back(now);
  return out;
}

// A row over a bool, with neither options nor a step. It keeps a reference to field, so field must
// outlive the row. Only 1 ticks it; any other number given to set clears it.
prefRow check(std::string label, bool& field, std::string hint) {
  return {.label = std::move(label),
          .get = [&field] { return field ? 1 : 0; },
          .set = [&field](int v) { field = v == 1; },
          .hint = std::move(hint)};
}

// A row that stores the number of the chosen option in field, which must outlive the row. Nothing
// is range-checked here, so the order of options is the meaning of the stored number: for the tape
// deck Off is 0, Top 1 and Bottom 2. Reordering the options would change what a stored value
// means.
prefRow radio(std::string label, std::vector<std::string> options, int& field, std::string hint) {
  return {.label = std::move(label),
          .options = std::move(options),
          .get = [&field] { return field; },
          .set = [&field](int v) { field = v; },
          .hint = std::move(hint)};
}

// Fits the preferences window to the bar's window interface. The two results have opposite senses:
// Update gives false while the window goes on, and update must then give true.
class prefsBarWindow final : public barWindow {
 public:
  explicit prefsBarWindow(prefsWindow w) : w_(std::move(w)) {}
  bool update(const kovui::Input& in, kovui::Renderer& r, int w, int h) override { return !w_.Update(r, w, h, in); }
  void draw(kovui::Renderer& r, int w, int h, const kovui::Theme& th) override { w_.Draw(r, w, h, th); }
  [[nodiscard]] bool handWanted() const override { return w_.handWanted; }

 private:
  prefsWindow w_;
};

}  // namespace

// Builds the rows for one opening of the window. Their functions hold this bar and the machine by
// address, so neither may go away while the window is open. Sections with the same first name
// share a tab.
std::vector<prefSection> appMenuBar::prefSections(Tarvo& m) {
  Tarvo* mp = &m;
  // The order gives the numbers kept in dropPlain and dropShift: 0 asks, 1 copies, 2 loads and
  // runs.
  const std::vector<std::string> dropChoices = {"Ask", "Copy to SD card", "Load and run"};
  std::vector<std::string> fonts;
  for (std::string_view f : fonts::All) fonts.emplace_back(f);

  // The choice goes through ApplyTheme instead of being written to themeName. A number outside
  // 0..2 is clamped to the nearest theme, and a name not in the list shows as the first theme.
  prefRow theme{.label = "Theme",
                .options = {kovui::kThemeNames.begin(), kovui::kThemeNames.end()},
                .get = [this] { return indexIn(kovui::kThemeNames, std::string_view(themeName)); },
                .set = [this](int v) { ApplyTheme(kovui::kThemeNames.at(std::size_t(std::clamp(v, 0, 2)))); }};
  // When a font cannot be loaded, switchFont leaves fontName as it was, and since get reads
  // fontName the row shows the previous font again. That is why its result can be dropped.
  prefRow font{.label = "Font",
               .options = fonts,
               .get = [this] { return indexIn(fonts::All, std::string_view(fontName)); },
               .set =
                   [this, mp](int v) {
                     // Unlike the theme's setter, a number out of range changes nothing.
                     if (v < 0 || std::size_t(v) >= fonts::All.size()) return;
                     (void)switchFont(*mp, fonts::All[std::size_t(v)]);
                   }};
  // Set through setZoom, not by writing scale, because the menu widget's scale and the ticks in
  // the theme menu have to change with it.
  prefRow fontZoom{.label = "Font zoom",
                   .options = zoomNames(kMenuZooms),
                   .get = [this] { return indexIn(kMenuZooms, scale); },
                   .set = [this](int v) { setZoom(kMenuZooms.at(std::size_t(std::clamp(v, 0, 2)))); },
                   .hint = "The size of the menus' text."};
  // Gives 0 when there is no display or screen. No zoom list holds 0, so the row then ticks
  // nothing.
  const auto zoomNow = [this]() -> int { return display && display->screen ? int(display->screen->multiplier) : 0; };
  // Worked out once per opening and copied into get and set, so options and zooms keep the same
  // numbering while the window is open. Opened at X5, the list stays 1, 2, 3, 5 even after the
  // zoom changes.
  std::vector<int> zooms = displayZooms(zoomNow());
  prefRow displayZoom{.label = "Display zoom",
                      .options = zoomNames(zooms),
                      // No option is ticked for a zoom the row does not offer (one taken
                      // while the window is open).
                      .get =
                          [zooms, zoomNow] {
                            // Not indexIn, whose 0 for a missing value would tick X1 while another
                            // zoom is in force.
                            const auto it = std::ranges::find(zooms, zoomNow());
                            return it == zooms.end() ? -1 : int(it - zooms.begin());
                          },
                      .set =
                          [this, zooms](int v) {
                            if (!display || v < 0 || std::size_t(v) >= zooms.size()) return;
                            const i64 z = zooms[std::size_t(v)];
                            // Both limits are asked for at each press. A zoom outside them is
                            // refused without a message, and the row goes on showing the old one
                            // because get reads the screen: X3 pressed at X2, where only X2 fits,
                            // leaves X2 ticked.
                            if (z > display->maxMultiplierThatFits() || z < display->minMultiplierForMode()) return;
                            (void)display->SetScale(z);
                          },
                      .off = [this]() -> std::string {
                        // Text here disables the row and serves as its tip; an empty string leaves
                        // it usable. The layout callback may be unset, which counts as not tiled,
                        // and a first value other than 0 means tiled.
                        return layoutState && layoutState().first != 0 ? "Not while the machines are tiled." : "";
                      }};
  // Written out because radio stores an int and this field is a bool: option 1 is true.
  prefRow snapshot{.label = "A loaded snapshot",
                   .options = {"Waits paused", "Plays at once"},
                   .get = [this] { return snapshotPlay ? 1 : 0; },
                   .set = [this](int v) { snapshotPlay = v == 1; },
                   .hint = "What a snapshot does once it is loaded: wait for Play, or run."};
  // An override for this run, when there is one, is shown in place of the stored setting.
  prefRow language{
      .label = "Language switch",
      .options = {"Spanish", "Portuguese"},
      .get = [this] { return microdigitalFlag.value_or(microdigitalPT) ? 1 : 0; },
      .set =
          [this](int v) {
            // The three steps belong together: the setting is stored, the override is dropped so
            // that get shows the new choice, and the shared flag is updated so that the next port
            // read follows it.
            microdigitalPT = v == 1;
            microdigitalFlag.reset();
            microdigitalPortuguese.store(microdigitalPT);
          },
      .hint =
          "The diode of the TK90X and TK95 that picked the language of their messages: the ROMs that read it "
          "show Portuguese when it pulls bit 7 of the ULA port low, Spanish when it leaves it high, as on every "
          "other Spectrum. Only the 48K models read it; the Amstrad and Timex models and the Next are left as "
          "they were. -language-switch sets it for one run."};
  // Shows the override if there is one, else the setting, clamped so that one of the four options
  // is ticked whatever number was stored.
  prefRow escapeRow{
      .label = "Escape",
      .options = {"Disabled", "Closes windows only", "Asks before quitting", "Quits at once"},
      .get = [this] { return std::clamp(escapeFlag.value_or(escape), 0, 3); },
      .set =
          [this, mp](int v) {
            // The number is stored for the settings, the override dropped, and the same number
            // cast to the machine's escapeMode, which takes effect at once. The options must
            // therefore stay in the order of that enum's values.
            escape = v;
            escapeFlag.reset();
            mp->escape = escapeMode{v};
          },
      .hint =
          "What Escape does when no menu or window is open to close. Disabled, it never quits and leaves the "
          "debugger open (menus and windows still close with it); closing windows only, it also closes the "
          "debugger; asking, the second press within a moment quits; the last quits at once. -escape sets it "
          "for one run."};
  // The setter stores what it is given; the limits 0 and 10 are kept by the stepper, from the
  // values in step.
  prefRow lineGap{.label = "Line spacing",
                  .get = [this] { return hudLineGap; },
                  .set = [this](int v) { hudLineGap = v; },
                  .step = prefStep{.min = 0, .max = 10, .big = 0, .unit = "px"},
                  .hint =
                      "Room added between the lines of the debugger's transcript, in pixels: none, as the font "
                      "is drawn, up to 10."};
  // The field counts millions. The big step is 10 and stops at the limits: from 20, three big
  // steps down end at 1.
  prefRow budget{.label = "Run budget",
                 .get = [this] { return hudRunBudget; },
                 .set = [this](int v) { hudRunBudget = v; },
                 .step = prefStep{.min = 1, .max = 100, .big = 10, .unit = "M"},
                 .hint =
                     "The most instructions, in millions, that the debugger's run executes before it stops by "
                     "itself, when no breakpoint, watch or HALT stops it first: 20 unless changed, from 1 to "
                     "100. A smaller budget gives the debugger back sooner; run again carries on."};

  // The order here is the order of the tabs and of the headings within them. The rows built above
  // are moved from and must not be used afterwards. Those made by check and radio refer straight
  // to the bar's fields.
  return {
      {"Appearance", "Colours and text", {std::move(theme), std::move(font), std::move(fontZoom)}},
      {"Appearance",
       "Window",
       {std::move(displayZoom), check("Fixed menu bar", fixed, "Keeps the bar on show at the top of the window.")}},
      {"Machines",
       "Dock and machines",
       {check("Machine dock", dockOn, "Slides up from the bottom edge, and with Alt+M."),
        check("Several machines", multiOn, "Lets the dock's New tile add machines. -multi still starts them."),
        check("Stop animation", stopAnimation,
              "When a machine is stopped, a boot comes down and stamps a small Spectrum flat. Off, the machine goes "
              "at once.")}},
      {"Machines", "Snapshots", {std::move(snapshot)}},
      {"Machines",
       "Tape",
       {check("Autoload tape", tapeAutoload,
              "A tape that is loaded starts by itself: the machine types what loads it, as a person would, on its "
              "own ROM. Off, it only waits in the deck and you type LOAD \"\" (or choose Tape Loader on a 128K)."),
        radio("Tape deck", {"Off", "Top", "Bottom"}, tapeDeck,
              "A cassette, a progress bar and Play, Rewind, Stop and Pause, while a tape loads in Accurate mode: in "
              "the border, or over the picture when there is none. The wheel over it resizes it, its corner "
              "buttons make it small or send it away, and dragging it carries it, and let go it settles at the top "
              "or the bottom, whichever it is nearer."),
        radio("Cassette", {"Small", "Big", "Hidden"}, tapeCassette,
              "Small, beside the buttons; big, under them, with the program's name written on its label; or "
              "hidden, leaving the buttons.")}},
      {"Machines", "Microdigital clones", {std::move(language)}},
      {"Keyboard", "The Escape key", {std::move(escapeRow)}},
      {"Files",
       "Dropped on a Next at its menu",
       {radio("A plain drop", dropChoices, dropPlain, "A tape, screen, snapshot or .nex. A .dsk is always copied."),
        radio("With Shift held", dropChoices, dropShift, "The same files, when Shift is down as they are let go.")}},
      {"Debugger",
       "Transcript",
       {radio("Colours", {"Off", "Mocha", "Macchiato", "Frappe"}, hudColours,
              "A little colour in the debugger's disassembly and memory dumps: the address dimmed, the machine code "
              "in one colour, and the mnemonic, the registers and the numbers in one each. Mocha, Macchiato and "
              "Frappe are the dark flavours of the Catppuccin palette. Off, it is all in one colour."),
        std::move(lineGap)}},
      {"Debugger", "Running", {std::move(budget)}},
  };
}

// Clears what else the bar has open or pending before the window takes over. The rows are made
// anew each time, so Display zoom offers the zoom in force at this moment.
void appMenuBar::openPrefs(Tarvo& m) {
  if (widget) widget->Close();
  logoMenu.reset();
  // The bank choice and the ROM waiting for it are dropped together, so that neither is left over
  // without the other.
  bankMode = false;
  pendingROM.clear();
  Tarvo* mp = &m;
  // Replaces any preferences window already there. The window calls the given function to save
  // after a change, and that function too holds the bar and machine by address.
  prefs = std::make_unique<prefsBarWindow>(
      newPrefsWindow(prefSections(m), settingsPath, [this, mp] { saveSettings(*mp); }));
}

}  // namespace tarvo
