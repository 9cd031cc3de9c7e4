/*
 * Reads the custom ROM folder and shapes the result into menu rows. readROMDir lists one folder,
 * walkROMFolder adds one more level below it, and scanCustomROMs runs both for each first-level
 * folder and drops those without ROMs. buildROMRows works on these lists alone, without touching
 * the disk: it makes groups and single rows, then moves what is too much into further groups.
 * Paths are relative to the custom ROM folder and joined with "/" throughout, so a row's path can
 * be used without knowing its group.
 */
#include "app/bar/custom_roms.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "base/text.hpp"

namespace tarvo {

namespace fs = std::filesystem;

std::pair<std::vector<std::string>, std::vector<std::string>> readROMDir(const std::string& folder) {
  std::vector<std::string> roms, dirs;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return {};
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    // An error partway ends the listing but keeps the names read so far.
    if (ec) break;
    const std::string name = it->path().filename().string();
    // Kept apart from ec so that one unreadable entry does not end the loop. Such an entry counts
    // as a file, and a link without a target is still listed if its name ends in .rom.
    std::error_code sec;
    // status() follows a symbolic link to its target.
    if (it->is_directory(sec)) {
      if (!name.starts_with(".")) dirs.push_back(name);
      continue;
    }
    // The last dot counts: "a.b.rom" is a ROM, while a file named just "rom" is not.
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && ToLower(std::string_view(name).substr(dot)) == ".rom") roms.push_back(name);
  }
  // The file system gives its entries in no fixed order; sorting keeps the menu rows from moving
  // between refreshes.
  std::ranges::sort(roms);
  std::ranges::sort(dirs);
  return {std::move(roms), std::move(dirs)};
}

void walkROMFolder(const std::string& path, const std::string& prefix, int depth, romFolder& into) {
  auto [roms, dirs] = readROMDir(path);
  for (const std::string& r : roms) into.ROMs.push_back(prefix + "/" + r);
  // The fixed depth also ends the walk when a symbolic link leads back to a parent folder.
  if (depth != 1) return;
  for (const std::string& d : dirs) walkROMFolder(path + "/" + d, prefix + "/" + d, 2, into);
}

std::pair<std::vector<std::string>, std::vector<romFolder>> scanCustomROMs(const std::string& folder) {
  auto [roms, dirs] = readROMDir(folder);
  std::vector<romFolder> folders;
  for (const std::string& d : dirs) {
    romFolder f{.Name = d, .ROMs = {}};
    walkROMFolder(folder + "/" + d, d, 1, f);
    // A folder whose ROMs all lie deeper than the walk goes is left out like an empty one.
    if (!f.ROMs.empty()) folders.push_back(std::move(f));
  }
  return {std::move(roms), std::move(folders)};
}

std::vector<romRow> buildROMRows(const std::vector<std::string>& rootROMs, const std::vector<romFolder>& folders,
                                 int max) {
  max = std::max(max, 8);
  std::vector<romRow> rows;
  // Cuts entries, in order, into rows named by label(k) for the k-th (from
  // 1), each taking at most max(4, max - the rows so far).
  const auto cut = [&](std::vector<romRow> entries, const auto& label, const std::string& folder) {
    std::size_t at = 0;
    for (int k = 1; at < entries.size(); ++k) {
      // rows grows with each pass, so later groups are shorter: 30 entries at max 20 give 20, then
      // min(10, max(4, 19)) = 10. The minimum of 4 keeps the loop moving even when rows has
      // already reached max.
      const std::size_t take = std::min(entries.size() - at, std::size_t(std::max(4, max - int(rows.size()))));
      romRow g{.Label = label(k), .Path = {}, .Folder = folder, .Subs = {}};
      g.Subs.assign(std::make_move_iterator(entries.begin() + std::ptrdiff_t(at)),
                    std::make_move_iterator(entries.begin() + std::ptrdiff_t(at + take)));
      rows.push_back(std::move(g));
      at += take;
    }
  };

  for (const romFolder& f : folders) {
    std::vector<romRow> subs;
    for (const std::string& p : f.ROMs) {
      std::string label = p;
      // The group row already shows the folder, so "F/Sub/x.rom" reads "Sub/x.rom" below it. Path
      // keeps the full form, which is what gets loaded.
      if (label.starts_with(f.Name + "/")) label.erase(0, f.Name.size() + 1);
      subs.push_back({.Label = std::move(label), .Path = p, .Folder = {}, .Subs = {}});
    }
    cut(
        std::move(subs), [&](int k) { return k == 1 ? f.Name : fmt::format("{} ({})", f.Name, k); }, f.Name);
  }
  for (const std::string& r : rootROMs) rows.push_back({.Label = r, .Path = r, .Folder = {}, .Subs = {}});

  // For 14 root ROMs at max 12, t is 6: five rows stay and nine overflow. The first "More..."
  // takes 12 - 5 = 7 and the second the last two.
  const int t = std::max(6, max / 2);
  if (int(rows.size()) <= t) return rows;

  std::vector<romRow> overflow;
  for (std::size_t i = std::size_t(t - 1); i < rows.size(); ++i) {
    romRow& r = rows[i];
    // A path marks a single ROM. A group is taken apart instead, because the menu has only one
    // level of sub rows, and its folder goes back in front of each label.
    if (!r.Path.empty()) {
      overflow.push_back(std::move(r));
      continue;
    }
    for (romRow& s : r.Subs)
      overflow.push_back({.Label = r.Folder + "/" + s.Label, .Path = std::move(s.Path), .Folder = {}, .Subs = {}});
  }
  // Must come before cut, which counts the rows to size its groups; the rows dropped here have
  // already been moved from.
  rows.resize(std::size_t(t - 1));
  cut(
      std::move(overflow), [](int k) { return k == 1 ? std::string("More...") : fmt::format("More... ({})", k); }, "");
  return rows;
}

std::vector<std::string> listCustomROMs(const std::string& folder) {
  auto [all, folders] = scanCustomROMs(folder);
  // Order within a folder: its own ROMs first, then those of its subfolders, as the walk added
  // them.
  for (romFolder& f : folders) all.insert(all.end(), f.ROMs.begin(), f.ROMs.end());
  return all;
}

int highestROMBank(const Tarvo& m) { return topROMBank(m.memory); }

}  // namespace tarvo
