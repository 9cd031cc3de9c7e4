// appMenuBar: the one menu bar of a run and the host of every window of the
// interface. It slides in from the top edge when the mouse rests there (or
// stays fixed), offers eight menus and a help button, and while any window
// is open it gives that one window the input and draws it instead of the bar.
//
// HOWTO (the start-up code):
//   auto bar = newAppMenuBar(machine, customROMs, parseThemeFlag(theme, out), "48k", settings, path, out);
//   bar->display = &dm;  bar->host = {...};  bar->clock = &clock;  bar->quit = [&] { ... };
//   ... each turn, after the picture: bar->Update(front);  and from the overlay hook: bar->Draw(w, h);
//   bar->Unload();   // at shutdown, before the window closes
//
// Sections (the file that defines them):
//   menu_bar.cpp      construction, the frame (windows, reveal, dispatch), drawing
//   bar_settings.cpp  the settings record both ways, theme and font, the Theme menu
//   bar_strip.hpp     scale, strip and label geometry
//   pref_rows.cpp     the Preferences window's rows, and its opening
//   custom_rom_menu.cpp  the Custom ROM menu, its bank choice and archive links
//
// Window thread only; the bar takes no locks. Every callback may be unset, and
// a call through an unset one is skipped.
#pragma once

#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/bar/bar_strip.hpp"
#include "app/bar/bar_window.hpp"
#include "app/bar/custom_roms.hpp"
#include "app/bar/export_ask.hpp"
#include "app/bar/info_reports.hpp"
#include "app/bar/menu_spec.hpp"
#include "app/bar/next_start.hpp"
#include "app/bar/prefs_window.hpp"
#include "app/bar/replace_ask.hpp"
#include "app/bar/rom_archives.hpp"
#include "app/bar/toolbar.hpp"
#include "app/capture/gui/screenshot_menu.hpp"
#include "app/capture/gui/screenshots_window.hpp"
#include "app/card/gui/cards_ask.hpp"
#include "app/card/gui/cards_window.hpp"
#include "app/deck/deck.hpp"
#include "app/deck/deck_clock.hpp"
#include "app/display/display_manager.hpp"
#include "app/machine/machine.hpp"
#include "app/remote/launch.hpp"
#include "app/snapshot/groups.hpp"
#include "app/snapshot/multi_deck.hpp"
#include "app/tape/gui/tapes_window.hpp"
#include "app/ui/dialog_fade.hpp"
#include "app/ui/icon_text.hpp"
#include "app/ui/layer_cache.hpp"
#include "base/error.hpp"
#include "kovui/dialog.hpp"
#include "kovui/kovuisdl/bdf_text.hpp"
#include "kovui/kovuisdl/renderer.hpp"
#include "kovui/menu.hpp"
#include "kovui/menubar.hpp"
#include "kovui/text_modal.hpp"
#include "kovui/theme.hpp"
#include "pkg/machineconfig/machineconfig.hpp"
#include "pkg/settingsconfig/settings.hpp"

