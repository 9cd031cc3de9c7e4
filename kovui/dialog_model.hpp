// The file chooser's model: configuration, labels and the state with every
// operation that needs neither input nor drawing.
//
// DialogModel is the state of the kit's open/save chooser without its layout
// rectangles and filter popup: kovui::Dialog (dialog.hpp) builds on it with
// Update and Draw and calls these operations from its keys and presses. All
// file-system access goes through the configured FS.
//
//   kovui::DialogConfig cfg;
//   cfg.Mode = kovui::ModeSave;
//   cfg.DefaultExt = "tvs";
//   kovui::DialogModel d = kovui::NewDialogModel(cfg);
//   d.editedName("game");
//   d.enter();                        // d.status == 1, d.result == <folder>/game.tvs
//
// Single-threaded; the model owns its configuration and shares the FS.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kovui/dialog_fs.hpp"
#include "kovui/dialog_view.hpp"
#include "kovui/line_edit.hpp"
#include "kovui/types.hpp"

namespace kovui {

// Open chooses an existing file; Save a name to save to.
enum Mode : int {
  ModeOpen = 0,
  ModeSave = 1,
};

// The dialog's texts; an empty one stands for its default.
struct DialogLabels {
  std::string Open, Save, Cancel, Replace, Recent, AllFiles, Hidden, Details, Name, Size, Modified, Folder, Info,
      OpenHint, SaveHint;
};

// labels with every empty text replaced by its default ("OPEN", "SAVE",
// "CANCEL", "REPLACE", "Recent", "All files", "Hidden", "Details", "Name",
// "Size", "Modified", "Folder", "Info", "Type or paste a path", "File name").
[[nodiscard]] DialogLabels withDefaults(DialogLabels labels);

// The path of the Recent place: a zero byte and "recent", never a real path.
inline const std::string recentPlace = std::string("\0recent", 7);

// A small picture of a container member: W x H pixels row by row from the
// top left; a pixel with alpha 0 is not drawn.
struct EntryPreview {
  int W = 0, H = 0;
  std::vector<Colour> Pixels;
};

// How the owner sets the chooser up; every field may be left empty.
struct DialogConfig {
  kovui::Mode Mode = ModeOpen;
  std::string Title;                    // empty: "Open" or "Save"
  std::string StartDir;                 // empty: the FS's home folder
  std::vector<std::string> Filters;     // one unnamed set, used when FilterSets is empty
  std::string DefaultExt;               // save mode, when the active set has none
  std::shared_ptr<const kovui::FS> FS;  // absent: an OSFS without container handler
  // Picture of a container member (container path, member) for the preview
  // pane; none without one.
  std::function<std::optional<EntryPreview>(std::string_view container, const Entry& member)> Preview;
  std::string StartContainer;  // container opened first
  std::string Name;            // initial text of the name field
  std::vector<FilterSet> FilterSets;
  bool NoAllFiles = false;  // no all-files set after FilterSets
  kovui::View View;
  std::vector<std::string> Recent;           // recent file paths; non-empty adds the Recent place
  std::optional<std::vector<Place>> Places;  // absent: the FS's places
  std::vector<Place> ExtraPlaces;
  // Asked before a path is accepted; a non-empty text refuses it and is shown.
  std::function<std::string(std::string_view path)> Validate;
  bool NoOverwriteConfirm = false;
  DialogLabels Labels;
  int Scale = 0;                  // text scale; 0 or less: 2
  int Width = 0, Height = 0;      // wanted panel size; 0 or less: 760 x 560
  double DoubleClickSeconds = 0;  // 0: 0.5; negative: no limit
};

// The filter sets a configuration asks for: FilterSets followed by the
// all-files set (unless NoAllFiles); else one unnamed set of Filters; else none.
[[nodiscard]] std::vector<FilterSet> buildSets(const DialogConfig& cfg);

// What a typed path names.
enum targetKind : int {
  targetNone = 0,       // nothing was typed
  targetFolder = 1,     // an existing folder
  targetFile = 2,       // an existing file, name spelled as listed
  targetContainer = 3,  // an existing container file, name spelled as listed
  targetMember = 4,     // a member of the container shown: container "#" member
  targetMissing = 5,    // nothing of that name in an existing folder
  targetInvalid = 6,    // the text cannot name anything; msg says why
};

struct resolution {
  targetKind kind = targetNone;
  std::string path;
  std::optional<Entry> entry;
  std::string msg;
};

// The status line's text and whether it is drawn dim (else in the text colour).
struct statusText {
  std::string text;
  bool dim = true;
};

struct DialogModel {
  DialogConfig cfg;              // with FS, Title and Labels defaulted
  std::shared_ptr<const FS> fs;  // the FS in use
  std::string dir;               // folder shown (absolute)
  std::string container;         // container shown, or empty
  std::vector<Entry> entries;    // visible entries: filtered and sorted
  int sel = -1;                  // selected index in entries, -1 for none
  int scroll = 0;                // entry in the first visible row
  std::string name;              // text of the name field
  std::string err;               // error for the status line
  std::vector<Place> places;     // sidebar places
  int status = 0;                // 0 open, 1 accepted, 2 cancelled
  std::string result;            // accepted path
  std::vector<Entry> raw;        // entries as listed
  bool recent = false;           // the Recent view is shown
  bool typed = false;            // the name field holds a name to act on
  lineEdit ed;                   // the name field's editing state
  std::string hint;              // passing message for the status line
  std::string confirm;           // save mode: the file whose replacement is asked
  std::vector<FilterSet> sets;   // filter sets in use
  View view;                     // current view
  std::string custom;            // wildcard pattern standing in for the filter set
  int infoChars = 0;             // longest Detail among entries, in characters
  int visibleRows = 0;           // list rows that fit; set by the layout, 0 before it
  double clock = 0;              // seconds since construction: the sum of the frame times
  double lastClick = 0;          // clock time of the last press on a list row
  int lastIdx = -1;              // row of that press, -1 for none

