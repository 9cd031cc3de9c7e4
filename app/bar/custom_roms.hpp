// The custom ROM folder: loose .rom files and first-level folders of them
// (with one more level of subfolders), as the Custom ROM menu groups them and
// the start-up picker lists them, and the machine's highest ROM bank.
//
// HOWTO:
//   auto [roms, folders] = scanCustomROMs("custom-roms");
//   auto rows = buildROMRows(roms, folders, 12);     // the menu's rows
//   auto all = listCustomROMs("custom-roms");        // "a.rom", "Dir/b.rom", ...
//
// Pure functions over the file system; nothing here changes a file.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "app/machine/machine.hpp"

namespace tarvo {

// One first-level folder of the custom ROM folder.
struct romFolder {
  std::string Name;
  // Its ROMs and those of its subfolders, relative to the custom ROM folder
  // and joined with "/" (F/a.rom, F/Sub/b.rom).
  std::vector<std::string> ROMs;
};

// One row of the Custom ROM menu.
struct romRow {
  std::string Label;
  std::string Path;          // a ROM row's path relative to the custom ROM folder; empty for a group
  std::string Folder;        // a folder group's folder name; empty otherwise
  std::vector<romRow> Subs;  // a group's ROM rows (Label and Path only)
};

// One folder's direct content: the names of its .rom files (the extension in
// any letter case) and of its subfolders (symbolic links to folders
// included, names starting with "." left out), each sorted by bytes. A folder
// that cannot be listed gives two empty lists.
[[nodiscard]] std::pair<std::vector<std::string>, std::vector<std::string>> readROMDir(const std::string& folder);

// Adds the ROMs of the folder at path to into, each as prefix + "/" + name;
// at depth 1 the ROMs of each subfolder follow (walked at depth 2, whose own
// subfolders are ignored).
void walkROMFolder(const std::string& path, const std::string& prefix, int depth, romFolder& into);

// The ROMs at the top of folder, and its first-level folders that hold at
// least one ROM within two levels.
[[nodiscard]] std::pair<std::vector<std::string>, std::vector<romFolder>> scanCustomROMs(const std::string& folder);

// The menu's rows for at most about max rows (max below 8 counts as 8):
// folder groups (continued in rows "%s (%d)"), then the root ROMs; rows past
// the first t - 1 (t = max(6, max / 2)) move into "More..." rows.
[[nodiscard]] std::vector<romRow> buildROMRows(const std::vector<std::string>& rootROMs,
                                               const std::vector<romFolder>& folders, int max);

// Every ROM of folder as a path relative to it: the top's first, then each
// first-level folder's in order.
[[nodiscard]] std::vector<std::string> listCustomROMs(const std::string& folder);

// The highest ROM bank a ROM can be put into: 1 on a TS2068 (its 8 KB
// extension ROM) and on a 128K class machine, 3 on a +3 class one, else 0.
[[nodiscard]] int highestROMBank(const Tarvo& m);

}  // namespace tarvo