namespace tarvo {

// Reveal states of the bar.
inline constexpr int kBarHidden = 0, kBarShowing = 1, kBarShown = 2, kBarHiding = 3;

// The bar's menus by index.
inline constexpr int kMenuFile = 0, kMenuMachine = 1, kMenuCustomROM = 2, kMenuTape = 3, kMenuStorage = 4,
                     kMenuSnapshot = 5, kMenuView = 6, kMenuTheme = 7;
// The eight labels, in menu order.
inline constexpr std::array<std::string_view, 8> kBarLabels = {"File",    "Machine",  "Custom ROM", "Tape",
                                                               "Storage", "Snapshot", "View",       "Theme"};
// What an accepted path of the bar's file dialog is for.
inline constexpr int kDialogLoadDisk = 0, kDialogOpen = 1, kDialogInsertCard = 2, kDialogNewCard = 3,
                     kDialogSaveSnapshot = 4, kDialogLoadSnapshot = 5, kDialogSaveMulti = 6, kDialogLoadMulti = 7,
                     kDialogExportBrowse = 8, kDialogCardsBrowse = 9, kDialogLoadTape = 10, kDialogDZRPConfig = 11,
                     kDialogEditor = 12;
// The system cursors the bar sets.
inline constexpr int kCursorDefault = 0, kCursorHand = 4;

// What the bar asks of the window system; each may be unset (tests, a run
// without a window).
struct barHost {
  std::function<kovui::Input()> input;                 // this frame's kit input, the mouse included
  std::function<std::pair<int, int>()> screen;         // the window's width and height
  std::function<float()> frameTime;                    // seconds of the previous frame
  std::function<bool()> windowReady;                   // the window is open
  std::function<void(int)> setMouseCursor;             // kCursorDefault or kCursorHand
  std::function<double()> time;                        // the window library's clock in seconds
  std::function<void(std::string_view)> setClipboard;  // puts text on the system clipboard
};

// The shared rule of the hand cursor: nothing when want equals flag; else the
// flag takes want and the cursor becomes the hand (want) or the default.
void setHandCursor(const barHost& host, bool& flag, bool want);

// The theme named by text compared in lower case without spaces, spelled as
// the theme list spells it; anything else prints "Warning: unrecognised
// -theme value %q, using Dark. Valid values: Dark, Light, Spectrum" on out
// and gives "Dark".
[[nodiscard]] std::string parseThemeFlag(std::string_view text, std::FILE* out);

struct dropChoice;
class nextChain;

class appMenuBar {
 public:
  // ---- the frame (menu_bar.cpp) ----
  // One frame of the bar for the front machine, after the picture.
  void Update(Tarvo& m);
  // The one window the bar holds; else the bar with its open menu.
  void Draw(int w, int h);
  // A bar menu, the Help and Tools menu or a hosted window is open.
  [[nodiscard]] bool Active() const;
  // Frees the bar face's glyph textures (not those of monoText).
  void Unload();
  // Before Draw each frame: while the drop-choice dialog (null: none) is open
  // the fader keeps its picture, so that it fades out once it closes
  // (drop_choice.cpp). The dialog outlives the bar.
  void watchDropChoice(dropChoice* dlg, int w, int h);
  void hide();
  void enforceSingleSurface();
  void reconcileFixed(Tarvo& m);
  void acceptDialog(Tarvo& m, const std::string& path);
  void drawUnderWindows(int w, int h);
  // The painter of the first open window in the drawing order; none when no window is open.
  [[nodiscard]] windowPainter modalDrawer(int w, int h);
  // Runs a picked (menu, row, sub-row), unless it needs a running machine
  // and m is stopped: then the notice "No machine is running".
  void dispatch(Tarvo& m, const kovui::MenuChoice& c);
  // The bar scale of a w x h window; the strip height at scale k.
  [[nodiscard]] int barScale(int w, int h) const { return metrics().barScale(w, h); }
  [[nodiscard]] int stripFor(int k) const { return metrics().stripFor(k); }
  [[nodiscard]] kovui::Rect helpButton(int w) const { return metrics().helpButton(barK, w); }
  [[nodiscard]] kovui::Rect toggleButton() const { return metrics().toggleButton(barK); }
  [[nodiscard]] int barScaleWidth(int k) const { return metrics().barScaleWidth(k); }
  [[nodiscard]] int hiddenLabelsFrom(int w) const { return metrics().hiddenLabelsFrom(barK, w); }
  [[nodiscard]] int firstHiddenLabel(int w) const { return metrics().firstHiddenLabel(barK, w); }
  [[nodiscard]] kovui::Input maskHiddenLabels(int w, kovui::Input in) const {
    return metrics().maskHiddenLabels(barK, w, std::move(in));
  }
  // The strip a fixed bar reserves above an area of w x h (0 while the bar
  // slides in over the picture): lent to the display (its stripAbove), which
  // sizes the window with it. reconcileFixed lends it when the display has
  // none; whoever lends it takes it back before the bar goes.
  [[nodiscard]] int stripOver(int w, int h) const { return fixed ? stripFor(barScale(w, h)) : 0; }
  void lendStrip();
  // Draws the bar for a w x h window; gives the y it was drawn at.
  int drawBar(int w, int h);
  // Keeps the kit bar's logo clock running in a frame the bar gave it no input.
  void logoTick();
  // Whether picking (menu, row, sub) needs a running machine.
  [[nodiscard]] bool needsMachine(int menu, int row, int sub) const;
  // The Machine menu's head: the title, Reset, Play, Pause and Stop for m's state.
  [[nodiscard]] std::vector<kovui::Item> machineHead(const Tarvo& m) const;
  // Makes the Machine menu's head again when the machine's run state changed.
  void refreshMachineItems(const Tarvo& m);
  // The menu whose rows show in this frame once the kit's bar takes in: the
  // label under its pointer, else the open menu; -1: none.
  [[nodiscard]] int menuOpening(const kovui::Input& in) const;
  // Makes menu's rows again for m (the menus that follow the machine).
  void refreshMenu(Tarvo& m, int menu);
  // A stopped machine starts the start model through startMachine; a paused one resumes.
  void playMachine(Tarvo& m);
  // Opens a titled information text in the bar's text window and echoes the
  // text on standard output.
  // The echo is the title and the text with every "## " removed; the window
  // keeps the marks and sizes itself to a text of fewer than 18 line feeds.
  void showInfo(std::string_view title, std::string_view text);
  // The model ticked in the Machine menu; empty when none is.
  [[nodiscard]] std::string currentModel() const;
  // The DIAGNOSTICS report of m in the text window.
  void showDiagnostics(Tarvo& m);
  // Closes the bar's menus and keeps the snapshot's cards dialog.
  void askForCards(std::unique_ptr<cardsAskWindow> ask);
  void askForCards(std::unique_ptr<tarvo::cardsAsk> ask);
  // Which machine and slot hold a card image ({0, 0} without cardUse).
  [[nodiscard]] cardUse whereIs(const std::string& path) const;
  // A renderer over a monospaced face near the menu face.
  [[nodiscard]] kovuisdl::Renderer monoRenderer();

  // ---- toolbar mode (toolbar.cpp) ----
  // The buttons of the toolbar for m, in order.
  [[nodiscard]] std::vector<toolbarItem> toolbarItems(Tarvo& m);
  // Makes toolbarCur again when what its buttons show of m changed.
  void refreshToolbar(Tarvo& m);
  // The visible buttons of toolbarCur with their rectangles, the overflow button last when needed.
  [[nodiscard]] std::vector<toolbarSlot> toolbarLayout(int w) const;
  void openOverflow(const toolbarSlot& slot);
  // Closes the menus, flips the mode and saves the settings.
  void toggleToolbar(Tarvo& m);
  // The slide's pixel offset.
  [[nodiscard]] int slideOffset() const;
  // The strip's buttons take input: the bar fully shown, no window open, the slide at rest.
  [[nodiscard]] bool buttonsLive() const;
  [[nodiscard]] kovui::Rect toggleHotZone() const;
  [[nodiscard]] kovui::Rect helpHotZone(int w) const;
  // A click on the strip's buttons; true when the click was taken.
  bool barButtonsInput(Tarvo& m, int w, const kovui::Input& in);
  [[nodiscard]] bool barButtonCursorWanted(int w, int mx, int my) const;
  // 0 idle, 1 hovered, 2 pressed.
  [[nodiscard]] int toggleButtonState(int mx, int my) const;
  [[nodiscard]] int helpButtonState(int w, int mx, int my) const;
  void drawToolbar(kovui::Renderer& r, int w, int y0);
  // The toolbar and the strip's two buttons, through r.
  void paintBarButtons(kovui::Renderer& r, int w, int y0);
  struct tip {
    std::string key, text;
    kovui::Rect rect;
  };
  [[nodiscard]] tip tipTarget(int w, int mx, int my) const;
  void drawTip(int w, int y0, int mx, int my, double now);

