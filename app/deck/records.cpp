// The deck's records and read-only queries.
#include <cctype>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "app/deck/deck.hpp"
#include "base/path.hpp"

namespace tarvo {

namespace {

struct LayoutNames {
  std::string_view word, caption;
};
// Indexed by the layout's numeric value, so the rows must stay in the order of deckLayout. A row
// missing at the end would still compile and give empty names.
constexpr LayoutNames kLayouts[kLayoutCount] = {
    {"single", "One Machine"},
    {"columns", "Side by Side"},
    {"rows", "Stacked"},
    {"grid", "Grid"},
    {"main-right", "Stack Left, Main Right"},
    {"main-left", "Main Left, Stack Right"},
};

struct ModelShort {
  std::string_view key, label;
};
constexpr ModelShort kModelLabels[] = {
    {"48k", "48K"},
    {"128k", "128K"},
    {"plus2", "+2"},
    {"plus2a", "+2A"},
    {"plus3", "+3"},
    {"ts2068", "TS2068"},
    {"spanish48k", "48K ES"},
    {"spanish128k", "128K ES"},
    {"spanishplus2", "+2 ES"},
    {"spanishplus3", "+3 ES"},
    {"next", "Next"},
};

}  // namespace

// A value outside the table gives an empty view instead of a read past its end. The views point at
// string literals, so they stay valid for the whole run.
std::string_view layoutCaption(deckLayout l) {
  const auto i = static_cast<i64>(l);
  return i >= 0 && i < kLayoutCount ? kLayouts[i].caption : "";
}

std::string_view layoutWord(deckLayout l) {
  const auto i = static_cast<i64>(l);
  return i >= 0 && i < kLayoutCount ? kLayouts[i].word : "";
}

// The lookup is exact and case-sensitive. A model the table lacks is shown as its own key in
// capitals, so "abc" becomes "ABC".
std::string modelLabel(std::string_view model) {
  for (const auto& m : kModelLabels)
    if (m.key == model) return std::string(m.label);
  std::string up(model);
  // toupper is defined only for unsigned char values and EOF, so a negative char has to be
  // converted first.
  for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return up;
}

std::unique_ptr<machineDeck> newMachineDeck(std::unique_ptr<Tarvo> machine, std::string_view model, DisplayManager* dm,
                                            AudioDevice* dev, MachineFactory make, MachineFiles& files) {
  auto d = std::make_unique<machineDeck>(files);
  auto rec = std::make_unique<deckMachine>();
  rec->zx = std::move(machine);
  rec->model = std::string(model);
  d->machines.push_back(std::move(rec));
  d->dm = dm;
  d->dev = dev;
  d->make = std::move(make);
  return d;
}

DeckClock::time_point machineDeck::now() const { return clock ? clock->Now() : std::chrono::steady_clock::now(); }

Tarvo& machineDeck::Front() {
  if (machines.empty()) return *idle;
  // Precondition: front is a valid index whenever the deck holds a machine.
  return *machines[static_cast<size_t>(front)]->zx;
}

// Numbers count from 1, which leaves 0 free to mean that the machine is not in the deck. machineAt
// is the inverse.
i64 machineDeck::numberOf(const Tarvo* m) const {
  for (size_t i = 0; i < machines.size(); i++)
    if (machines[i]->zx.get() == m) return static_cast<i64>(i) + 1;
  return 0;
}

Tarvo* machineDeck::machineAt(i64 number) const {
  if (number < 1 || number > static_cast<i64>(machines.size())) return nullptr;
  return machines[static_cast<size_t>(number - 1)]->zx.get();
}

std::string machineDeck::frontCaption() const {
  if (machines.empty()) return "No machine";
  const deckMachine& r = *machines[static_cast<size_t>(front)];
  return fmt::format("Machine {} - {}", front + 1, r.name.empty() ? modelLabel(r.model) : r.name);
}

// The first match in deck order wins, and the boot slot is tested before the second, so an image
// in both slots of one machine reports slot 1. The word struct is needed because the method hides
// the type of the same name.
struct cardUse machineDeck::cardUse(std::string_view path) const {
  if (!devices.cards) return {};
  for (size_t i = 0; i < machines.size(); i++) {
    const DeckCards c = devices.cards(*machines[i]->zx);
    const i64 n = static_cast<i64>(i) + 1;
    // A link or a second name of a held image is that image (sameCardPath).
    if (sameCardPath(path, c.boot)) return {n, 1};
    if (sameCardPath(path, c.second)) return {n, 2};
  }
  return {};
}

i64 machineDeck::diskUse(std::string_view path) const {
  if (!devices.disk) return 0;
  for (size_t i = 0; i < machines.size(); i++) {
    Tarvo& m = *machines[i]->zx;
    if (!m.io.hasFDC || !m.io.fdc) continue;
    const auto d = devices.disk(m);
    // An empty path means no image to compare, so it must not count as a match.
    if (d && !d->path.empty() && same(path, d->path)) return static_cast<i64>(i) + 1;
  }
  return 0;
}

}  // namespace tarvo
