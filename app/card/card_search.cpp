// The search for a snapshot's cards and the slots it gives.
#include "app/card/card_search.hpp"

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "base/text.hpp"

namespace fs = std::filesystem;

namespace tarvo {
namespace {

// Finds a file for each card record and turns the results into slot files. cardSearch::find lists
// the candidates once, then takes the records in order: a record with an entry in chosen goes to
// look, which judges that one file, and the others go to search, which picks among the candidates.
// Each path taken is entered in used, which outlives the call, so one object serves the machines
// of a snapshot in turn without giving a card twice. slotsOf and planOf then read only the results
// and touch no files.
std::string searchedFileName(const std::string& path) { return fs::path(path).filename().string(); }

// Only the last extension counts, in either case: ".img" and "card.IMG" pass, "card.img.bak" does
// not. A separator after the last dot means the dot belongs to a folder's name.
bool isImgName(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view ext = name.substr(dot);
  if (ext.find_first_of("/\\") != std::string_view::npos) return false;
  return ToLower(ext) == ".img";
}

// The error_code form turns a failed status query into false instead of an exception. Links are
// followed, so a link to an image counts.
bool isRegular(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool sameTableAndSize(const cardRecord& rec, const nextcard::Identity& id) {
  const nextcard::Identity want = rec.identity();
  return want.Size == id.Size && want.Table == id.Table;
}

}  // namespace

// Match 1 is enough only when the record has no signature to compare. Layout is set by look alone,
// so a differing signature is accepted only for a file the user chose.
bool cardFound::settled() const {
  if (Path.empty()) return false;
  return Match == 2 || (Match == 1 && Rec.Sig == 0) || Layout;
}

std::string cardFound::why() const {
  if (Held) return fmt::format("{} is in machine {}, and a card is in one machine at a time", HeldName, Held);
  if (!Several.empty()) return "more than one card could be it: " + joinNames(Several);
  if (!Said.empty()) return Said;
  return "it is not to be found";
}

std::string cardSearch::key(int machine, i64 slot) { return fmt::format("{}/{}", machine, slot); }

std::vector<std::string> cardSearch::candidates() const {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const std::string& dir : dirs) {
    if (dir.empty()) continue;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) continue;
    std::vector<std::string> names;
    for (const auto& e : it) names.push_back(e.path().filename().string());
    // Directory iteration has no fixed order; sorting makes the outcome repeatable, since search
    // prefers the earlier of equal candidates.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      if (!isImgName(name)) continue;
      const std::string path = (fs::path(dir) / name).string();
      if (!isRegular(path)) continue;
      // Compared by resolved path, so a link or a folder listed twice adds nothing, but the path
      // is kept as it was first spelled.
      if (seen.insert(canonical(path)).second) out.push_back(path);
    }
  }
  return out;
}

// Failures are cached like successes, so a bad file is not read again for the next record. The key
// is the path as given, not its canonical form.
Result<nextcard::Identity> cardSearch::identityOf(const std::string& path) {
  auto it = ident.find(path);
  if (it == ident.end()) {
    identityResult r;
    auto id = nextcard::IdentityOfFile(path);
    if (id)
      r.id = *id;
    else
      r.err = id.error();
    it = ident.emplace(path, std::move(r)).first;
  }
  if (it->second.err) return Fail(*it->second.err);
  return it->second.id;
}

std::vector<cardFound> cardSearch::find(int machine, const std::vector<cardRecord>& records) {
  // Kept from earlier calls, so the next machine cannot take a card already given out; reset it to
  // start a fresh pass.
  if (!used) used.emplace();
  const std::vector<std::string> cands = candidates();
  std::vector<cardFound> out;
  for (const cardRecord& rec : records) {
    cardFound f;
    if (auto c = chosen.find(key(machine, rec.Slot)); c != chosen.end()) {
      f = look(rec, c->second);
      f.Chosen = true;
    } else {
      f = search(rec, cands);
    }
    // A chosen file that is inexact has a Path too, and is therefore reserved as well.
    if (!f.Path.empty()) used->insert(canonical(f.Path));
    out.push_back(std::move(f));
  }
  return out;
}

cardFound cardSearch::look(const cardRecord& rec, const std::string& path) {
  cardFound f;
  f.Rec = rec;
  const std::string name = searchedFileName(path);
  if (used && used->contains(canonical(path))) {
    f.Said = name + " is the card of another of these machines";
    return f;
  }
  if (const i64 h = heldBy(path)) {
    f.Held = h;
    f.HeldName = name;
    f.HeldPath = path;
    return f;
  }
  auto id = identityOf(path);
  if (!id) {
    f.Said = name + " is not a card image: " + cardErrorText(id.error());
    return f;
  }
  f.Path = path;
  f.Match = rec.identity().Compare(*id);
  // Layout needs Match 0 with equal size and table, which leaves the signature as the difference.
  f.Layout = f.Match == 0 && sameTableAndSize(rec, *id);
  if (!f.settled()) f.Said = notTheCard(rec, name, *id);
  return f;
}

