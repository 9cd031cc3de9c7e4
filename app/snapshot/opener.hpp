// Opening a snapshot into the machine deck: which machine takes it (the
// front, a new one, or the idle machine woken up), the snapshot's SD cards,
// the load, and the undo of a machine made for a load that failed.
//
// The deck is reached through SnapshotDeck, which the window's deck
// implements; the opener needs nothing else of it.
//
// HOWTO:
//   if (auto ok = openSnapshotWith(deck, path, "", false, std::nullopt); !ok)
//     if (!isCardsAsked(ok.error())) say(snapshotRefusal(base, ok.error()));
//
// Threading: the window thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/card/card_search.hpp"
#include "app/machine/machine.hpp"
#include "base/error.hpp"
#include "pkg/snapshot/classes.hpp"

namespace tarvo {

class Tarvo;

// What the search for a snapshot's cards gave.
struct SnapshotCards {
  cardSlots Plan;
  bool Asked = false;  // the cards dialog is open and finishes the open
};

// The deck as the opener sees it. Machines are numbered from 0.
class SnapshotDeck {
 public:
  virtual ~SnapshotDeck() = default;
  // No machine runs: the deck is idle.
  [[nodiscard]] virtual bool idle() const = 0;
  [[nodiscard]] virtual int count() const = 0;
  [[nodiscard]] virtual int front() const = 0;
  [[nodiscard]] virtual Tarvo& machine(int i) = 0;
  // The deck record: the key of the snapshot last opened into the machine,
  // and its model name.
  [[nodiscard]] virtual std::string& fromSnapshot(int i) = 0;
  [[nodiscard]] virtual std::string& model(int i) = 0;
  // Whether several machines are allowed (the Multi preference).
  [[nodiscard]] virtual bool severalAllowed() const = 0;

  // Wakes the idle machine as model; it becomes machine 0, in front.
  [[nodiscard]] virtual Result<void> revive(const std::string& model) = 0;
  virtual void makeIdle() = 0;
  // Adds a machine of model; returns its index.
  [[nodiscard]] virtual Result<int> add(const std::string& model) = 0;
  virtual void flip(int i) = 0;
  virtual void remove(int i) = 0;
  // Whether the deck can switch a machine's model live, and the switch.
  [[nodiscard]] virtual bool canSwitchModel() const = 0;
  [[nodiscard]] virtual Result<void> switchModelLive(int i, const std::string& model) = 0;
  // Shows a new machine.
  virtual void revealNew(int i) = 0;
  // The machine's loader: pauses it, loads, and applies the after-load
  // setting unless keep is set.
  [[nodiscard]] virtual Result<void> loadSnapshotHere(int i, const std::string& path, const std::string& format,
                                                      bool keep) = 0;

  // The card steps; a snapshot without card records skips them. The
  // records of the snapshot (readSnapshotCards).
  [[nodiscard]] virtual Result<std::vector<cardRecord>> snapshotCards(const std::string& path,
                                                                      const std::string& format) {
    return readSnapshotCards(path, format);
  }
  // The cards for the records, for the target machine (none: a new one).
  [[nodiscard]] virtual Result<SnapshotCards> cardsForSnapshot(const std::string& path, const std::string& format,
                                                               bool keep, const std::vector<cardRecord>& records,
                                                               std::optional<int> target) = 0;
  // Checks the slots before anything changes; the target gives its cards up.
  [[nodiscard]] virtual Result<void> checkCardPlan(const cardSlots& slots, std::optional<int> target) = 0;
  // Puts the cards into the machine and sets its cards-approved flag.
  [[nodiscard]] virtual Result<void> giveCards(int i, const cardSlots& slots) = 0;
  // The machine's cards-approved flag.
  virtual void setCardsApproved(int i, bool on) { machine(i).cardsApproved = on; }
};

// The absolute, cleaned path (the cleaned path when no absolute path can be
// made).
[[nodiscard]] std::string snapshotKey(const std::string& path);

// The machine that will take a snapshot of the class from key, or none when
// one is to be made for it.
[[nodiscard]] std::optional<int> snapshotTarget(SnapshotDeck& deck, snapshot::machineClass cls, const std::string& key);

// "the cards of the snapshot are being asked for": the dialog finishes the open.
inline constexpr ErrorKind ErrCardsAsked{"the cards of the snapshot are being asked for"};
[[nodiscard]] inline bool isCardsAsked(const Error& err) { return Is(err, ErrCardsAsked); }

// At most this many machines run side by side.
inline constexpr int kMaxDeckMachines = 32;

// Opens path (format empty: detected) into the deck. plan is the card plan
// the SD-card dialog chose, or none. A failed load undoes a machine made for
// it; a front machine switched to another model for it is switched back and
// given its own state again.
[[nodiscard]] Result<void> openSnapshotWith(SnapshotDeck& deck, const std::string& path, const std::string& format,
                                            bool keep, const std::optional<cardSlots>& plan);

}  // namespace tarvo
