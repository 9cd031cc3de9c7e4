// settings.json: the user's persisted choices.
//
// The file is read once at start with Load, which always gives a record to use
// (the file laid over the built-in default, or the default alone) and reports
// every problem with the file in its Result. After that, each persisted change
// saves the whole record with Save, through "<path>.tmp" renamed over the file.
//
//   auto loaded = settingsconfig::Load(path, settingsconfig::DefaultDocument, themeNames, fontNames);
//   if (!loaded) return fail(loaded.error());           // only a broken built-in default
//   if (!loaded->Warning.empty()) fmt::print(stderr, "{}\n", loaded->Warning);
//   ... settingsconfig::Save(*loaded, recordFromCurrentState);
//
// A file that Load could not read, or could not move aside when it was
// unusable, is left as it is, and Save refuses that path for the run
// (Result::SaveRefused). Load and Save run on the main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.hpp"
#include "base/types.hpp"
#include "pkg/jsonrecord/jsonrecord.hpp"
#include "validation/validation.hpp"

namespace settingsconfig {

// The file chooser's view.
struct FileDialogView {
  bool Hidden = false;   // hidden files shown
  bool Details = false;  // the detailed list
  std::string Sort;      // "name", "size", "date" or "type"
  bool Descending = false;
  friend bool operator==(const FileDialogView&, const FileDialogView&) = default;
};

constexpr auto Fields(const FileDialogView*) {
  using jsonrecord::Field;
  return std::make_tuple(Field("hidden", &FileDialogView::Hidden), Field("details", &FileDialogView::Details),
                         Field("sort", &FileDialogView::Sort), Field("descending", &FileDialogView::Descending));
}

// The record of the file. Read values through the accessors below, which give
// what an empty or unset field reads as.
struct Settings {
  i64 Version = 0;
  std::string Theme;
  std::string Font;
  i64 FontZoom = 0;
  i64 DisplayScale = 0;
  bool FixedMenuBar = false;
  bool Toolbar = false;
  std::optional<bool> Dock;
  std::optional<bool> Multi;
  std::optional<bool> StopAnimation;
  std::optional<bool> TapeAutoload;
  std::string Drop;
  std::string DropShift;
  std::string SnapshotStart;
  std::string TapeDeck;
  std::string TapeCassette;
  std::string Escape;
  std::string Microdigital;
  std::string DebugColours;
  i64 DebugLineGap = 0;
  i64 DebugBudget = 0;
  std::string VSCodeCommand;
  std::vector<std::string> RecentSnapshots;
  std::vector<std::string> RecentFiles;
  std::vector<std::string> RecentTapes;
  std::string OpenFolder;
  std::string DiskFolder;
  std::optional<FileDialogView> FileDialog;
  friend bool operator==(const Settings&, const Settings&) = default;
};

// The JSON keys in the order they are written; WhenSet keys are left out when empty.
constexpr auto Fields(const Settings*) {
  using jsonrecord::Field;
  using jsonrecord::Write;
  using S = Settings;
  return std::make_tuple(
      Field("version", &S::Version, Write::Always), Field("theme", &S::Theme, Write::Always),
      Field("font", &S::Font, Write::Always), Field("fontZoom", &S::FontZoom, Write::Always),
      Field("displayScale", &S::DisplayScale, Write::Always), Field("fixedMenuBar", &S::FixedMenuBar, Write::Always),
      Field("toolbar", &S::Toolbar), Field("dock", &S::Dock), Field("multi", &S::Multi),
      Field("stopAnimation", &S::StopAnimation), Field("tapeAutoload", &S::TapeAutoload), Field("drop", &S::Drop),
      Field("dropShift", &S::DropShift), Field("snapshotStart", &S::SnapshotStart), Field("tapeDeck", &S::TapeDeck),
      Field("tapeCassette", &S::TapeCassette), Field("escape", &S::Escape), Field("microdigital", &S::Microdigital),
      Field("debuggerColours", &S::DebugColours), Field("debuggerLineGap", &S::DebugLineGap),
      Field("debuggerRunBudget", &S::DebugBudget), Field("vscodeCommand", &S::VSCodeCommand),
      Field("recentSnapshots", &S::RecentSnapshots), Field("recentFiles", &S::RecentFiles),
      Field("recentTapes", &S::RecentTapes), Field("openFolder", &S::OpenFolder), Field("diskFolder", &S::DiskFolder),
      Field("fileDialog", &S::FileDialog));
}

// The built-in default, exactly as Save writes it (143 bytes).
inline constexpr std::string_view DefaultDocument =
    "{\n"
    "  \"version\": 1,\n"
    "  \"theme\": \"Spectrum\",\n"
    "  \"font\": \"Spleen\",\n"
    "  \"fontZoom\": 3,\n"
    "  \"displayScale\": 3,\n"
    "  \"fixedMenuBar\": true,\n"
    "  \"escape\": \"off\"\n"
    "}\n";

// The built-in default record: DefaultDocument read as Load reads it. What a
// run without a settings file uses, and what -help gives as the defaults of
// the options that stand for a setting.
[[nodiscard]] const Settings& DefaultSettings();

// What Load gives.
struct Result {
  settingsconfig::Settings Settings;  // the record to use
  bool FromDisk = false;              // the record came from the file
  std::string DiskPath;               // the path Load was given
  std::string Warning;                // for the user; empty when none
  std::string Note;                   // a milder text; empty when none
  bool Recreated = false;             // the file was rewritten with the default
  // The file could not be read, or was unusable and could not be moved aside:
  // it is left as it is, and Save refuses DiskPath for the rest of the run.
  bool SaveRefused = false;
};

// The kind of the error Save returns for a path it refuses.
inline constexpr tarvo::ErrorKind ErrSaveRefused{"saving is refused for this run"};

// The object schema of the file, strict, with the allowed theme and font names.
[[nodiscard]] std::shared_ptr<validation::Schema> Schema(const std::vector<std::string>& themeNames,
                                                         const std::vector<std::string>& fontNames);

// Decodes one JSON document, validates it strictly and reads it into a record.
// Fails with "invalid JSON: ...", "schema validation failed: validation failed..."
// or "internal error: valid-schema JSON failed to unmarshal into Settings: ...".
[[nodiscard]] tarvo::Result<Settings> parseAndValidate(std::string_view data,
                                                       const std::vector<std::string>& themeNames,
                                                       const std::vector<std::string>& fontNames);

// Reads the file at path over the default document. Fails only when the default
// itself fails ("built-in default settings.json is itself invalid: ..."); every
// problem with the file is in the Result: a file the schema refuses gives the
// Warning "<path> is not usable: using the built-in default, ..." followed by
// its problems, each on a line of its own ("\n  fontZoom: must be >= 1"). An
// empty path reads and writes nothing.
[[nodiscard]] tarvo::Result<Result> Load(std::string_view path, std::string_view defaultDocument,
                                         const std::vector<std::string>& themeNames,
                                         const std::vector<std::string>& fontNames);

// Writes the whole record to loaded.DiskPath: encoded with two-space indents and
// a final newline, into "<path>.tmp" (mode 0644, its folder made first with mode
// 0755), then renamed over the file. Nothing is written for an empty path. Fails
// with ErrSaveRefused when loaded.SaveRefused, else with "could not encode
// settings: ...", "could not create <folder>: ...", "could not write <path>.tmp:
// ..." or "could not replace <path>: ..."; the old file is then untouched and no
// .tmp file is left after a failed rename.
[[nodiscard]] tarvo::Result<void> Save(const Result& loaded, const Settings& settings);

// The record as Save writes it.
[[nodiscard]] tarvo::Result<std::string> Encode(const Settings& settings);

// How the path fields (the recent lists, openFolder and diskFolder) hold a
// file name that is not UTF-8, which a JSON text cannot: every byte that
// starts no valid UTF-8 sequence, and NUL, is written as NUL followed by its
// two lower-case hexadecimal digits ("g\xFF.tap" is stored as "g\u0000ff.tap").
// No path holds a NUL, so UTF-8 paths are stored as they are and every path
// reads back to its own bytes. Encode and parseAndValidate apply it.
[[nodiscard]] std::string EscapePath(std::string_view path);
// The path whose escaped form is text; a NUL not followed by two hexadecimal
// digits stays as it is.
[[nodiscard]] std::string UnescapePath(std::string_view text);

// Accessors: each takes no record (null) as the default, and gives what a reader uses.
[[nodiscard]] bool DockOn(const Settings* s);                      // unset: true
[[nodiscard]] bool MultiOn(const Settings* s);                     // unset: true
[[nodiscard]] bool StopAnimationOn(const Settings* s);             // unset: true
[[nodiscard]] bool TapeAutoloadOn(const Settings* s);              // unset: true
[[nodiscard]] std::string DropAction(const Settings* s);           // empty: "ask"
[[nodiscard]] std::string DropShiftAction(const Settings* s);      // empty: "run"
[[nodiscard]] std::string SnapshotStartAction(const Settings* s);  // empty: "paused"
[[nodiscard]] std::string TapeDeckWord(const Settings* s);         // empty: "top"
[[nodiscard]] std::string TapeCassetteWord(const Settings* s);     // empty: "big"
[[nodiscard]] std::string EscapeWord(const Settings* s);           // off, close, query or on; else "off"
[[nodiscard]] std::string MicrodigitalWord(const Settings* s);     // "portuguese", else "spanish"
[[nodiscard]] std::string DebugColoursWord(const Settings* s);     // off, mocha, macchiato or frappe; else "mocha"
[[nodiscard]] i64 DebugLineGapPixels(const Settings* s);           // clamped to 0..10
[[nodiscard]] i64 DebugBudgetMillions(const Settings* s);          // 0: 20, else clamped to 1..100
[[nodiscard]] std::string VSCodeCommandLine(const Settings* s);    // trimmed; blank: "code"
[[nodiscard]] std::vector<std::string> RecentSnapshotPaths(const Settings* s);
[[nodiscard]] std::vector<std::string> RecentFilePaths(const Settings* s);
[[nodiscard]] std::vector<std::string> RecentTapePaths(const Settings* s);
[[nodiscard]] std::string OpenFolderPath(const Settings* s);
[[nodiscard]] std::string DiskFolderPath(const Settings* s);

}  // namespace settingsconfig
