// The sym, view and stop commands: their word grammars over the engine's
// symbols, views and stop conditions, and the texts they give back.
#include <algorithm>
#include <sstream>

#include <fmt/format.h>

#include "base/file.hpp"
#include "base/quote.hpp"
#include "base/text.hpp"
#include "pkg/debug/address.hpp"
#include "pkg/debug/engine.hpp"
#include "pkg/debugcmd/exec.hpp"

namespace debugcmd {

using tarvo::Fail;
using tarvo::Failf;
using tarvo::Result;

namespace {

// Symbol files are text; anything larger than this is not one.
constexpr size_t kMaxSymbolFile = 64u << 20;

// Puts single spaces between the words, so a path, group name or text typed as several words
// becomes one string again.
std::string join(std::span<const std::string> words) {
  std::string out;
  for (const std::string& w : words) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

// Looks at the first character alone. Hex words that begin with a letter, such as C000, pass too,
// so readView also asks engine.Resolve before it treats the word as a symbol.
bool wordStartsSymbol(std::string_view w) {
  if (w.empty()) return false;
  const char c = w[0];
  return c == '.' || c == '_' || c == '@' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The error's text without a leading "view: ".
std::string withoutViewPrefix(const tarvo::Error& e) {
  std::string m = e.Message();
  // execStop puts "stop: " in front of readView's errors; left as it is, the text would read
  // "stop: view: ...". The 6 is the length of "view: ".
  if (m.starts_with("view: ")) m.erase(0, 6);
  return m;
}

}  // namespace

// ---- sym ----

Result<std::string> execSym(debug::Engine& engine, std::span<const std::string> words) {
  if (words.empty()) {
    const int n = engine.SymbolCount();
    if (n == 0) return std::string(" no symbols (sym FILE reads a symbol file)");
    return fmt::format(" {} symbol(s)", n);
  }
  // A lone "-" is taken before the words are joined into a path, so it means forget and not a file
  // of that name.
  if (words.size() == 1 && words[0] == "-") {
    engine.SetSymbols(std::nullopt);
    return std::string(" symbols forgotten");
  }
  const std::string path = join(words);
  auto bytes = tarvo::ReadFile(path, kMaxSymbolFile);
  if (!bytes) return Fail(tarvo::Wrap("sym", bytes.error()));
  std::istringstream in(std::string(bytes->begin(), bytes->end()));
  // AddFile reads a stream and is given no file name, so the path is put into the error here. The
  // success text gives both counts: *n for this file, and the engine's total, asked for after the
  // reading.
  auto n = engine.Symbols().AddFile(in);
  if (!n) return Fail(tarvo::Wrap(fmt::format("sym: {}", path), n.error()));
  return fmt::format(" {} symbol(s) read from {}; {} name(s) in all", *n, path, engine.SymbolCount());
}

// ---- view ----

Result<ViewDef> readView(debug::Engine& engine, std::span<const std::string> words) {
  // words must not be empty, as the first one is read unchecked. execView handles the empty case
  // before it gets here, and execStop passes at least one word.
  const std::string& first = words[0];
  ViewDef def;
  // A view's name wins over a symbol or an address spelled the same way. The view is copied, so
  // the changes below stay in def until commitView stores them.
  if (const auto found = engine.FindView(first)) {
    def.View = *found->View;
  } else {
    auto where = engine.PagedOperand(first);
    if (!where) {
      // A word that splits into a page and an address was plainly meant as an address, so
      // PagedOperand's own error is the useful one. Other words get the general message. A page of
      // -1 stands for no page.
      if (auto split = debug::SplitPage(first); split && split->Page != -1)
        return Fail(tarvo::Wrap("view", where.error()));
      return Failf("view: {} is not a view, a symbol or an address", tarvo::Quote(first));
    }
    const auto [page, addr] = *where;
    debug::View& v = def.View;
    v.Name = "$" + debug::FormatPagedAddr(page, addr);
    v.Addr = addr;
    v.Paged = page != -1;
    v.Page = v.Paged ? page : 0;
    v.Len = 8;
    if (!v.Paged) {
      // The symbol is kept beside the address only for an unpaged word that looks like a name and
      // resolves.
      if (wordStartsSymbol(first) && engine.Resolve(first)) v.Symbol = first;
      // The engine's label for the address names the view, even when another symbol was typed; the
      // typed one then stays in Symbol. Without a label the typed symbol is the name, and without
      // either the "$" address remains.
      if (auto label = engine.Label(addr)) {
        v.Name = *label;
        if (v.Symbol.empty()) v.Symbol = *label;
      } else if (!v.Symbol.empty()) {
        v.Name = first;
      }
    }
  }
  // Kept before "as NAME" can change it, since the rename check at the end compares against it.
  const std::string oldName = def.View.Name;

  // ParseViewType takes the type words and hands back those it did not use. The loop calls it
  // again after each clause, so a type may also follow "as NAME". With "as SCORE in MAIN LOOP",
  // Name becomes SCORE and Group becomes "MAIN LOOP".
  auto rest = debug::ParseViewType(words.subspan(1), def.View);
  if (!rest) return Fail(tarvo::Wrap("view", rest.error()));
  std::vector<std::string> left = std::move(*rest);
  while (!left.empty()) {
    const std::string word = tarvo::ToLower(left[0]);
    if (word == "as" && left.size() >= 2) {
      def.View.Name = left[1];
      left.erase(left.begin(), left.begin() + 2);
    } else if (word == "in" && left.size() >= 2) {
      // The group takes all the words that are left, so this clause has to come last.
      def.Group = join(std::span(left).subspan(1));
      left.clear();
    } else {
      return Failf("view: {} is not a type, nor as NAME, nor in GROUP", tarvo::Quote(left[0]));
    }
    auto more = debug::ParseViewType(left, def.View);
    if (!more) return Fail(tarvo::Wrap("view", more.error()));
    left = std::move(*more);
  }
  // The span is checked once address and type are final, and before commitView can store the view.
  if (auto ok = engine.CheckViewSpan(def.View); !ok) return Fail(tarvo::Wrap("view", ok.error()));

  if (def.View.Name == oldName) return def;
  if (engine.FindView(def.View.Name)) return Failf("view: there is already a view called {}", def.View.Name);
  // This is a rename when the old name belongs to a view. It keeps its group unless "in GROUP"
  // gave one, and Replaced tells commitView which view to remove. An address whose default name is
  // already a view takes this path too.
  if (const auto old = engine.FindView(oldName)) {
    if (def.Group.empty()) def.Group = old->Group->Name;
    def.Replaced = oldName;
  }
  return def;
}

debug::View commitView(debug::Engine& engine, const ViewDef& def) {
  // The old name is removed first; otherwise a renamed view would be left under both names.
  if (!def.Replaced.empty()) engine.RemoveView(def.Replaced);
  engine.SetView(def.Group, def.View);
  // Read back from the engine, so the caller shows the view as stored; def's copy serves only if
  // the lookup finds nothing.
  const auto stored = engine.FindView(def.View.Name);
  return stored ? *stored->View : def.View;
}

Result<debug::View> setView(debug::Engine& engine, std::span<const std::string> words) {
  auto def = readView(engine, words);
  if (!def) return Fail(def.error());
  return commitView(engine, *def);
}

std::string viewLine(debug::Engine& engine, const debug::View& view) {
  std::string out = fmt::format("  {:<12} {:<6} {:<10} = {}", view.Name, debug::FormatPagedAddr(view.page(), view.Addr),
                                view.TypeString(), engine.FormatView(view));
  if (view.Stop.Armed()) out += fmt::format("   (stops when it {})", view.StopString());
  return out;
}

std::string listViews(debug::Engine& engine) {
  if (engine.ViewCount() == 0) return " no views (view ADDR [TYPE] [as NAME] [in GROUP] shows a variable)";
  std::string out;
  // Views that follow their symbols are put in place first.
  engine.SyncSymbols();
  // The loop walks a copy, so the engine's own groups are not being iterated while FormatView
  // runs.
  const std::vector<debug::ViewGroup> groups = engine.ViewGroups();
  for (const debug::ViewGroup& g : groups) {
    if (!out.empty()) out += '\n';
    out += fmt::format(" {}:", g.Name);
    for (const debug::View& v : g.Views) out += "\n" + viewLine(engine, v);
  }
  return out;
}

Result<std::string> execView(debug::Engine& engine, std::span<const std::string> words) {
  if (words.empty()) return listViews(engine);
  if (words.size() == 1 && words[0] == "-") {
    // Counted before the views are cleared, for the message.
    const int n = engine.ViewCount();
    engine.ClearViews();
    return fmt::format(" {} view(s) removed", n);
  }
  if (words[0].starts_with('-')) {
    const std::string name = words[0].substr(1);
    if (engine.RemoveView(name)) return fmt::format(" view {} removed", name);
    // Not a view's name, so it is tried as an address or symbol. Every view at that address goes,
    // whatever its page, as only Addr is compared.
    if (auto value = debug::ResolveOperand(&engine.Symbols(), name)) {
      int n = 0;
      for (debug::ViewGroup& g : engine.ViewGroups()) {
        n += static_cast<int>(std::erase_if(g.Views, [&](const debug::View& v) { return v.Addr == *value; }));
      }
      // Groups without views are dropped, or the listing would show bare headings.
      std::erase_if(engine.ViewGroups(), [](const debug::ViewGroup& g) { return g.Views.empty(); });
      if (n > 0) return fmt::format(" {} view(s) at {:04X} removed", n, *value);
    }
    return Failf("view: no view {}", tarvo::Quote(name));
  }
  auto v = setView(engine, words);
  if (!v) return Fail(v.error());
  return viewLine(engine, *v);
}

// ---- stop ----

std::string listStops(debug::Engine& engine) {
  if (engine.StopCount() == 0) return " no stops (stop NAME OP VALUE; OP is == != < > <= >= or changes)";
  std::string out = fmt::format(" {} stop(s):", engine.StopCount());
  engine.SyncSymbols();
  const std::vector<debug::ViewGroup> groups = engine.ViewGroups();
  for (const debug::ViewGroup& g : groups) {
    for (const debug::View& v : g.Views) {
      if (!v.Stop.Armed()) continue;
      out += fmt::format("\n  {:<12} {:<22} it is {}", v.Name, v.StopString(), engine.FormatView(v));
    }
  }
  return out;
}

Result<std::string> execStop(debug::Engine& engine, std::span<const std::string> words) {
  if (words.empty()) return listStops(engine);
  if (words.size() == 1 && words[0] == "-") return fmt::format(" {} stop(s) removed", engine.ClearStops());
  if (words.size() == 1 && words[0].starts_with('-')) {
    const std::string name = words[0].substr(1);
    const auto place = engine.FindView(name);
    if (!place || !place->View->Stop.Armed()) return Failf("stop: {} has no stop", tarvo::Quote(name));
    // The name is copied before SetStop changes the view that place refers to. The view itself
    // stays; only its stop goes.
    const std::string own = place->View->Name;
    engine.SetStop(own, debug::StopOp::None, 0, "");
    return fmt::format(" {} no longer stops", own);
  }

  // The search starts at 1, so the first word is always the view, even if it spells an operator.
  // In "stop SCORE >= 100" at is 1: the words before it go to readView and "100" is the value.
  size_t at = 0;
  std::optional<debug::StopOp> op;
  for (size_t i = 1; i < words.size() && !op; i++) {
    if ((op = debug::ParseStopOp(words[i]))) at = i;
  }
  if (!op) return Failf("stop: want NAME OP VALUE, where OP is == != < > <= >= or changes");
  const std::span<const std::string> after = words.subspan(at + 1);
  if (*op == debug::StopOp::Changes && !after.empty()) return Failf("stop: changes takes no value");
  if (*op != debug::StopOp::Changes && after.empty()) return Failf("stop: {} what?", words[at]);

  // The view part follows the same grammar as the view command, so a stop can create, retype or
  // rename a view. Nothing is stored until the value has been read too, so a bad value leaves no
  // half-made view.
  auto def = readView(engine, words.first(at));
  if (!def) return Failf("stop: {}", withoutViewPrefix(def.error()));

  u32 value = 0;
  std::string text;
  if (*op != debug::StopOp::Changes) {
    if (!def->View.IsText()) {
      if (after.size() != 1) return Failf("stop: {} is not one number", tarvo::Quote(join(after)));
      // The view parses the number itself, with any type words before the operator already
      // applied.
      auto n = def->View.ParseNumber(after[0]);
      if (!n) return Fail(tarvo::Wrap("stop", n.error()));
      value = *n;
    } else {
      if (*op != debug::StopOp::Eq && *op != debug::StopOp::Ne)
        return Failf("stop: text is compared with == or !=, or stops when it changes");
      text = join(after);
      // Quotes are trimmed from both ends after joining: the words "GAME and OVER" become GAME
      // OVER. Text made only of quotes becomes empty, which is why npos is handled apart.
      const size_t b = text.find_first_not_of('"');
      text = b == std::string::npos ? std::string() : text.substr(b, text.find_last_not_of('"') - b + 1);
    }
  }
  const debug::View stored = commitView(engine, *def);
  engine.SetStop(stored.Name, *op, value, text);
  // Looked up again because stored was copied before SetStop and does not hold the new condition.
  const auto place = engine.FindView(stored.Name);
  const debug::View& v = place ? *place->View : stored;
  return fmt::format(" stop: {} {} (it is {})", v.Name, v.StopString(), engine.FormatView(v));
}

}  // namespace debugcmd
