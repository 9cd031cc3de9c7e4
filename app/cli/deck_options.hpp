// The options that start several machines: -multi (which machines, and the SD
// card each Next boots from), -listen (a TCP byte link per machine),
// -autorun (a BASIC program per machine) and -layout (the tiling at start).
// All parsers are pure; their errors are usage errors of the command line.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/types.hpp"

namespace tarvo {

// The model ids, in the order error messages list them: the keys of the
// model table.
extern const std::vector<std::string_view> modelIDs;

// The most machines one run starts.
inline constexpr int kMaxMachines = 32;

// One place per machine in -multi order: its model id and the card it names.
struct MultiPlaces {
  std::vector<std::string> models;
  std::vector<std::string> cards;  // empty text: no card named
};

// Parses -multi against the -model value; an empty text is one machine of
// that model. Errors begin "-multi %q: " with the trimmed text.
[[nodiscard]] Result<MultiPlaces> parseMulti(std::string_view text, std::string_view model);

// The place that gets the single-machine options: the first Next with no
// card named, else the first Next, else 0.
[[nodiscard]] std::size_t primaryMachine(const std::vector<std::string>& models, const std::vector<std::string>& cards);

// The Next's boot files.
struct NextBootFiles {
  std::string Dir, BootROM, DivMMCROM, Card;
};

// What nextCardsOf needs from the Next's boot files and card checks.
struct NextCardChecks {
  // (-next-files) -> (files, found, first failure text).
  std::function<std::tuple<NextBootFiles, bool, std::string>(std::string_view)> locate;
  // (card image path) -> error when a Next cannot boot from it.
  std::function<Result<void>(const std::string&)> verify;
};

struct ResolvedCards {
  std::vector<std::string> cards;  // one per place, empty when none
  NextBootFiles files;             // empty when no place names a card
};

// Finds the boot files when any place names a card and resolves every named
// card, reserving the standard card for a Next with no card named.
[[nodiscard]] Result<ResolvedCards> nextCardsOf(const std::vector<std::string>& models,
                                                const std::vector<std::string>& cards, std::string_view nextFiles,
                                                const NextCardChecks& checks);

// Finds, opens and verifies each named card; two places may not share one
// card, nor take the reserved card. Errors begin "machine %d: ".
[[nodiscard]] Result<std::vector<std::string>> resolveNextCards(const std::vector<std::string>& cards,
                                                                std::string_view folder, std::string_view reserved,
                                                                const NextCardChecks& checks);

// The first of name, name.img, folder/name, folder/name.img that is a file;
// else "no SD card %q (looked for ...)".
[[nodiscard]] Result<std::string> findCardFile(std::string_view name, std::string_view folder);

// One TCP port per machine, or none for an empty text.
[[nodiscard]] Result<std::vector<int>> parseListen(std::string_view text, std::size_t n);

// One autorun file per machine (empty: none).
[[nodiscard]] Result<std::vector<std::string>> parseAutorun(std::string_view text, std::size_t n);

// The words of -layout and the deck's captions they name.
extern const std::map<std::string, std::string, std::less<>> layoutCaptions;

// The layout caption of -layout; empty gives "One Machine".
[[nodiscard]] Result<std::string> parseLayout(std::string_view text);

}  // namespace tarvo