  // ---- the Help and Tools menu (help_menu.cpp) ----
  [[nodiscard]] menuSpec helpSpec();
  [[nodiscard]] menuSpec manualsSpec();
  // The rows the help button's menu starts with in a bar too narrow for
  // every label: the title "Menus" and one row for each label that is not
  // drawn, which opens that label's menu below the help button, then a
  // separator; nothing when every label shows or the toolbar is in.
  [[nodiscard]] menuSpec overflowSpec(int w);
  // Opens the menu of label i below the help button of a w wide bar, its rows made for m.
  void openHiddenMenu(Tarvo& m, int i, int w);
  void openLogoMenu(int w);
  // Sets the hand cursor for the strip's own buttons (once the window is ready).
  void updateBarCursor();
  // The project dialog of the given title (a save dialog proposing
  // launch.json in the home folder) whose accepted path goes to dialog kind kind.
  void openProjectDialog(std::string_view title, int kind);
  // Dialog kind 11: writes the launch configuration into the project folder
  // of the chosen path; the notice says where, or why not.
  void writeDZRPConfigChosen(Tarvo& m, const std::string& path);
  // Dialog kind 12: writes it, then starts the outside editor (vscodeCommand,
  // "code" when blank) on the project folder, with no shell; the notice says
  // which folder it opens, or why it could not start.
  void openInVSCodeChosen(Tarvo& m, const std::string& path);

  // ---- recent files and the dialogs' folders (recent_files.cpp) ----
  // Puts path in front of recentFiles; saves the settings when the list changed.
  void noteRecentFile(const Tarvo& m, std::string_view path);
  // The configuration every remembering file dialog of the bar starts from:
  // title, start folder, the recent files that still exist, the remembered view.
  [[nodiscard]] kovui::DialogConfig openDialogConfig(std::string_view title, std::string_view folder) const;
  // Called whenever the bar's file dialog ends, accepted or cancelled: gives
  // the fileDlg that was in force (then 0) and remembers the dialog's view.
  int endFileDialog(const Tarvo& m, const kovui::Dialog* dialog);
  // Remembers path's folder: in diskFolder for kind 2, else in openFolder.
  void keepFolder(const Tarvo& m, int kind, std::string_view path);

  // ---- File and View menus (file_view_menus.cpp) ----
  [[nodiscard]] menuSpec fileSpec();
  void openFileDialog();
  // The "Load Disk" dialog, or the no-drive notice on a model without one.
  void openDiskDialog(Tarvo& m);
  // Puts the disk image at path into m's drive; kind 2 remembers its folder.
  void loadDisk(Tarvo& m, const std::string& path, int kind);
  // Which machine's drive holds path, and whether that is another machine than m.
  [[nodiscard]] std::pair<int, bool> diskTakenElsewhere(const Tarvo& m, const std::string& path) const;
  [[nodiscard]] menuSpec viewSpec(Tarvo& m);

  // ---- recent disks and the disks window (disks_menu.cpp) ----
  // The recent files that are disk images and exist, newest first; rebuilt
  // when the recent files change or 2 seconds after the last rebuild.
  [[nodiscard]] std::vector<std::string> recentDisksNow();
  // Whether recentDisksNow would give what it found at its last look (the
  // list is the same and the look not yet 2 seconds old).
  [[nodiscard]] bool recentDisksLooked() const;
  // The "Recent Disks" submenu: up to 15 disks, then "%d more: Manage Disks...".
  [[nodiscard]] menuSpec recentDisksSpec();
  // Opens the disks window for m, or the no-drive notice.
  void openDisks(Tarvo& m);
  // ---- the Load Binary window (binary_menu.cpp) ----
  // Closes the menus and the pending bank and ROM choices and opens the window
  // for m on the tab (0 Load file, 1 Peek and Poke, 2 Hot Memory).
  void openBinary(Tarvo& m, int tab);
  // Rebuilds viewMenu and the kit's rows when what they show changed.
  void refreshViewItems(Tarvo& m);

  // ---- the Tape menu, the recent tapes and the tapes window (tape_menu.cpp) ----
  // The Tape menu's 17 rows for the front machine.
  [[nodiscard]] menuSpec tapeSpec(Tarvo& m);
  // Rebuilds tapeMenu, its actions and the kit's rows (an open Tape menu too)
  // when the tape's state or the recent tapes changed.
  void refreshTapeItems(Tarvo& m);
  // The recent tapes that exist as regular files; checked again when the list
  // changes or 2 seconds after the last check.
  [[nodiscard]] std::vector<std::string> recentTapesNow();
  // The "Recent Tapes" submenu: up to 15 tapes, then "%d more: Manage Tapes...".
  [[nodiscard]] menuSpec recentTapesSpec();
  // Puts a loaded tape first in recentTapes; saves the settings when the list changed.
  void noteRecentTape(const Tarvo& m, std::string_view path);
  // Every recent entry equal to from becomes to; saves the settings.
  void renamedTape(const Tarvo& m, const std::string& from, const std::string& to);
  void openLoadTapeDialog();
  // Opens the tapes window on tapesDir (made first when missing).
  void openTapes(Tarvo& m);

