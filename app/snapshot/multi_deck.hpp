// Every machine of the deck into one multisnapshot, and a multisnapshot's
// machines in place of the deck's: the checks, the model each machine
// starts as, the cards, and the undo of a load that fails half way.
//
//   if (auto ok = saveMultiOf(deck, "pair.tms"); !ok) say(ok.error());
//   auto n = loadMultiInto(deck, "pair.tms", std::nullopt);   // machines loaded
//
// The deck is reached through MultiDeck, which the window's deck implements.
// Both run on the window thread and leave no temporary folder behind.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/snapshot/multisnapshot.hpp"
#include "app/snapshot/opener.hpp"
#include "base/error.hpp"

namespace tarvo {

// The cards of a multisnapshot's machines, in manifest order; an entry with
// no paths gives that machine no card.
using multiCardPlan = std::vector<cardSlots>;
// The plan's entries by machine number, for a multisnapshot of n machines
// (numbers outside 0..n-1 are dropped).
[[nodiscard]] multiCardPlan multiPlanOf(const cardPlan& plan, int n);

// The deck as the multisnapshot operations see it, on top of the opener's view.
class MultiDeck : public SnapshotDeck {
 public:
  // The deck record's name and whether the user gave it.
  [[nodiscard]] virtual std::string& name(int i) = 0;
  [[nodiscard]] virtual bool& renamed(int i) = 0;
  // The model's short label ("48K", "+3 ES", ...).
  [[nodiscard]] virtual std::string label(int i) const = 0;
  // The caption of the tiling in force and the window's zoom (0: none).
  [[nodiscard]] virtual std::string tilingCaption() const = 0;
  [[nodiscard]] virtual int zoom() const = 0;
  // The dock's selection follows machine i.
  virtual void select(int i) = 0;
  // One machine tiled, applied.
  virtual void singleTiling() = 0;
  // Asks the window for the zoom; one that does not fit is refused there.
  virtual void setZoom(int z) = 0;
  // The tiling of that caption when there are machines enough; nothing for
  // a caption that is none of the deck's.
  virtual void chooseTiling(const std::string& caption) = 0;
  // The cards the machines of the multisnapshot at path need (its
  // per-machine snapshot images and manifest), planned; the error names the
  // need that could not be planned. No cards: an empty plan.
  [[nodiscard]] virtual Result<multiCardPlan> planMultiCards(const std::string& /*path*/,
                                                             const std::vector<std::vector<u8>>& /*images*/,
                                                             const multiManifest& /*manifest*/) {
    return multiCardPlan{};
  }
  // The plan checked with every running machine leaving; the error's
  // machine number (from 1) goes in the second.
  [[nodiscard]] virtual Result<void> checkMultiCardPlan(const multiCardPlan&, int&) { return {}; }
};

// Saves every machine (paused meanwhile, each given its own pause flag back)
// with the tiling, the front machine and the zoom. "a multisnapshot is of
// two machines or more" below two.
[[nodiscard]] Result<void> saveMultiOf(MultiDeck& deck, const std::string& path);

// Replaces the deck's machines by the file's; gives the number loaded. The
// deck is as it was after any failure.
[[nodiscard]] Result<int> loadMultiInto(MultiDeck& deck, const std::string& path,
                                        const std::optional<multiCardPlan>& plan);

// A private folder "tarvo-tms-..." in the system's temporary folder, removed
// with what it holds when it goes.
class TempFolder {
 public:
  [[nodiscard]] static Result<TempFolder> Make(std::string_view prefix);
  TempFolder(TempFolder&& o) noexcept : path_(std::exchange(o.path_, {})) {}
  TempFolder& operator=(TempFolder&&) = delete;
  ~TempFolder();
  [[nodiscard]] const std::string& Path() const { return path_; }

 private:
  explicit TempFolder(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

}  // namespace tarvo
