// The Next's boot chain: the folder of its three boot files (nextboot.rom,
// enNxtmmc.rom, next-card.img), attaching them to a machine (the boot ROM
// over the bottom of memory in configuration mode, a DivMMC with the card in
// slot 1) and detaching them; and the program's own card for slot 2 with the
// command-line actions on cards.
//
// HOWTO:
//   auto found = locateNextFiles(o.nextFiles);
//   if (found.found) {
//     auto wp = attachNextBootChain(m, found.files, readOnly, debug);  // then reset the machine
//     fmt::print("{}\n", describeNextChain(found.files, *wp));
//   }
//
// Sections: chain.cpp (the folders, attach, detach, the texts), own_card.cpp
// (the program's own card, new cards, the card commands).
//
// Ownership and threading: the chain sits in the machine's slot `next`; the
// DivMMC it attaches owns the card files. Attaching and detaching run on the
// thread that runs the machine's frames (the window thread), holding the
// machine's lock; the card commands run on the calling thread.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/machine/machine.hpp"
#include "app/machine/next_state.hpp"
#include "base/error.hpp"
#include "pkg/nextcard/nextcard.hpp"

namespace tarvo {

// The attached chain (the machine's `next`).
class nextChain final : public NextBootChain {
 public:
  nextcard::Files files;
  bool protected_ = false;  // the slot-1 card is write-protected
  std::string scratchDir;   // a folder to delete on detach; empty when none
  // The boot files a scratch boot's chain was made from (its system files);
  // unset on a chain attached from a folder of boot files.
  std::optional<nextcard::Files> home;
  // The NEX runner's scratch card in slot 2, empty when none; its folder is
  // deleted when the card is dropped or the chain detached.
  std::string nexScratch;
  std::string cardPath() const override { return files.Card; }
  bool cardProtected() const override { return protected_; }
};

// The machine's chain, or null.
[[nodiscard]] nextChain* chainOf(Tarvo& m);

// chain.cpp
// The folders searched for the boot files, in order: the -next-files value,
// $NEXT_FILES, ./next, next beside the executable, ./thirdparty, thirdparty
// beside the executable, the per-user folder. Empty entries are left out.
[[nodiscard]] std::vector<std::string> nextFilesDirs(std::string_view filesValue);

// The check that a Next can start from a folder (nextcard::Usable).
using UsableCheck = std::function<Result<void>(const std::string& folder)>;
struct NextFilesFound {
  nextcard::Files files;
  bool found = false;
  std::string why;  // "<folder>: <reason>" of the first folder that failed the check
};
// The first folder of the search holding the three files and passing usable.
[[nodiscard]] NextFilesFound locateNextFiles(std::string_view filesValue, const UsableCheck& usable = nullptr);

// Where a setup puts the boot files.
[[nodiscard]] Result<std::string> nextDownloadDir(std::string_view filesValue);

// Reads both ROMs and opens the card before the old chain goes; then the
// boot ROM (its first 8 KB), configuration mode and a DivMMC with the card in
// slot 1. Gives whether the card is write-protected. Does not reset.
[[nodiscard]] Result<bool> attachNextBootChain(Tarvo& m, const nextcard::Files& files, bool readOnly, bool debug);
// Empties slot 2, takes the DivMMC and the boot ROM away, closes the card
// and deletes a scratch folder. Nothing without a chain.
void detachNextBootChain(Tarvo& m);

// "Next boot chain attached from <dir>: nextboot.rom, enNxtmmc.rom, <card
// name> (write-protected: <wp>)".
[[nodiscard]] std::string describeNextChain(const nextcard::Files& files, bool writeProtected);
// The hint shown when no usable boot files are found (two or three lines).
[[nodiscard]] std::string nextSetupHint(std::string_view programName, std::string_view firstError);

// The start-up options that decide whether a Next boots from its chain.
struct NextStartOptions {
  bool nextClassic = false;
  std::string bootrom, divmmcROM, sdcard, snapshot, bin, tape, scr;
};
[[nodiscard]] bool wantNextBootChain(std::string_view model, const NextStartOptions& o);

// own_card.cpp
inline constexpr std::string_view kOwnCardName = "tarvo-card.img";
// The example programs the program carries, named <name>.nex.
[[nodiscard]] Result<std::vector<nextcard::File>> nextExamples();
// tarvo-card.img beside the located boot files.
[[nodiscard]] Result<std::string> ownCardPath(std::string_view filesValue);
// Makes the card with the files, or puts them into its root.
[[nodiscard]] Result<void> addToOwnCard(const std::string& path, std::span<const nextcard::File> files);
// -next-examples and -next-add: the examples (when wanted) and the files of
// the comma-separated list go onto the own card; the report goes to out.
[[nodiscard]] Result<void> runNextAdd(std::string_view filesValue, bool examples, std::string_view list,
                                      std::FILE* out);
// An empty card; a path with no extension gets ".img". Gives the path used.
[[nodiscard]] Result<std::string> newEmptyCard(std::string path, i64 size);
// Finds a card file by its name, looking also in a folder (findCardFile).
using CardFinder = std::function<Result<std::string>(std::string_view name, std::string_view folder)>;
// -next-bootable: the system files copied onto the named card.
[[nodiscard]] Result<void> runNextBootable(std::string_view filesValue, std::string_view name, std::FILE* out,
                                           const CardFinder& findCardFile);
// Puts the given card ("none": nothing; empty: the own card when it exists)
// into slot 2 of a machine with a chain; gives the message, empty when none.
// A card that goes in but that Tarvo cannot read as a FAT32 card (what the
// card information calls it) adds a second line saying so, and a notice when
// the machine has a window.
[[nodiscard]] Result<std::string> insertOwnOrGivenCard(Tarvo& m, std::string_view value, bool readOnly);
// Why a card image cannot be read as a FAT32 card, in the card information's
// words; empty for a card that can.
[[nodiscard]] std::string unreadableCardReason(const std::string& path);
}  // namespace tarvo