  // ---- the Storage menu and the SD CARDS window (storage_menu.cpp) ----
  // The Storage rows for m: the floppy section, a separator, the SD card section.
  [[nodiscard]] menuSpec storageMenuSpec(Tarvo& m);
  [[nodiscard]] menuSpec floppySection(Tarvo& m);
  [[nodiscard]] menuSpec sdSection(Tarvo& m);
  // Rebuilds storageSpec when what its rows show changed, and hands the kit
  // new rows only when their signature changed.
  void refreshStorageMenu(Tarvo& m);
  void openNewCardDialog(Tarvo& m, i64 size);
  void openCardDialog(Tarvo& m);
  // Makes an empty card at path (".img" added when it has no extension) and puts it in slot 2.
  void newCard(Tarvo& m, const std::string& path, i64 size);
  // Puts the card at path into m's slot 2 unless it is the slot-1 card or another machine holds it.
  void insertCard(Tarvo& m, const std::string& path);
  // Puts tarvo-card.img (made with the example programs when missing) into slot 2.
  void insertOwnCard(Tarvo& m);
  // Opens the SD CARDS window for m (a Next with a boot chain).
  void openCards(Tarvo& m);
  // Before m becomes a Next: when another machine holds the boot files' card,
  // opens the window in its must form and gives true (the Next is not started).
  [[nodiscard]] bool needsOwnCard(Tarvo& m);
  // One frame of the SD CARDS window; false once it has closed (after booting
  // the chosen card when it asked to).
  bool updateCards(Tarvo& m, cardsWindow& w, const kovui::Input& in, kovui::Renderer& r, int width, int height);

  // ---- the Manage Screenshots window (shots_menu.cpp) ----
  // Closes the bar's menus and opens the window on screenshotsDir; the frame
  // gives it the input until it closes.
  void openScreenshots(Tarvo& m);

  // ---- the Snapshot menu (snapshot_menu.cpp) ----
  // The menu's 18 rows from a fresh listing of snapshotsDir.
  [[nodiscard]] menuSpec snapshotSpec(const snapshot::ZonedTime& now);
  // Records the front machine's stopped flag and the deck's machine count, then refreshSnapshotItems.
  void refreshSnapshotItemsFor(const Tarvo* m);
  // Rebuilds the menu (an open Snapshot menu in place) when its signature changed.
  void refreshSnapshotItems();
  // The stamp, the machine count, the recent snapshots that exist, "|none" while stopped.
  [[nodiscard]] std::string snapshotSig(const snapshot::ZonedTime& now) const;
  // Loads a snapshot through the machine's loader (a .tms through
  // loadMultiSnapshotAt); true when a single-machine snapshot was restored.
  bool loadSnapshotAt(Tarvo& m, const std::string& path);
  // Puts a named snapshot first among the recents; saves the settings when the list changed.
  void noteRecentSnapshot(const Tarvo& m, const std::string& path);
  [[nodiscard]] menuSpec recentSnapshotsSpec();
  [[nodiscard]] menuSpec loadTimestampedSpec(const std::vector<snapshotFile>& newest,
                                             const std::vector<snapshotGroup>& groups);
  [[nodiscard]] menuSpec moreSnapshotsSpec(const std::vector<snapshotGroup>& groups);
  void openMoreSnapshots(const std::vector<snapshotGroup>& groups);
  [[nodiscard]] menuEntry snapshotRow(bool withDay, const snapshotFile& f);
  void openLoadSnapshotDialog();
  void openSaveSnapshotDialog(const std::string& format);
  // The local time now in the bar's zone.
  [[nodiscard]] snapshot::ZonedTime wallNow() const;

  // ---- the Manage Snapshots window (snapshots_menu.cpp) ----
  // Closes the bar's menus and opens the window on snapshotsDir.
  void openSnapshots(Tarvo& m);
  // One frame of the open window; a load it asks for runs through loadSnapshotAt.
  void updateSnapshots(Tarvo& m, const kovui::Input& in);

  // ---- multisnapshots (multi_menu.cpp) ----
  void openSaveMultiDialog();
  void openLoadMultiDialog();
  void saveMultiSnapshotAt(Tarvo& m, std::string path);
  void loadMultiSnapshotAt(Tarvo& m, const std::string& path);
  // Asks before running machines are replaced; loads at once when none runs.
  void replaceOrLoadMulti(Tarvo& m, const std::string& path, int incoming, const std::optional<multiCardPlan>& plan);
  void doLoadMulti(Tarvo& m, const std::string& path, const std::optional<multiCardPlan>& plan);
  // ---- the cards dialog (cards_ask_menu.cpp) ----
  // One frame of the cards dialog with this frame's input.
  void updateCardsAsk(Tarvo& m, const kovui::Input& in);
  // Acts on the dialog's answer: kind 2 cancels with the notice "Not loaded:
  // %s", kind 1 presses buttons[index], Enter chooses (asking) or loads.
  void answerCards(Tarvo& m, int kind, int index, bool enter);
  // The file chooser for the card asked about, of the card-choice kind.
  void openChooseCardDialog();

