// Finding the card images a snapshot's records name, in a fixed set of
// folders, and turning what was found into the files each machine's slots
// get.
//
// HOWTO:
//   cardSearch s;  s.dirs = {bootFilesDir, snapshotDir};  s.held = ...;
//   auto found = s.find(0, records);          // one cardFound per record
//   auto slots = slotsOf(found, false);        // ok when slot 1 has a file
//   if (!slots.ok) return Fail(cardsNotFound(found));
//
// Threading: the window thread; a search's maps are not shared.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/card/card_records.hpp"
#include "base/error.hpp"
#include "base/types.hpp"
#include "pkg/nextcard/nextcard.hpp"

namespace tarvo {

// The files for one machine's slots; an empty two leaves slot 2 empty.
// approved: the user accepted cards the load-time check would refuse, or
// left the second card out.
struct cardSlots {
  std::string one, two;
  bool approved = false;
  bool operator==(const cardSlots&) const = default;
};

// A need's machine number to its slots.
using cardPlan = std::map<int, cardSlots>;

// The result of the search for one record.
struct cardFound {
  cardRecord Rec;
  std::string Path;  // the file that is to be the card; empty: none settled on
  nextcard::Match Match = 0;
  bool Chosen = false;  // the user's choice, not the search's
  i64 Held = 0;         // the machine holding the file that would have been taken
  std::string HeldName, HeldPath;
  std::string Said;                  // why the user's choice is not the card
  std::vector<std::string> Several;  // equally good candidates
  bool Layout = false;               // chosen: same size and table, other signature

  [[nodiscard]] bool settled() const;
  [[nodiscard]] bool inexact() const { return !Path.empty() && !settled(); }
  [[nodiscard]] bool missing() const { return Path.empty(); }
  // Why the card was not taken, as a phrase.
  [[nodiscard]] std::string why() const;
  // The cards dialog's phrase after the card asked about: why it was not
  // taken and what to do (", which was not found. Choose a card ...").
  [[nodiscard]] std::string reason() const;
};

struct identityResult {
  nextcard::Identity id;
  std::optional<Error> err;
};

// One search over a set of folders, shared by every record of one snapshot.
class cardSearch {
 public:
  std::vector<std::string> dirs;
  // The number (from 1) of the running machine holding a path; 0 none.
  std::function<i64(const std::string&)> held;
  // "%d/%d" (need's machine, slot) to the file the user chose.
  std::map<std::string, std::string> chosen;
  std::map<std::string, identityResult> ident;
  std::optional<std::set<std::string>> used;

  // The candidate image files of all folders, first of each file kept.
  [[nodiscard]] std::vector<std::string> candidates() const;
  // The identity of a file, read once per search.
  [[nodiscard]] Result<nextcard::Identity> identityOf(const std::string& path);
  // One pass: a result per record in order.
  [[nodiscard]] std::vector<cardFound> find(int machine, const std::vector<cardRecord>& records);
  // Judges the user's choice; judges the candidates.
  [[nodiscard]] cardFound look(const cardRecord& rec, const std::string& path);
  [[nodiscard]] cardFound search(const cardRecord& rec, const std::vector<std::string>& candidates);

  [[nodiscard]] static std::string key(int machine, i64 slot);

 private:
  [[nodiscard]] i64 heldBy(const std::string& path) const { return held ? held(path) : 0; }
};

// The cards of one machine of a snapshot.
struct cardNeed {
  int machine = 0;    // 0, or the machine's index in a multisnapshot
  std::string label;  // "" or "Machine %d (%s)"
  std::vector<cardRecord> recs;
  std::vector<cardFound> found;

  // card_lines.cpp: the cards dialog's texts of one result.
  // "" or the label and ": ".
  [[nodiscard]] std::string prefix() const;
  // "the second card \"x.img\" (280 MB)", with " for " and the label.
  [[nodiscard]] std::string needText(const cardFound& f) const;
  // "Card 1: \"x.img\" (280 MB), found as x.img." and the like.
  [[nodiscard]] std::string cardLine(const cardFound& f) const;
};

// The absolute path with links resolved; each step that fails keeps its input.
[[nodiscard]] std::string canonical(const std::string& path);
// Why a chosen file is not the card.
[[nodiscard]] std::string notTheCard(const cardRecord& rec, const std::string& name, const nextcard::Identity& file);
// "", "a", "a and b", "a, b and c".
[[nodiscard]] std::string joinNames(const std::vector<std::string>& names);
// The error naming the first result that is not settled.
[[nodiscard]] Error cardsNotFound(const std::vector<cardFound>& found);

// The slots of one machine from its results: settled ones, and with
// takeInexact the inexact ones too. ok is false when a slot-1 card is left.
struct SlotsOf {
  cardSlots slots;
  bool ok = false;
};
[[nodiscard]] SlotsOf slotsOf(const std::vector<cardFound>& found, bool takeInexact);
// The plan of every need when all results are settled.
[[nodiscard]] std::optional<cardPlan> planOf(const std::vector<cardNeed>& needs);

}  // namespace tarvo
