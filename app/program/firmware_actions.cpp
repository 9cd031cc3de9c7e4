/*
 * Carries out one -next-firmware action and turns its Result into an exit code. Check sorts the
 * searched folders by missingFirmware first and asks nextcard::Usable only where no name is
 * missing, then reports leftovers, the start folder and its caches. Setup and cleanup prune the
 * Next caches only after their own work succeeded. Check writes its report to out, while the other
 * two report on err, where the final error line goes too.
 */
#include "app/program/firmware_actions.hpp"

#include <filesystem>
#include <set>

#include <fmt/format.h>

#include "app/fetch/job.hpp"
#include "app/next/boot/boot_cache.hpp"
#include "app/next/boot/chain.hpp"
#include "base/quote.hpp"
#include "pkg/nextcard/nextcard.hpp"

namespace tarvo {

namespace fs = std::filesystem;

std::vector<std::string> missingFirmware(const std::string& folder) {
  std::vector<std::string> missing;
  for (std::string_view name : kFirmwareNames) {
    std::error_code ec;
    const auto st = fs::status(fs::path(folder) / name, ec);
    // A status that cannot be read counts as missing, and so does a directory with the right name.
    // Size is not looked at, so an empty file counts as present.
    if (ec || !fs::exists(st) || fs::is_directory(st)) missing.emplace_back(name);
  }
  return missing;
}

Result<void> checkNextFirmware(std::string_view filesValue, std::FILE* w) {
  fmt::print(w, "Next boot files: {}, {} and {}\n", kFirmwareNames[0], kFirmwareNames[1], kFirmwareNames[2]);
  std::set<std::string> seen;
  std::string start;
  for (const std::string& dir : nextFilesDirs(filesValue)) {
    // The comparison is of the text alone: two spellings of one folder are both reported.
    if (!seen.insert(dir).second) continue;
    const std::vector<std::string> missing = missingFirmware(dir);
    if (missing.size() == kFirmwareNames.size()) {
      fmt::print(w, "  {}: none of them\n", dir);
    } else if (!missing.empty()) {
      fmt::print(w, "  {}: missing {}\n", dir, fmt::join(missing, ", "));
    } else if (auto usable = nextcard::Usable(dir); !usable) {
      fmt::print(w, "  {}: all three, not usable: {}\n", dir, usable.error());
    } else {
      fmt::print(w, "  {}: all three, usable\n", dir);
      // The first usable folder in search order stays the start folder; later ones are still
      // reported.
      if (start.empty()) start = dir;
    }
  }
  auto download = nextDownloadDir(filesValue);
  if (!download) return Fail(download.error());
  const auto left = nextcard::Leftovers(*download);
  if (!left.empty()) {
    i64 total = 0;
    for (const auto& l : left) total += l.Size;
    fmt::print(w,
               "Left by a download that did not finish, in {}: {} file(s), {:.1f} MB (-next-firmware cleanup deletes "
               "them)\n",
               *download, left.size(), static_cast<double>(total) / (1 << 20));
  }
  // Tested only now, so a failing check has already printed the folders, the leftovers and the
  // download folder.
  if (start.empty()) {
    fmt::print(w, "A download would put them in {} (-next-firmware setup)\n", *download);
    return Failf("no folder holds Next boot files that a Next can start from");
  }
  fmt::print(w, "A Next starts from {}\n", start);
  reportNextCaches(w, start);
  // A failed Verify only changes the wording; the check still succeeds, because Usable has already
  // accepted the folder.
  if (auto v = nextcard::Verify(start); !v) {
    fmt::print(w, "  not as a download leaves them: {} (a card that has been in use is accepted all the same)\n",
               v.error());
  } else {
    fmt::print(w, "  as a download leaves them: verified\n");
  }
  return {};
}

Result<void> cleanupNextFirmware(std::string_view filesValue, std::FILE* w) {
  auto download = nextDownloadDir(filesValue);
  if (!download) return Fail(download.error());
  std::vector<std::string> folders{*download};
  // Added only when it differs from the download folder, which would otherwise be cleaned and
  // named twice.
  if (const NextFilesFound found = locateNextFiles(filesValue); found.found && found.files.Dir != *download)
    folders.push_back(found.files.Dir);
  int count = 0;
  i64 total = 0;
  for (const std::string& dir : folders) {
    std::vector<nextcard::Leftover> removed;
    auto r = nextcard::Cleanup(dir, &removed);
    // On failure r holds no list, so what Cleanup put in removed is printed before the error is
    // returned.
    const std::vector<nextcard::Leftover>& done = r ? *r : removed;
    for (const auto& l : done) {
      fmt::print(w, "Deleted {} ({:.1f} MB)\n", l.Path, static_cast<double>(l.Size) / (1 << 20));
      count++;
      total += l.Size;
    }
    // The first error ends the run: later folders are not visited and no total is printed.
    if (!r) return Fail(r.error());
  }
  if (count > 0) {
    fmt::print(w,
               "{} file(s), {:.1f} MB freed. The boot ROM, the DivMMC ROM and the card are not touched: the card may "
               "hold files that were saved on it\n",
               count, static_cast<double>(total) / (1 << 20));
  } else {
    fmt::print(w, "Nothing to clean up in {}\n", fmt::join(folders, " or "));
  }
  return {};
}

int runNextFirmware(std::string_view action, std::string_view filesValue, std::string_view distURL,
                    std::string_view bootURL, std::FILE* out, std::FILE* err) {
  Result<void> r;
  if (action == "check") {
    r = checkNextFirmware(filesValue, out);
    // Flushed before a failed check prints its error on err, so the report comes first when both
    // streams share a terminal.
    std::fflush(out);
  } else if (action == "setup") {
    auto dir = nextDownloadDir(filesValue);
    if (!dir) {
      r = Fail(dir.error());
    } else {
      r = runNextSetup(*dir, distURL, bootURL, err);
      if (r) r = pruneNextCaches(filesValue, err);
    }
  } else if (action == "cleanup") {
    r = cleanupNextFirmware(filesValue, err);
    if (r) r = pruneNextCaches(filesValue, err);
  } else {
    r = Failf("-next-firmware {} is not an action", Quote(action));
  }
  if (!r) {
    fmt::print(err, "Error: {}\n", r.error());
    return 1;
  }
  return 0;
}

}  // namespace tarvo