  // One frame of the replace question.
  void updateReplaceAsk(Tarvo& m, const kovui::Input& in);
  // Status 2 cancels; 1 or Enter loads when the text is exactly "YES".
  void answerReplace(Tarvo& m, int status, bool enter);

  // ---- File > "Export..." (export_menu.cpp) ----
  // Captures the ticked model's machine and opens the EXPORT dialog, or the
  // notice of a model that cannot be exported.
  void beginExport(Tarvo& m);
  // Lends the bar the export core; File > "Export..." is live from then on.
  void setExporter(exportCore core);
  void openExportAsk(Tarvo& m, const std::string& model);
  // One frame of the dialog; false once it has closed.
  bool updateExport(Tarvo& m, const kovui::Input& in);
  void browseExport();
  void exportBrowsed(const std::string& path);
  // Export or Enter: a complaint or the replace warning keeps the dialog (true).
  bool answerExport(Tarvo& m);
  void finishExport(Tarvo& m, const std::string& path);
  [[nodiscard]] tarvo::exportAsk* exportDialog() const;

  // ---- Machine menu models and the Next start (machine_models.cpp) ----
  struct machineRows {
    std::vector<kovui::Item> rows;
    std::vector<std::string> keys;                     // the model key per row, empty for other rows
    std::map<int, std::vector<std::string>> submenus;  // a submenu row's index -> its rows' keys
  };
  // One level of the Machine menu's model rows from machines.json nodes; marks
  // the row of model mark and keeps every model's mark in modelChecked.
  [[nodiscard]] machineRows buildMachineNodes(const std::vector<machineconfig::Node>& nodes, std::string_view mark);
  // The model key of Machine menu row (and sub-row); empty when none.
  [[nodiscard]] std::string modelKeyAt(int row, int sub) const;
  // Switches the running machine m live to the model (the Next's boot chain
  // taken off first, its boot files started after); gives whether m is that
  // model now. A refused switch starts nothing.
  [[nodiscard]] bool switchModel(Tarvo& m, const std::string& key);
  // A machine that has just become a Next: first whether it needs a card of
  // its own (the SD CARDS window opens and nothing else happens), then its
  // boot chain, or the first-start window when the boot files are missing.
  void startNext(Tarvo& m);
  // The boot chain of files, then the second card (-sdcard2, or the own
  // card) in slot 2. What cannot be used is printed and said as a notice,
  // and the machine runs on.
  void attachNext(Tarvo& m, const nextcard::Files& files);
  // The Next the command line starts: attachNext with the files named for
  // it, else startNext; but a second card -sdcard2 names that cannot be
  // used is given back unsaid, for start-up to end the run with.
  [[nodiscard]] Result<void> startNextFromCommandLine(Tarvo& m, const nextcard::Files* named);
  // One frame of the first-start window; once it closes with the boot files
  // ready, the Next in front gets them (attachNext with its folder's files).
  void updateNextSetup(Tarvo& m, const kovui::Input& in, int w, int h);
  // ---- card_mount.cpp: the cards of a snapshot ----
  // Puts one (slot 1, through a new boot chain) and two (slot 2; empty leaves
  // it empty) into a Next; nothing when its slots already hold them.
  [[nodiscard]] Result<void> mountCards(Tarvo& m, const std::string& one, const std::string& two, bool approved);
  // The folders where the Next's boot files are looked for that exist.
  [[nodiscard]] std::vector<std::string> cardDirsOf() const;

  // ---- the Custom ROM menu and its archive links (custom_rom_menu.cpp) ----
  // How many menu rows fit below the bar (12 without a window height or a face).
  [[nodiscard]] int romRowsFit() const;
  // Rebuilds the Custom ROM menu (an open one too) from romDir, or the bank
  // choice for m; called every frame while the bar is shown.
  void refreshCustomROMItems(const Tarvo& m);
  // A pick in the Custom ROM menu: a link opens, a bank receives pendingROM,
  // a ROM goes into bank 0 or starts the bank choice.
  void pickCustomROM(Tarvo& m, int menu, int row, int sub);
  // The links of romDir's rom-archives.json, read again only when its stamp
  // changed; a warning of that reading is printed once on out.
  [[nodiscard]] const std::vector<romArchive>& romArchives();

  // ---- the Preferences window (pref_rows.cpp) ----
  // The window's sections and rows over the bar's live state; the Display
  // zoom row and the saves act for m.
  [[nodiscard]] std::vector<prefSection> prefSections(Tarvo& m);
  // Closes the menus, drops a pending bank choice and opens a new window on its first tab.
  void openPrefs(Tarvo& m);

  // ---- settings and themes (bar_settings.cpp) ----
  void ApplyTheme(std::string_view name);
  [[nodiscard]] Result<void> ApplyFont(std::string_view name);
  // ApplyFont, or on failure "Warning: could not switch to font %s: %v" on out
  // and the notice "The font %s could not be used: %v"; whether it switched.
  bool switchFont(const Tarvo& m, std::string_view name);
  [[nodiscard]] settingsconfig::Settings currentSettings(const Tarvo& m) const;
  // Saves currentSettings to settingsPath; a failure is printed on out
  // ("Warning: could not save %s: %v") and said in the window ("The settings
  // could not be saved to %s: %v"): as the machine's notice, or while
  // heldNotices is on (start-up, whose notes would cover a notice), among them.
  void saveSettings(const Tarvo& m);
  // The Theme menu's rows; fills fontActions and themeFontAt.
  [[nodiscard]] std::vector<kovui::Item> themeMenu();
  // Reads the bar's preferences from the record (absent: the defaults).
  void readSettings(const settingsconfig::Settings* s);
  void setZoom(int z);

