// The deck as the snapshot opener sees it: machineDeck behind SnapshotDeck,
// and the deck's opener set to open through it.
//
// HOWTO:
//   connectSnapshotOpener(*deck, [&]() -> MachineFiles& { return files; });
//   deck->openSnapshot(path, "", false);
#pragma once

#include <functional>

#include "app/deck/deck.hpp"
#include "app/input/files.hpp"
#include "app/snapshot/multi_deck.hpp"
#include "app/snapshot/opener.hpp"

namespace tarvo {

class deckSnapshots final : public MultiDeck {
 public:
  // files gives what a machine's snapshot loads go through (the media
  // services and the after-load preference).
  deckSnapshots(machineDeck& deck, std::function<MachineFiles&()> files) : deck_(deck), files_(std::move(files)) {}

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
  std::function<MachineFiles&()> files_;
};

// The completion of the cards dialog for a single snapshot: opens it again
// with the plan's cards and tells the front machine how it went.
void resumeSnapshotOpen(machineDeck& deck, const std::function<MachineFiles&()>& files, const std::string& path,
                        const std::string& format, bool keep, const cardSlots& slots);

// Sets the deck's snapshot opener (openSnapshotWith over deckSnapshots, and
// on success the deck's opened callback with the path) and its multisnapshot
// save and load.
void connectSnapshotOpener(machineDeck& deck, std::function<MachineFiles&()> files);

}  // namespace tarvo
