// The deck as the snapshot opener sees it: machineDeck behind MultiDeck,
// through which the deck's own openSnapshot, saveMulti and loadMultiWith
// work.
//
// HOWTO:
//   deckSnapshots view(*deck);
//   auto ok = openSnapshotWith(view, path, "", false, std::nullopt);
#pragma once

#include <functional>

#include "app/deck/deck.hpp"
#include "app/input/files.hpp"
#include "app/snapshot/multi_deck.hpp"
#include "app/snapshot/opener.hpp"

namespace tarvo {

class deckSnapshots final : public MultiDeck {
 public:
  // A machine's snapshot loads go through the deck's files (the media
  // services and the after-load preference).
  explicit deckSnapshots(machineDeck& deck) : deck_(deck) {}

  bool idle() const override { return deck_.machines.empty(); }
  int count() const override { return int(deck_.machines.size()); }
  int front() const override { return int(deck_.front); }
  Tarvo& machine(int i) override { return *deck_.machines[std::size_t(i)]->zx; }
  std::string& fromSnapshot(int i) override { return deck_.machines[std::size_t(i)]->fromSnapshot; }
  std::string& model(int i) override { return deck_.machines[std::size_t(i)]->model; }
  bool severalAllowed() const override { return !deck_.multiOn || deck_.multiOn(); }
  Result<void> revive(const std::string& model) override;
  void makeIdle() override { deck_.makeIdle(); }
  Result<int> add(const std::string& model) override;
  void flip(int i) override { deck_.flip(i); }
  void remove(int i) override { deck_.remove(i); }
  bool canSwitchModel() const override { return bool(deck_.retype); }
  Result<void> switchModelLive(int i, const std::string& model) override;
  void revealNew(int i) override;
  Result<void> loadSnapshotHere(int i, const std::string& path, const std::string& format, bool keep) override;
  Result<SnapshotCards> cardsForSnapshot(const std::string& path, const std::string& format, bool keep,
                                         const std::vector<cardRecord>& records, std::optional<int> target) override;
  Result<void> checkCardPlan(const cardSlots& slots, std::optional<int> target) override;
  Result<void> giveCards(int i, const cardSlots& slots) override { return deck_.giveCards(machine(i), slots); }
  Result<multiCardPlan> planMultiCards(const std::string& path, const std::vector<std::vector<u8>>& images,
                                       const multiManifest& manifest) override;
  Result<void> checkMultiCardPlan(const multiCardPlan& plan, int& failing) override;

  // The multisnapshot's view of the records, the tiling and the zoom.
  std::string& name(int i) override { return deck_.machines[std::size_t(i)]->name; }
  bool& renamed(int i) override { return deck_.machines[std::size_t(i)]->renamed; }
  std::string label(int i) const override { return modelLabel(deck_.machines[std::size_t(i)]->model); }
  std::string tilingCaption() const override { return std::string(layoutCaption(deck_.tiling)); }
  int zoom() const override;
  void select(int i) override { deck_.sel = i; }
  void singleTiling() override;
  void setZoom(int z) override;
  void chooseTiling(const std::string& caption) override;

 private:
  machineDeck& deck_;
};

// The completion of the cards dialog for a single snapshot: opens it again
// with the plan's cards and tells the front machine how it went.
void resumeSnapshotOpen(machineDeck& deck, const std::string& path, const std::string& format, bool keep,
                        const cardSlots& slots);

}  // namespace tarvo