cardFound cardSearch::search(const cardRecord& rec, const std::vector<std::string>& cands) {
  struct Counted {
    std::string path;
    nextcard::Match grade = 0;
    int score = 0;
  };
  const nextcard::Identity want = rec.identity();
  std::optional<cardFound> fallback;
  std::vector<Counted> list;
  for (const std::string& path : cands) {
    if (used && used->contains(canonical(path))) continue;
    auto id = identityOf(path);
    if (!id) continue;
    const nextcard::Match grade = want.Compare(*id);
    if (!(grade == 2 || (grade == 1 && rec.Sig == 0))) continue;
    // Asked only after the grade, so a held file is reported only if it would have fitted.
    if (const i64 h = heldBy(path)) {
      if (!fallback) {
        fallback.emplace();
        fallback->Rec = rec;
        fallback->Held = h;
        fallback->HeldName = searchedFileName(path);
        fallback->HeldPath = path;
      }
      continue;
    }
    // A grade of 2 outweighs a matching name: 2 without the name beats grade 1 with it, which
    // scores 1.
    const int score = (grade == 2 ? 2 : 0) + (ToLower(searchedFileName(path)) == ToLower(rec.Name) ? 1 : 0);
    list.push_back({path, grade, score});
  }
  cardFound f;
  f.Rec = rec;
  // The held card is mentioned only when no free candidate fitted.
  if (list.empty()) return fallback ? *fallback : f;
  size_t best = 0;
  for (size_t i = 1; i < list.size(); i++)
    if (list[i].score > list[best].score) best = i;
  std::vector<std::string> names, folded;
  for (const Counted& c : list) {
    if (c.score != list[best].score) continue;
    const std::string n = searchedFileName(c.path);
    // Copies under one name, whatever the case, count as one card; "game.img" and "GAME.IMG" are
    // not ambiguous, and the first is taken.
    if (std::find(folded.begin(), folded.end(), ToLower(n)) != folded.end()) continue;
    folded.push_back(ToLower(n));
    names.push_back(n);
  }
  if (names.size() >= 2) {
    // Path stays empty, so the result is missing and nothing is reserved.
    f.Several = std::move(names);
    return f;
  }
  f.Path = list[best].path;
  f.Match = list[best].grade;
  return f;
}

std::string canonical(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::absolute(path, ec);
  if (ec) p = path;
  fs::path c = fs::canonical(p, ec);
  // fs::canonical fails for a file that does not exist; the absolute path is then only tidied as
  // text.
  if (ec) return p.lexically_normal().string();
  return c.string();
}

// The checks run from size to table to signature, and the first difference is the one told.
std::string notTheCard(const cardRecord& rec, const std::string& name, const nextcard::Identity& file) {
  const nextcard::Identity want = rec.identity();
  if (want.Size != file.Size)
    return fmt::format("{} is {}, and the card was {}", name, cardSizeWords(file.Size), cardSizeWords(rec.Size));
  if (want.Table != file.Table) return name + " is laid out very differently from the card";
  if (rec.Sig != 0 && file.Sig == 0) return name + " has no signature, so it cannot be told from the card";
  return name + " is a very different card";
}

std::string joinNames(const std::vector<std::string>& names) {
  if (names.empty()) return {};
  if (names.size() == 1) return names[0];
  std::string out;
  for (size_t i = 0; i + 1 < names.size(); i++) out += (i ? ", " : "") + names[i];
  return out + " and " + names.back();
}

// An inexact result counts as not found here, even though it has a Path.
Error cardsNotFound(const std::vector<cardFound>& found) {
  for (const cardFound& f : found)
    if (!f.settled())
      return Error(ErrCardsNotFound, fmt::format("the {} {} of the snapshot is not found: {}", slotWord(f.Rec.Slot),
                                                 f.Rec.describe(), f.why()));
  return Error(ErrCardsNotFound, "the cards of the snapshot are not found");
}

SlotsOf slotsOf(const std::vector<cardFound>& found, bool takeInexact) {
  SlotsOf out;
  for (const cardFound& f : found) {
    const bool taken = f.settled() || (!f.Path.empty() && takeInexact);
    if (taken) {
      // Both an inexact file and one accepted by Layout need the approval mark.
      if (!f.settled() || f.Layout) out.slots.approved = true;
      (f.Rec.Slot == 1 ? out.slots.one : out.slots.two) = f.Path;
      continue;
    }
    if (f.Rec.Slot == 1) return out;  // ok stays false
    // A missing second card does not fail the machine: slot 2 is left empty and marked approved.
    out.slots.approved = true;
    out.slots.two.clear();
  }
  out.ok = true;
  return out;
}

std::optional<cardPlan> planOf(const std::vector<cardNeed>& needs) {
  cardPlan plan;
  for (const cardNeed& n : needs) {
    for (const cardFound& f : n.found)
      if (!f.settled()) return std::nullopt;
    // All results are settled at this point, so slotsOf cannot stop at slot 1 and its ok needs no
    // check.
    plan[n.machine] = slotsOf(n.found, false).slots;
  }
  return plan;
}

}  // namespace tarvo
