/*
 * Turns the text of the multi-machine options into checked lists with one entry per machine, or
 * into a usage error that quotes what was typed. The list of models and cards comes first, and its
 * length is the machine count that the port and autorun parsers take as n. The cards in it are
 * still bare names; a later step finds the boot files, then resolves, opens and verifies the named
 * cards and refuses to give one file to two machines. The text parsers touch no files; the card
 * functions do.
 */
#include "app/cli/deck_options.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>

#include "app/cli/option_text.hpp"
#include "app/machine/model_table.hpp"
#include "base/quote.hpp"
#include "base/text.hpp"

namespace tarvo {

using detail::splitComma;
using detail::wholeNumber;

// Filled by a call at program start, so the initialiser of a global in another source file cannot
// count on it being ready.
const std::vector<std::string_view> modelIDs = modelKeys();

// Two pairs of words share a caption: columns with side, and rows with stacked. The std::less<>
// comparator allows a lookup by string_view without building a string.
const std::map<std::string, std::string, std::less<>> layoutCaptions = {
    {"single", "One Machine"},
    {"columns", "Side by Side"},
    {"side", "Side by Side"},
    {"rows", "Stacked"},
    {"stacked", "Stacked"},
    {"grid", "Grid"},
    {"main-right", "Stack Left, Main Right"},
    {"main-left", "Main Left, Stack Right"},
};

// Works in stages: take a leading count, read the places, fall back to the -model value, expand or
// check the count, then refuse card clashes. models and cards grow together, so index i means the
// same machine in both. For example "3:48k" gives count 3 and one named model, which is then
// repeated to three places with no card.
Result<MultiPlaces> parseMulti(std::string_view raw, std::string_view model) {
  const std::string_view text = TrimSpace(raw);
  if (text.empty()) return MultiPlaces{{std::string(model)}, {""}};
  const std::string q = Quote(text);

  std::optional<i64> count;
  std::string_view list = text;
  // The colon marks a count only when a whole number stands before it. In "next/C:\cards\a.img"
  // the text before the colon is "next/C", so the colon stays part of the card's path.
  if (auto colon = text.find(':'); colon != std::string_view::npos) {
    if (auto n = wholeNumber(TrimSpace(text.substr(0, colon)))) {
      count = n;
      list = text.substr(colon + 1);
    }
  }

  MultiPlaces named;
  // A count with nothing after it, as in "2:", is valid and means that many of the -model machine.
  // Splitting the empty rest would report an empty place instead.
  if (!(count && TrimSpace(list).empty())) {
    for (std::string_view piece : splitComma(list)) {
      std::string_view place = TrimSpace(piece);
      if (place.empty()) return Failf("-multi {}: an empty place in the list", q);
      if (auto n = wholeNumber(place)) {
        // A bare number counts as the count only before the first model and when none was given
        // yet: "3,48k" passes, while "48k,3" and "2:3" fail here.
        if (count || !named.models.empty()) return Failf("-multi {}: a count belongs at the start, once", q);
        count = n;
        continue;
      }
      std::string_view modelPart = place;
      std::string card;
      // The first slash or equals sign ends the model and later ones belong to the card, so
      // "next=cards/a.img" names the card "cards/a.img".
      if (auto sep = place.find_first_of("/="); sep != std::string_view::npos) {
        modelPart = place.substr(0, sep);
        card = std::string(TrimSpace(place.substr(sep + 1)));
        if (card.empty()) return Failf("-multi {}: {} names no card after the model", q, Quote(place));
      }
      // Only the model is lowered; the card keeps its case, since it may be a path on a file
      // system that tells cases apart.
      std::string id = ToLower(TrimSpace(modelPart));
      if (std::find(modelIDs.begin(), modelIDs.end(), id) == modelIDs.end()) {
        return Failf("-multi {}: no such model {} (models: {})", q, Quote(id), modelKeyList(", ", ", "));
      }
      if (!card.empty() && id != "next")
        return Failf("-multi {}: {}: only a Next boots from an SD card", q, Quote(place));
      named.models.push_back(id);
      named.cards.push_back(card);
    }
  }
  // Reached with a count alone, such as "3" or "2:".
  if (named.models.empty()) {
    named.models.push_back(std::string(model));
    named.cards.push_back("");
  }

  MultiPlaces out = named;
  if (count) {
    const i64 c = *count;
    if (c < 1) return Failf("-multi {}: the count must be at least 1", q);
    // With one model named the count repeats it. With several it is just a check that the list has
    // the length the user meant.
    if (named.models.size() == 1) {
      if (!named.cards[0].empty() && c > 1)
        return Failf("-multi {}: {} machines cannot share the card {}; name one for each", q, c, named.cards[0]);
      // The limit is tested before the lists are sized, so a count such as 9999999999 ends in an
      // error and not in a huge allocation.
      if (c > kMaxMachines) return Failf("-multi {}: {} machines; the most is {}", q, c, kMaxMachines);
      out.models.assign(std::size_t(c), named.models[0]);
      out.cards.assign(std::size_t(c), "");
      // A card can be present here only when the count is 1, because a larger count with a card
      // was refused above.
      out.cards[0] = named.cards[0];
    } else if (std::size_t(c) != named.models.size()) {
      return Failf("-multi {}: {} asked for and {} named", q, CountOf(c, "machine"),
                   CountOf(named.models.size(), "model"));
    }
  }
  // Catches long lists given without a count, or with one that matches the list.
  if (out.models.size() > kMaxMachines)
    return Failf("-multi {}: {} machines; the most is {}", q, out.models.size(), kMaxMachines);

  // One Next without a card can boot from the standard card, but two would share it. "2" with
  // -model next gives two such places and fails.
  std::size_t bare = 0;
  for (std::size_t i = 0; i < out.models.size(); ++i)
    if (out.models[i] == "next" && out.cards[i].empty()) ++bare;
  if (bare >= 2)
    return Failf(
        "-multi {}: {} Nexts with no card named; two cannot boot from the same SD card, so name one for each "
        "but one at most: next/card-01,next/card-02",
        q, bare);
  return out;
}

// The first pass looks for a Next with no card, the second takes any Next. A cards list shorter
// than models counts as no card for the missing places. The result is 0 for an empty models list
// too, so it is not proof that the index exists.
std::size_t primaryMachine(const std::vector<std::string>& models, const std::vector<std::string>& cards) {
  for (std::size_t i = 0; i < models.size(); ++i)
    if (models[i] == "next" && (i >= cards.size() || cards[i].empty())) return i;
  for (std::size_t i = 0; i < models.size(); ++i)
    if (models[i] == "next") return i;
  return 0;
}

Result<ResolvedCards> nextCardsOf(const std::vector<std::string>& models, const std::vector<std::string>& cards,
                                  std::string_view nextFiles, const NextCardChecks& checks) {
  bool anyCard = std::any_of(cards.begin(), cards.end(), [](const std::string& c) { return !c.empty(); });
  // Returning before locate means a run that names no card needs no boot files, and neither
  // callback is called.
  if (!anyCard) return ResolvedCards{cards, {}};
  auto [files, found, why] = checks.locate(nextFiles);
  if (!found) return Fail(Error("-multi names SD cards, but " + nextBootFilesMissing(why)));
  std::string reserved;
  // A Next with no card will boot from the standard card, so that card is held back from the named
  // ones. When each Next names a card, reserved stays empty and the standard card may be named
  // like another.
  for (std::size_t i = 0; i < models.size(); ++i)
    if (models[i] == "next" && (i >= cards.size() || cards[i].empty())) reserved = files.Card;
  auto resolved = resolveNextCards(cards, files.Dir, reserved, checks);
  if (!resolved) return Fail(resolved.error());
  return ResolvedCards{std::move(*resolved), files};
}

namespace {

// Gives one spelling to paths that differ only in form, such as "boot/../boot/a.img" and
// "boot/a.img", so they can be compared as text. The error_code overload keeps a failure from
// throwing.
std::optional<std::string> absolutePath(const std::string& p) {
  std::error_code ec;
  auto abs = std::filesystem::absolute(p, ec);
  if (ec) return std::nullopt;
  return abs.lexically_normal().string();
}

Error osError(std::string_view op, std::string_view path, int err) {
  std::string why = std::strerror(err);
  // The system's text lands in the middle of a message, so its first letter is made small.
  if (!why.empty() && why[0] >= 'A' && why[0] <= 'Z') why[0] = char(why[0] - 'A' + 'a');
  return Errorf("{} {}: {}", op, path, why);
}

}  // namespace

Result<std::vector<std::string>> resolveNextCards(const std::vector<std::string>& cards, std::string_view folder,
                                                  std::string_view reserved, const NextCardChecks& checks) {
  // Maps an absolute path to the number of the machine that has it, counted from 1. The value 0
  // marks the reserved card, which belongs to no numbered place and gets its own message below.
  std::map<std::string, std::size_t> taken;
  if (!reserved.empty())
    if (auto abs = absolutePath(std::string(reserved))) taken[*abs] = 0;
  std::vector<std::string> out(cards.size());
  for (std::size_t i = 0; i < cards.size(); ++i) {
    if (cards[i].empty()) continue;
    const std::size_t number = i + 1;
    auto path = findCardFile(cards[i], folder);
    if (!path) return Fail(Wrap(fmt::format("machine {}", number), path.error()));
    // Opens the card for reading and closes it at once, so an unreadable file is reported with the
    // system's reason before verify judges its contents.
    std::FILE* f = std::fopen(path->c_str(), "rb");
    if (!f) return Fail(Wrap(fmt::format("machine {}", number), osError("open", *path, errno)));
    std::fclose(f);
    if (auto ok = checks.verify(*path); !ok)
      return Fail(Wrap(fmt::format("machine {}: {} is not a card a Next can boot from", number, *path), ok.error()));
    auto abs = absolutePath(*path);
    if (!abs) return Failf("machine {}: cannot make {} absolute", number, *path);
    if (auto it = taken.find(*abs); it != taken.end()) {
      if (it->second > 0)
        return Failf("machine {}: {} is machine {}'s card; two machines cannot have one card", number, *path,
                     it->second);
      return Failf(
          "machine {}: {} is the card the Next with no card named boots from; two machines cannot have one card",
          number, *path);
    }
    // The absolute form is just the key for comparing; the caller gets the path as it was found.
    taken[*abs] = number;
    out[i] = *path;
  }
  return out;
}

Result<std::string> findCardFile(std::string_view name, std::string_view folder) {
  namespace fs = std::filesystem;
  // An absolute name replaces the folder when the two are joined with the slash operator, so a
  // full path is tried as it stands in either form.
  auto join = [&](std::string_view n) {
    return folder.empty() ? fs::path(n).lexically_normal().string()
                          : (fs::path(folder) / fs::path(n)).lexically_normal().string();
  };
  const std::string img = std::string(name) + ".img";
  const std::vector<std::string> tries = {std::string(name), img, join(name), join(img)};
  for (const auto& p : tries) {
    std::error_code ec;
    auto st = fs::status(p, ec);
    // A directory is passed over, so a folder called "a.img" does not hide a card file further
    // down the list.
    if (!ec && fs::exists(st) && !fs::is_directory(st)) return p;
  }
  std::string looked;
  for (const auto& p : tries) looked += (looked.empty() ? "" : ", ") + p;
  return Failf("no SD card {} (looked for {})", Quote(name), looked);
}

Result<std::vector<int>> parseListen(std::string_view raw, std::size_t n) {
  const std::string_view text = TrimSpace(raw);
  if (text.empty()) return std::vector<int>{};
  const std::string q = Quote(text);
  std::vector<int> ports;
  for (std::string_view piece : splitComma(text)) {
    std::string_view place = TrimSpace(piece);
    auto v = wholeNumber(place);
    if (!v || *v < 1 || *v > 65535) return Failf("-listen {}: {} is not a port number (1 to 65535)", q, Quote(place));
    ports.push_back(int(*v));
  }
  // One port for several machines starts a run of consecutive ports: 16384 for three machines
  // gives 16384, 16385 and 16386.
  if (ports.size() == 1 && n > 1) {
    const int first = ports[0];
    // The last port is first + n - 1. For two machines 65534 ends at 65535 and passes; 65535 would
    // end at 65536 and fails.
    if (u64(first) + n - 1 > 65535) return Failf("-listen {}: {} machines from port {} run past 65535", q, n, first);
    for (std::size_t i = 1; i < n; ++i) ports.push_back(first + int(i));
  }
  if (ports.size() != n)
    return Failf("-listen {}: {} for {}; give one port, or one for each", q, CountOf(ports.size(), "port"),
                 CountOf(n, "machine"));
  // Needed for ports listed one by one; a run made from a single port cannot repeat.
  std::set<int> seen;
  for (int p : ports)
    if (!seen.insert(p).second) return Failf("-listen {}: port {} is given twice", q, p);
  return ports;
}

// Blank text gives n empty places and a single file goes to all n machines. Otherwise the places
// must match n, and an empty one, as in ",prog.bas,", leaves that machine without a program.
Result<std::vector<std::string>> parseAutorun(std::string_view text, std::size_t n) {
  if (TrimSpace(text).empty()) return std::vector<std::string>(n);
  auto places = splitComma(text);
  if (places.size() == 1) return std::vector<std::string>(n, std::string(TrimSpace(places[0])));
  if (places.size() != n)
    return Failf("-autorun {}: {} for {}; give one file, or one place for each machine", Quote(text),
                 CountOf(places.size(), "file"), CountOf(n, "machine"));
  std::vector<std::string> out;
  for (auto p : places) out.emplace_back(TrimSpace(p));
  return out;
}

Result<std::string> parseLayout(std::string_view text) {
  const std::string word = ToLower(TrimSpace(text));
  if (word.empty()) return std::string("One Machine");
  // The lookup needs the lowered word, because the map's keys are in small letters.
  if (auto it = layoutCaptions.find(word); it != layoutCaptions.end()) return it->second;
  return Failf("-layout {}: want single, columns, rows, grid, main-left or main-right", Quote(word));
}

}  // namespace tarvo