  // --- dialog_model.cpp: view, filters and sorting ---
  // Rebuilds entries from raw through the view, keeping the selected entry
  // selected while it is still listed.
  void rebuild();
  // Whether a file name passes the pattern, else the active filter set.
  [[nodiscard]] bool matches(std::string_view fileName) const;
  void setFilter(int i);
  void cycleFilter(int step);
  // "*" and "*.*" drop the pattern; clears the name.
  void setPattern(std::string_view text);
  // path with the default extension added when its last element has none.
  [[nodiscard]] std::string withDefaultExt(std::string_view path) const;
  void toggleHidden();
  void toggleDetails();
  void sortBy(SortKey key);
  // The pattern when set, else the active set's name.
  [[nodiscard]] std::string filterLabel() const;
  // Whether the FS lists hidden entries (the Hidden switch is shown).
  [[nodiscard]] bool hiddenAware() const;
  // The replace question, else "! " and the error, else the hint, else
  // "Showing " and the pattern, else "1 item" or "<n> items".
  [[nodiscard]] statusText statusLine() const;

  // --- dialog_nav.cpp: navigation, selection, completion ---
  // Lists a folder and shows it (error, hint and question cleared, no
  // selection); on failure only err is set (the FS's text) and false returned.
  bool setDir(std::string_view path);
  // Reads a container and shows its members, dir unchanged; on failure as setDir.
  bool setContainer(std::string_view path);
  // Shows the configured Recent files; hint "Nothing here yet" when none.
  void showRecent();
  // The Recent entries: name, full path, and the folder (home shown as "~") as Detail.
  [[nodiscard]] std::vector<Entry> recentEntries() const;
  // Back from a container or the Recent view to dir, else to dir's parent;
  // in open mode a successful move clears the name.
  void goUp();
  // A sidebar place: the Recent place shows the Recent view; another is
  // shown as by setDir (clearing the name in open mode on success).
  void openPlace(const Place& place);
  // Opens the selected folder or container; a file is accepted in open mode
  // and only named in save mode. Folder members of a container are not opened.
  void openSelection();
  // Selects row i (ignored when not a row), scrolls it into view and names
  // it in the field as the mode asks.
  void selectIndex(int i);
  // Moves the selection by delta, clamped; with none selects the first row.
  void moveSel(int delta);
  // The name field's editor changed the text to newText: typed, messages
  // cleared, then type-ahead.
  void editedName(std::string newText);
  // Open mode: selects the first entry whose name begins with the typed name
  // (clears the selection when none does); paths, "~" and patterns are skipped.
  void typeAhead();
  // Tab: completes the stem before the caret against the entries shown or the
  // folder named before it; several matches complete their common start or
  // leave "<n> matches: a  b ..." as the hint, none "No match"; a folder that
  // cannot be listed sets err "No such folder: <folder>".
  void complete();
  // "\" when dir holds a '\' and no '/', else "/".
  [[nodiscard]] std::string sepStyle() const;
  // Puts text in the name field, typed or not, caret at its end.
  void setName(std::string text, bool isTyped);
  void clearName() { setName({}, false); }
  // Longest gap between the two presses of a double press: DoubleClickSeconds,
  // 0.5 when it is 0; negative means no limit.
  [[nodiscard]] double dblLimit() const;
  // A left press on list row i (entry index, scroll included): a second press
  // on the selected row within dblLimit() on the clock opens it, any other
  // press selects the row; a row past the last entry does nothing.
  void pressRow(int i);
  // The wheel over the list: scrolls by whole rows (positive toward the top)
  // within 0 .. entries - visible rows; the selection stays.
  void scrollWheel(double wheel);
  // The FS's ReadDirAll when it is HiddenAware, else its ReadDir.
  [[nodiscard]] Result<std::vector<Entry>> readDir(std::string_view path) const;

