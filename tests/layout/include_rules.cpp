// The folder table and the checker. Sections: the table, its expansion into
// allowed sets, the checker, the scan and the walk.
#include "tests/layout/include_rules.hpp"

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <fmt/format.h>

#include "base/path.hpp"

namespace layout {

namespace {

// ---- the table ----

enum class Tier {
  Library,  // below the app: base, z80, pkg/*, the widget kit, gfx, ...
  Core,     // app folders that build and test headless
  Window,   // app folders that draw or play through gfx
  Outside,  // the entry point and the tests
};

// Which folder may include which. Besides its own row, every folder may
// include itself and the common folders (base, pkg/*, validation, assets),
// except the rows marked alone. Window-tier rows may also include gfx, kovui,
// canvas and their SDL back ends. Tokens: "core" is every core-tier folder,
// "app/*/gui" every subject's windows, "pkg/*" every codec package, "*"
// anything in the tree, "SDL" the SDL headers.
struct FolderRule {
  std::string_view folder;
  Tier tier;
  std::string_view may;
  bool alone = false;  // only its own row: no common folders
};

constexpr FolderRule kFolders[] = {
    {"base", Tier::Library, "", true},
    {"z80", Tier::Library, ""},
    {"validation", Tier::Library, ""},
    {"assets", Tier::Library, ""},
    {"pkg/*", Tier::Library, "z80"},  // the disassembler and debugger share the processor's opcode table
    {"gfx", Tier::Library, "SDL"},
    {"kovui", Tier::Library, ""},
    {"kovui/kovuisdl", Tier::Library, "kovui gfx SDL"},
    {"canvas", Tier::Library, ""},
    {"canvas/canvassdl", Tier::Library, "canvas gfx SDL"},

    {"app/program", Tier::Window, "*"},
    {"app/bar", Tier::Window, "app/deck app/*/gui app/ui app/input app/display app/cli core"},
    {"app/deck", Tier::Window, "app/input app/display app/sound/output app/ui core"},
    {"app/tape/gui", Tier::Window, "app/tape app/ui app/display core"},
    {"app/disk/gui", Tier::Window, "app/disk app/ui app/display core"},
    {"app/card/gui", Tier::Window, "app/card app/ui app/display core"},
    {"app/snapshot/gui", Tier::Window, "app/snapshot app/ui app/display core"},
    {"app/capture/gui", Tier::Window, "app/capture app/ui app/display core"},
    {"app/debugger/gui", Tier::Window, "app/debugger app/ui app/display core"},
    {"app/fetch/gui", Tier::Window, "app/fetch app/ui app/display core"},
    {"app/input", Tier::Window, "app/display app/typing app/machine"},
    {"app/ui", Tier::Window, "app/display"},
    {"app/display", Tier::Window, "app/next app/machine app/sound"},
    {"app/sound/output", Tier::Window, "app/sound"},

    {"app/scripts", Tier::Core, "app/typing app/capture app/debugger app/snapshot app/tape app/machine"},
    {"app/remote", Tier::Core, "app/debugger app/snapshot app/machine"},
    {"app/next/boot", Tier::Core, "app/snapshot app/next app/card app/fetch"},
    {"app/typing", Tier::Core, "app/tape app/machine"},
    {"app/snapshot", Tier::Core, "app/next app/card app/disk app/tape app/sound app/machine"},
    {"app/capture", Tier::Core, "app/next app/machine"},
    {"app/debugger", Tier::Core, "app/next app/machine"},
    {"app/next", Tier::Core, "app/card app/machine"},
    {"app/tape", Tier::Core, "app/machine"},
    {"app/disk", Tier::Core, "app/machine"},
    {"app/card", Tier::Core, "app/machine"},
    {"app/link", Tier::Core, "app/machine"},
    {"app/cli", Tier::Core, "app/machine"},
    {"app/fetch", Tier::Core, ""},
    {"app/machine", Tier::Core, "app/sound z80"},
    {"app/sound", Tier::Core, ""},

    {"cmd/tarvo", Tier::Outside, "app/program base", true},
    {"tests", Tier::Outside, "* SDL"},
    {"fuzz", Tier::Outside, "*"},
};

constexpr std::string_view kCommon = "base pkg/* validation assets";
constexpr std::string_view kWindowLibraries = "gfx kovui kovui/kovuisdl canvas canvas/canvassdl";
constexpr std::string_view kSdl = "SDL";

// ---- the allowed sets ----

std::vector<std::string> words(std::string_view s) {
  std::vector<std::string> out;
  std::istringstream in{std::string(s)};
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

bool inWords(std::string_view list, std::string_view w) {
  const auto all = words(list);
  return std::ranges::find(all, w) != all.end();
}

bool isApp(std::string_view folder) { return folder.starts_with("app/"); }

struct Folder {
  Tier tier;
  std::set<std::string> may;  // folders, "pkg/*", "*" and "SDL"
};

// Each row with its tokens expanded, the common and window folders added,
// and the app folders' rows closed over the app folders they may include.
std::map<std::string, Folder, std::less<>> buildTable() {
  std::map<std::string, Folder, std::less<>> t;
  for (const auto& r : kFolders) {
    Folder f{r.tier, {}};
    for (auto& w : words(r.may)) {
      if (w == "core") {
        for (const auto& c : kFolders)
          if (c.tier == Tier::Core) f.may.insert(std::string(c.folder));
      } else if (w == "app/*/gui") {
        for (const auto& c : kFolders)
          if (isApp(c.folder) && c.folder.ends_with("/gui")) f.may.insert(std::string(c.folder));
      } else {
        f.may.insert(w);
      }
    }
    if (!r.alone)
      for (auto& w : words(kCommon)) f.may.insert(w);
    if (r.tier == Tier::Window)
      for (auto& w : words(kWindowLibraries)) f.may.insert(w);
    t.emplace(std::string(r.folder), std::move(f));
  }
  for (bool grew = true; grew;) {
    grew = false;
    for (auto& [name, f] : t) {
      if (!isApp(name)) continue;
      const auto mine = f.may;
      for (const auto& to : mine) {
        if (!isApp(to) || to == name) continue;
        const auto it = t.find(to);
        if (it == t.end()) continue;
        for (const auto& w : it->second.may) grew |= f.may.insert(w).second;
      }
    }
  }
  return t;
}

const std::map<std::string, Folder, std::less<>>& table() {
  static const auto t = buildTable();
  return t;
}

// The table's row for a folder of the tree: the longest row that is the
// folder or a parent of it; every pkg/<name> is its own row of pkg/*.
std::optional<std::string> rowOf(std::string_view folder) {
  if (folder.starts_with("pkg/")) {
    const auto rest = folder.substr(4);
    if (rest.empty()) return std::nullopt;
    return std::string("pkg/") + std::string(rest.substr(0, rest.find('/')));
  }
  std::optional<std::string> best;
  for (const auto& [name, f] : table()) {
    if (name == "pkg/*") continue;
    if (folder == name || (folder.starts_with(name) && folder[name.size()] == '/'))
      if (!best || name.size() > best->size()) best = name;
  }
  return best;
}

const Folder* ruleOf(std::string_view row) {
  const auto& t = table();
  const auto it = t.find(row.starts_with("pkg/") ? std::string_view("pkg/*") : row);
  return it == t.end() ? nullptr : &it->second;
}

bool allows(const Folder& f, std::string_view to) {
  if (f.may.contains(std::string(to))) return true;
  if (to.starts_with("pkg/") && f.may.contains("pkg/*")) return true;
  return to != kSdl && f.may.contains("*");
}

// The top folders the table knows; an include that starts with one of them
// is of the tree.
bool isTreeRoot(std::string_view first) {
  for (const auto& r : kFolders) {
    const auto top = r.folder.substr(0, r.folder.find('/'));
    if (top == first) return true;
  }
  return false;
}

std::string_view firstElement(std::string_view p) { return p.substr(0, p.find('/')); }

std::string_view folderOf(std::string_view p) {
  const auto slash = p.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : p.substr(0, slash);
}

}  // namespace

// ---- the checker ----

std::string Violation::Text() const { return fmt::format("{}:{}: includes \"{}\": {}", file, line, included, reason); }

std::optional<Violation> CheckInclude(std::string_view file, int line, std::string_view included) {
  const auto fail = [&](std::string reason) {
    return Violation{std::string(file), line, std::string(included), std::move(reason)};
  };
  const auto from = rowOf(folderOf(file));

  // Where the include points: SDL, a folder of the tree, or elsewhere.
  std::string target;
  if (firstElement(included).starts_with("SDL")) {
    target = kSdl;
  } else {
    std::string path(included);
    if (path.starts_with("./") || path.starts_with("../") || path.find("/../") != std::string::npos)
      path = tarvo::JoinPath({folderOf(file), path});
    if (!isTreeRoot(firstElement(path))) return std::nullopt;
    if (isApp(file) && path == "gfx/gfx.hpp")
      return fail("app code includes the gfx header it uses (gfx/window.hpp, gfx/draw.hpp, ...), not gfx/gfx.hpp");
    const auto to = rowOf(folderOf(path));
    if (!to) return fail(fmt::format("{} is not a folder of the include table", folderOf(path)));
    target = *to;
  }

  if (!from) return fail(fmt::format("{} is not a folder of the include table", folderOf(file)));
  if (*from == target) return std::nullopt;
  const Folder* rule = ruleOf(*from);
  if (rule && allows(*rule, target)) return std::nullopt;
  if (rule && rule->tier == Tier::Core && (target == kSdl || inWords(kWindowLibraries, target)))
    return fail(fmt::format("{} is in the core tier, which builds without SDL, gfx, kovui or canvas", *from));
  if (target == kSdl) return fail(fmt::format("{} may not include SDL; SDL is reached through gfx", *from));
  return fail(fmt::format("{} may not include {}", *from, target));
}

// ---- the scan and the walk ----

std::vector<IncludeLine> ScanIncludes(std::string_view text) {
  std::vector<IncludeLine> out;
  int n = 0;
  while (!text.empty()) {
    n++;
    const auto end = text.find('\n');
    std::string_view l = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const auto skip = [&] {
      while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
    };
    skip();
    if (!l.starts_with('#')) continue;
    l.remove_prefix(1);
    skip();
    if (!l.starts_with("include")) continue;
    l.remove_prefix(7);
    skip();
    if (l.empty() || (l.front() != '"' && l.front() != '<')) continue;
    const char close = l.front() == '"' ? '"' : '>';
    const auto stop = l.find(close, 1);
    if (stop == std::string_view::npos) continue;
    out.push_back({n, std::string(l.substr(1, stop - 1))});
  }
  return out;
}

tarvo::Result<TreeReport> CheckTree(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const auto name = it->path().filename().string();
    if (it->is_directory()) {
      if (name.starts_with('.') || name.starts_with("build")) it.disable_recursion_pending();
      continue;
    }
    const auto ext = it->path().extension();
    if (ext == ".cpp" || ext == ".hpp" || ext == ".h") files.push_back(it->path());
  }
  if (ec) return tarvo::Failf("walking {}: {}", root.string(), ec.message());
  std::ranges::sort(files);

  TreeReport out;
  out.files = int(files.size());
  for (const auto& p : files) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return tarvo::Failf("reading {}: cannot open the file", p.string());
    std::ostringstream text;
    text << in.rdbuf();
    const auto rel = p.lexically_relative(root).generic_string();
    for (const auto& inc : ScanIncludes(text.str()))
      if (auto v = CheckInclude(rel, inc.line, inc.path)) out.violations.push_back(std::move(*v));
  }
  return out;
}

}  // namespace layout
