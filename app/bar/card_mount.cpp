// The menu bar's side of the cards of a snapshot: putting them into a Next
// and the folders searched for them.
#include <filesystem>

#include <fmt/format.h>

#include "app/bar/menu_bar.hpp"
#include "app/bar/next_start.hpp"
#include "app/card/card_records.hpp"
#include "app/card/card_search.hpp"
#include "app/card/card_use.hpp"
#include "app/card/divmmc.hpp"
#include "app/machine/model_table.hpp"

namespace tarvo {

// The refusals come before the first change to the machine. A second card that fails does so after
// the chain is attached, so the first card stays in place and only the error tells of the other.
Result<void> appMenuBar::mountCards(Tarvo& m, const std::string& one, const std::string& two, bool) {
  if (!m.memory.isNext()) return Fail(Error("only a Next has cards"));
  if (one.empty()) return Fail(Error("there is no card for the first slot"));
  std::string have1, have2;
  for (const mountedCard& c : mountedCards(m)) (c.slot == 1 ? have1 : have2) = c.path;
  // Slot 2 may be empty on both sides.
  const bool sameTwo = have2.empty() ? two.empty() : sameCardPath(have2, two);
  // Paths are compared by sameCardPath and not as text, so another spelling of the same file does
  // not cause a new attach.
  if (!have1.empty() && sameCardPath(have1, one) && sameTwo) return {};

  const nextFilesFound found = nextServices ? nextServices->locateNextFiles(nextFilesDir) : nextFilesFound{};
  if (!found.usable) return Fail(Error(nextBootFilesMissing(found.reason)));
  nextcard::Files files = found.files;
  // The search supplies the boot files, but the card must be the snapshot's.
  files.Card = one;
  if (auto wp = nextServices->attachNextBootChain(m, files, nextReadOnly, nextDebug); !wp) return Fail(wp.error());
  if (two.empty()) return {};
  if (auto wp = InsertSecondCard(m, two, nextReadOnly); !wp)
    return Fail(
        Wrap(fmt::format("the second card {} could not be used", std::filesystem::path(two).filename().string()),
             wp.error()));
  return {};
}

std::vector<std::string> appMenuBar::cardDirsOf() const {
  std::vector<std::string> out;
  if (!nextServices) return out;
  for (const std::string& d : nextServices->nextFilesDirs(nextFilesDir)) {
    std::error_code ec;
    // With the error code, a path that is absent or cannot be examined is skipped instead of
    // throwing.
    if (std::filesystem::is_directory(d, ec)) out.push_back(d);
  }
  return out;
}

}  // namespace tarvo
