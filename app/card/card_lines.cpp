// The sentences the cards dialog says of one card of a snapshot.
#include <filesystem>

#include <fmt/format.h>

#include "app/card/card_search.hpp"

namespace tarvo {
namespace {

std::string baseName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

}  // namespace

// The pieces begin with a full stop or a comma because they continue a sentence that ends at the
// card. Held is tested first, so a card in use is reported as such even when Several or Said is
// also filled.
std::string cardFound::reason() const {
  std::string out;
  if (Held && Chosen)
    out = fmt::format(". You chose {}, which is in use by machine {}. Choose another card below.", HeldName, Held);
  else if (Held)
    out = fmt::format(", which is in use by machine {}. Choose another card below.", Held);
  else if (!Several.empty())
    out = ". More than one card could be it: " + joinNames(Several) + ". Choose the one you want below.";
  else if (!Said.empty())
    out = ". " + Said + ". Choose another card below.";
  else
    out = ", which was not found. Choose a card in its place below.";
  // Leaving the card out is offered for slot 2 alone, after whichever reason was chosen above.
  if (Rec.Slot == 2) out += " Or press Load to leave it out: the second slot is then left empty.";
  return out;
}

std::string cardNeed::prefix() const { return label.empty() ? std::string() : label + ": "; }

std::string cardNeed::needText(const cardFound& f) const {
  std::string out = "the " + std::string(slotWord(f.Rec.Slot)) + " " + f.Rec.describe();
  if (!label.empty()) out += " for " + label;
  return out;
}

std::string cardNeed::cardLine(const cardFound& f) const {
  std::string out = prefix() + fmt::format("Card {}: {}", f.Rec.Slot, f.Rec.describe());
  const std::string base = baseName(f.Path);
  // Layout comes before settled(), so a card with that flag gets this wording whatever settled()
  // returns.
  if (f.Layout) return out + ", you chose " + base + ", which has the same size and layout.";
  if (f.settled() && f.Chosen) return out + ", you chose " + base + ".";
  if (f.settled()) return out + ", found as " + base + ".";
  // Reached only when the card is not settled: a path is present, but the chosen file is not the
  // recorded card. Without a choice the line falls through to the reasons below.
  if (!f.Path.empty() && f.Chosen) return out + ", you chose " + base + ", which is not that card.";
  if (!f.Several.empty()) return out + ", could be any of " + joinNames(f.Several) + ".";
  if (f.Held) return out + fmt::format(", in use by machine {}.", f.Held);
  if (!f.Said.empty()) return out + ", " + f.Said + ".";
  return out + ", not found.";
}

}  // namespace tarvo