  // --- dialog_accept.cpp: typed paths and acceptance ---
  // Whether OK is enabled: save mode, a non-blank name; open mode, a typed
  // non-blank name or a selected file.
  [[nodiscard]] bool canAccept() const;
  // The Enter key: opens a selected folder or container when there is no name
  // to act on, else commits.
  void enter();
  // OK: accepts the selection (open mode, nothing typed) or the typed text.
  void commit();
  // Accepts the selected file; a Recent entry that is no longer a file sets
  // err "No longer there: <name>".
  void acceptSelection();
  // Acts on a typed text: a pattern, a folder to show, a container to open, a
  // file to accept (in save mode after the replace question, with the default
  // extension), a new name to save; failures set err.
  void acceptText(std::string_view text);
  // Accepts path (status 1) unless Validate refuses it (err = its text);
  // nothing once the status is not 0.
  void finish(std::string path);
  // What a typed or pasted text names, relative to dir (or the container).
  [[nodiscard]] resolution resolveText(std::string_view text) const;
  // What an absolute path names, matching its last element exactly, else
  // without regard to case when only one listed name matches so.
  [[nodiscard]] resolution lookup(std::string_view path) const;
  // Index of the shown entry named so (exactly, else without regard to case); -1.
  [[nodiscard]] int findEntry(std::string_view entryName) const;
  // "~" and "~/..." (or "~\...") against the FS's home folder; other texts unchanged.
  [[nodiscard]] std::string expandHome(std::string_view text) const;
  // The path an entry is accepted as: its own Path, container "#" name, or dir joined with name.
  [[nodiscard]] std::string pathOf(const Entry& e) const;

 private:
  void scrollToSel();
};

// A new chooser model: sets, view, places, the start folder listed (an error
// there leaves dir empty and the error in err), the start container opened and
// the configured name typed.
[[nodiscard]] DialogModel NewDialogModel(DialogConfig cfg);

}  // namespace kovui