  // ---- fields ----
  std::unique_ptr<kovui::MenuBar> widget;
  std::vector<std::string> warnings;
  // While set, the notices of failed saves, each text once, for the start-up
  // notes to show.
  std::optional<std::vector<std::string>> heldNotices;
  int state = kBarHidden;
  float progress = 0;
  DeckClock::time_point stateChangedAt{};
  int lastMouseX = 0, lastMouseY = 0;
  bool idling = false;
  DeckClock::time_point idleSince{};
  std::map<int, std::vector<machineAction>> actions;
  std::string romDir;
  std::vector<romRow> romRows;
  std::vector<romArchive> romLinks;
  bool bankMode = false;
  std::string pendingROM;
  int romMoreAt = 0;
  std::vector<romArchive> archives;
  std::string archivesStamp;
  bool archivesRead = false;
  std::unique_ptr<kovui::Dialog> diskDialog;
  int dialogKind = 0;
  int newCardSize = 0;
  std::string saveFormat;
  std::unique_ptr<barWindow> exportAsk;
  menuSpec fileMenu;
  std::function<void(const std::vector<std::string>&)> openFiles;
  std::function<void()> quit;
  std::unique_ptr<barWindow> prefs;
  bool dockOn = true, multiOn = true, tapeAutoload = true, stopAnimation = true;
  int dropPlain = 0, dropShift = 2;
  bool snapshotPlay = false;
  int tapeDeck = 1, tapeCassette = 1, hudColours = 1;
  int hudLineGap = 0, hudRunBudget = 20;
  std::string vscodeCommand = "code";
  bool vscodeFlag = false;
  int escape = 0;
  std::optional<int> escapeFlag;
  // What Escape does now, for every machine: this run's -escape, else the preference.
  [[nodiscard]] escapeMode escapeChoice() const { return escapeMode{escapeFlag.value_or(escape)}; }
  bool microdigitalPT = false;
  std::optional<bool> microdigitalFlag;
  int barK = 1;
  menuSpec storageSpec, snapSpec, viewMenu, tapeMenu;
  std::string storageSig;  // the signature of the Storage rows last handed to the widget
  std::vector<std::string> recentSnaps, recentTapes, recentFiles;
  std::string openFolder, diskFolder;
  std::optional<settingsconfig::FileDialogView> fileView;
  int fileDlg = 0;
  std::string nextCard2;
  std::unique_ptr<kovui::Menu> logoMenu;
  std::function<void(float, float, float, float)> popupShadow;
  bool binHand = false, logoHand = false, prefsHand = false, modalHand = false;
  bool toolbarOn = false;
  float toolbarT = 0;
  std::vector<toolbarItem> toolbarCur;
  // What toolbarCur was made for.
  struct toolbarKey {
    const Tarvo* machine = nullptr;
    bool stopped = false, stopping = false, paused = false, disks = false, cards = false;
    bool operator==(const toolbarKey&) const = default;
  } toolbarFor;
  bool toolbarBuilt = false;
  bool overflowOpen = false;
  std::string tipKey;
  double tipAt = 0;
  // The toolbar pictures by name (tape, disk, card, snapshot, screenshot).
  std::map<std::string, icon> toolbarSprites;
  menuSpec logoSpec;
  // The Help and Tools menu's hooks; unset: the row is disabled (a manual's
  // row never is: without openManualDoc it goes to openManual, and without
  // that to the manual found beside the program, else its online address,
  // through openURL).
  std::function<void(Tarvo&)> openDebugger, toggleWatches, toggleDZRP;
  std::function<bool()> dzrpServing;
  // The launch configuration the remote-debug service holds while it runs;
  // an empty text: none.
  std::function<DZRPConfig()> launchConfig;
  // The outside editors started by "Open in VS Code...", reaped once they end.
  std::vector<int> editors;
  // Opens or downloads a manual: machine, title, slug.
  std::function<void(Tarvo&, std::string_view, std::string_view)> openManualDoc;
  // Opens a manual without downloading it: its PDF found in the manual
  // folders, else its online address.
  std::function<void(std::string_view version, std::string_view slug)> openManual;
  // Opens an address or a local file (as a file:// address) with the system.
  std::function<void(std::string_view)> openURL;
  bool savedFixed = false;
  std::unique_ptr<kovui::TextModal> activeModal;
  std::string snapshotsDir = "snapshots";  // where the reports look for snapshots
  // The boot chain's card in slot 1 of m, for the reports; empty: none known.
  std::function<CardSlot(Tarvo&)> bootCardOf;
  // The Next's first-start window (priority 10 among the windows).
  std::unique_ptr<nextSetupWindow> nextSetup;
  std::string nextFilesDir;
  bool nextReadOnly = false, nextDebug = false, nextClassic = false;
  bool fixed = false;
  std::string settingsPath;
  // The settings file could not be read at start: saving to it is refused.
  bool saveRefused = false;
  std::map<std::string, std::shared_ptr<bool>> themeChecked, fontChecked;
  std::map<int, std::shared_ptr<bool>> zoomChecked;
  std::map<std::string, std::shared_ptr<bool>> modelChecked;
  std::vector<std::function<void(Tarvo&)>> fontActions;
  int themeFontAt = 0;
  std::vector<std::string> machineModelFlags;
  std::map<int, std::vector<std::string>> machineSubmenuFlags;
  // The Next's boot chain, cards and setup; null: a Next starts on the +3's ROMs.
  nextStartServices* nextServices = nullptr;
  std::vector<kovui::Item> machineGroupItems;
  std::string startModel;
  machineconfig::Config machineLayout;  // the Machine menu's model rows as loaded
  std::function<void()> stopMachine;
  std::function<Tarvo*(std::string_view)> startMachine;
  // The screenshots folder, and the textures of the screenshots window (made
  // on the window's GPU renderer at the first opening; tests lend their own).
  // Declared before the windows so that it outlives them.
  std::string screenshotsDir = "screenshots";
  std::unique_ptr<shotTextures> shotTextureStore;
  std::unique_ptr<barWindow> cards, snaps, shots, tapes;
  std::unique_ptr<kovuisdl::BDFText> monoText;
  std::string monoName;
  std::unique_ptr<barWindow> bin;
  std::function<cardUse(const std::string&)> cardUseOf;
  std::function<i64(const Tarvo&)> machineNumber;
  std::unique_ptr<replaceAskWindow> replaceAsk;
  std::unique_ptr<cardsAskWindow> cardsAsk;
  std::unique_ptr<barWindow> disks;
  // The recent-disks cache: the recent files joined with NUL bytes at the
  // last rebuild, its time (zero before the first) and its result.
  std::string diskRecentKey;
  DeckClock::time_point diskRecentAt{};
  std::vector<std::string> diskRecentOK;
  // The tapes folder (-tapes-dir) and the recent-tapes cache: the list joined
  // with NUL bytes at the last check, its time (zero before the first) and
  // the tapes found then.
  std::string tapesDir = "tapes";
  std::string tapeRecentKey;
  DeckClock::time_point tapeRecentAt{};
  std::vector<std::string> tapeRecentOK;
  // The transport sprites by name (play, stop, rewind, ...); empty: the rows carry no icon.
  std::map<std::string, icon> transportSprites;
  // Where the tapes window's pictures go; unset: textures of the window.
  std::function<std::unique_ptr<thumbTextures>()> makeThumbs;
  // The machine at a deck number; unset: the machine of the window itself.
  std::function<Tarvo*(int)> machineAt;
  std::unique_ptr<kovuisdl::BDFText> text;
  // The renderer every hosted window draws through: a kovuisdl::Renderer over
  // text in the program (tests put a recording one here).
  std::unique_ptr<kovui::Renderer> renderer;
  // The strip drawn from a texture while it does not change.
  layerCache stripCache;
  // The open menu and its submenus, each drawn from a texture while its rows
  // hold (the pointer on the same row, nothing changed).
  std::array<layerCache, 3> popupCaches;
  kovui::Theme theme;
  std::string themeName, fontName;
  int scale = 2;

  // A pick of a model row of the Machine menu (row above 4); unset: nothing runs.
  std::function<void(Tarvo&, int row, int sub)> pickMachineModel;

  // The Snapshot menu: what it shows was last built for this signature; the
  // front machine is stopped; the deck's machine count; the popup of More...
  std::string snapSig;
  bool snapStopped = false;
  int snapMachines = 0;
  int snapRebuilds = 0;  // how many times the menu was built
  menuSpec popupSpec;
  // The wall clock and zone of the snapshot menu's day groups; unset: the system's.
  std::function<std::chrono::system_clock::time_point()> wallClock;
  const snapshot::TimeZone* zone = nullptr;
  // The machine's own file and key actions: its loader of dropped and opened
  // files, quick save, quick load, timestamped save, and the Load Binary
  // window; each may be unset (then the row does nothing).
  std::function<std::string(Tarvo&, const std::string&)> loadDropped;
  std::function<void(Tarvo&)> quickSave, quickLoad, timestampedSave;
  // The deck's multisnapshot save and load (unset: a window without a deck).
  std::function<Result<void>(const std::string&)> saveMulti;
  std::function<Result<int>(const std::string&, const std::optional<multiCardPlan>&)> loadMulti;
  // The cards a multisnapshot's machines need, with their search
  // (machineDeck::multiCardNeeds); unset: the loader works them out.
  std::function<Result<machineDeck::MultiNeeds>(const std::string&)> multiCards;
  // The deck's front machine, and a runner of operations once the frame has
  // let go of the front machine (a multisnapshot load replaces it); unset:
  // the load runs at once and tells the machine it was asked from.
  std::function<Tarvo&()> frontMachine;
  std::function<void(std::function<void()>)> afterFrame;

  // The deck's tiling index and machine count ({0, 1} when unset), and its layout switches.
  std::function<std::pair<int, int>()> layoutState;
  std::function<void(int)> setLayout;
  std::function<void()> rotateMachines;
  // The machine number whose drive holds a disk file (0: none).
  std::function<int(const std::string&)> diskUse;
  // The View menu's Screenshot submenu for the machine; unset: the row is disabled.
  std::function<std::vector<shotMenuEntry>(Tarvo&)> screenshotSpec;
  // Which of its format rows it gives disabled (bit f for format f); unset:
  // the View menu is made again every time it shows.
  std::function<u32(Tarvo&)> screenshotRowsOff;
  // The export core; without its programState File > "Export..." is disabled.
  exportCore exporter;
  std::optional<exportJob> exporting;
  std::string exportDir;                      // the folder of this run's last export
  std::shared_ptr<const kovui::FS> exportFS;  // the chooser's file system; null: the system's
  // The marks of the View menu's scale rows 1 to 3, fresh with every build.
  std::map<int, std::shared_ptr<bool>> displayScaleChecked;
  // The View menu's border, full screen and layout marks, set with every build.
  bool borderMark = false, fullscreenMark = false;
  std::array<bool, kLayoutCount> layoutMarks{};

  // The fade of a closing window, and the surface its ghost lives on (the
  // start-up code's; fade.ghost points at it).
  dialogFader fade;
  std::unique_ptr<ghostSurface> fadeSurface;

  // What the bar is lent by the start-up code.
  barHost host;
  DisplayManager* display = nullptr;  // null: no window display
  const DeckClock* clock = nullptr;   // null: the system's steady clock
  std::FILE* out = stdout;            // standard output's lines
  // Opens a web link of a text window or of the Custom ROM menu in the
  // system's browser; unset: text links are plain text, menu links do nothing.
  std::function<void(std::string_view)> openLink;

 private:
  [[nodiscard]] const stripMetrics& metrics() const;
  mutable stripMetrics metrics_;
  [[nodiscard]] DeckClock::time_point now() const;
  [[nodiscard]] std::pair<int, int> screenSize() const;
  [[nodiscard]] bool anyWindow() const;
  [[nodiscard]] barWindow* firstWindow() const;
  void revealFromMouse(const kovui::Input& in);
  void animate(int mouseY);
  // startNext once the card question has been answered; strict as in
  // startNextFromCommandLine.
  [[nodiscard]] Result<void> bootNext(Tarvo& m, bool strict);
  // attachNext's work; the second card's failure is given back unsaid.
  [[nodiscard]] Result<void> attachNextCards(Tarvo& m, const nextcard::Files& files);
  // attachNextCards, the failure of the own card said as attachNext says it.
  [[nodiscard]] Result<void> attachNextStrictly(Tarvo& m, const nextcard::Files& files);
  void saySecondCard(Tarvo& m, const Error& err);
  // A window that closed this frame stays alive until the fader has captured it.
  template <class T>
  void retire(std::unique_ptr<T>& p) {
    if (p) closed_.push_back(std::shared_ptr<void>(std::move(p)));
  }
  std::vector<std::shared_ptr<void>> closed_;
  // The run state the Machine menu's head was last made for.
  struct machineHeadKey {
    bool stopped = false, stopping = false, paused = false;
    size_t transport = 0, toolbar = 0;  // the pictures the rows' icons come from
    bool operator==(const machineHeadKey&) const = default;
  };
  std::optional<machineHeadKey> machineHeadFor_;
  // The tape state and recent tapes the Tape menu was last made for.
  struct tapeMenuKey {
    bool control = false, loaded = false, playing = false;
    int mode = 1;
    size_t sprites = 0;
    bool operator==(const tapeMenuKey&) const = default;
  };
  std::optional<tapeMenuKey> tapeMenuFor_;
  // What the Storage menu was last made for: the drive, the card slots'
  // chain and cards, the recent files.
  struct storageMenuKey {
    bool built = false, fdc = false;
    const nextChain* chain = nullptr;
    std::string card, second;
    std::vector<std::string> recent;
  } storageFor_;
  // What the View menu was last made for: the display's state, the deck's
  // layout and machines, the scale, the screenshot rows that are off.
  struct viewMenuKey {
    const DisplayManager* display = nullptr;
    int layout = 0, machines = 0;
    i64 multiplier = 0, maxFit = 0, minMode = 0;
    bool border = false, borderSwitch = false, fullscreen = false, shots = false;
    u32 shotsOff = 0;
    bool operator==(const viewMenuKey&) const = default;
  };
  std::optional<viewMenuKey> viewFor_;
  std::vector<std::string> tapeMenuRecent_;
  bool menusTookInput_ = false;
  int mouseX_ = kMouseAway, mouseY_ = kMouseAway;  // the mouse of this frame's input
};

// The strip a bar made from the settings (null: the defaults) will reserve
// above a picture of w x h, as stripOver gives it once the bar exists: for
// sizing the window before the bar is made. Empty when that bar is not
// fixed or its font cannot be read.
[[nodiscard]] std::function<int(int w, int h)> startStripFor(const settingsconfig::Settings* settings);

// The bar after the first machine: preferences from the record (null: the
// defaults), the font, the theme, the menus and machines.json from the
// working folder. Fails with "loading %s font for menu bar: %w" or "embedded
// machines.json is invalid: %w".
[[nodiscard]] Result<std::unique_ptr<appMenuBar>> newAppMenuBar(Tarvo& m, std::string romDir, std::string themeName,
                                                                std::string startModel,
                                                                const settingsconfig::Settings* settings,
                                                                std::string settingsPath, std::FILE* out);

// One line "%s|%v|%v|%d\n" per item: its label, disabled and title flags and
// the number of its submenu items; the lines of an item's submenu follow its
// own, each led by a tab for each level down. The rows of a submenu are in
// it, so that the rows shown change whenever what they run does.
[[nodiscard]] std::string storageSignature(const std::vector<kovui::Item>& items);

struct MachineInputState;
// report_hooks.cpp
// Puts the reports on m's keys: the tape and snapshot texts and the console
// diagnostics on mi's hooks (snapshots from mi's snapshots folder) and, with
// a bar, m's information and diagnostics windows in the bar; without one, m
// has neither window, so that its keys print the reports on standard output.
// The bar and m must outlive their use by the hooks.
void wireReportHooks(appMenuBar* bar, Tarvo& m, MachineInputState& mi);

}  // namespace tarvo
