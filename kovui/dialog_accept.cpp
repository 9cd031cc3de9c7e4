/*
 * Turns the typed name or the selected row into a chosen path, a folder change, a replace question
 * or an error. enter decides whether the row or the name counts, and commit hands over to
 * acceptSelection or acceptText. Typed text is resolved against the folder or bundle shown,
 * through resolveText and lookup. A path is accepted in finish, where Validate may still refuse
 * it; a refusal leaves status at 0, so the user can try again.
 */
#include "kovui/dialog_model.hpp"
#include "kovui/dialog_paths.hpp"
#include "kovui/dialog_text.hpp"

namespace kovui {

using detail::hasSep;
using detail::trimSpace;

bool DialogModel::canAccept() const {
  const bool haveText = !trimSpace(name).empty();
  if (cfg.Mode == ModeSave) return haveText;
  // In open mode typed text is enough even if it names nothing; whether it resolves is found out
  // on accept. A blank name falls through to the selected row.
  if (typed && haveText) return true;
  if (sel < 0 || sel >= static_cast<int>(entries.size())) return false;
  return !entries[sel].IsDir && !entries[sel].IsContainer;
}

void DialogModel::enter() {
  const bool empty = trimSpace(name).empty();
  const bool haveSel = sel >= 0 && sel < static_cast<int>(entries.size());
  const bool selOpens = haveSel && (entries[sel].IsDir || entries[sel].IsContainer);
  if (cfg.Mode == ModeSave && empty) {
    if (selOpens) openSelection();
    return;
  }
  // A name copied from a selected row has typed false, so the row decides here. Text the user
  // typed goes on to commit even when a row is selected.
  if (cfg.Mode == ModeOpen && (!typed || empty)) {
    if (!haveSel) return;
    if (selOpens) {
      openSelection();
    } else {
      commit();
    }
    return;
  }
  commit();
}

void DialogModel::commit() {
  if (status != 0) return;
  err.clear();
  const std::string text(trimSpace(name));
  if (cfg.Mode == ModeSave) {
    if (!text.empty()) acceptText(text);
    return;
  }
  if (!typed || text.empty()) {
    acceptSelection();
  } else {
    acceptText(text);
  }
}

std::string DialogModel::pathOf(const Entry& e) const {
  // The entry's own path wins, as rows of the Recent view lie in different folders. A bundle
  // member is written as bundle#name, such as /home/me/pack.bun#Level1.
  if (!e.Path.empty()) return e.Path;
  if (!container.empty()) return container + "#" + e.Name;
  return fs->Join({dir, e.Name});
}

void DialogModel::acceptSelection() {
  if (sel < 0 || sel >= static_cast<int>(entries.size())) return;
  const Entry& e = entries[sel];
  if (e.IsDir || e.IsContainer) return;
  std::string path = pathOf(e);
  if (!e.Path.empty() && lookup(e.Path).kind != targetFile) {
    err = "No longer there: " + e.Name;
    return;
  }
  finish(std::move(path));
}

void DialogModel::finish(std::string path) {
  if (status != 0) return;
  if (cfg.Validate) {
    if (std::string msg = cfg.Validate(path); !msg.empty()) {
      err = std::move(msg);
      return;
    }
  }
  result = std::move(path);
  status = 1;
}

void DialogModel::acceptText(std::string_view text) {
  const bool sep = hasSep(text);
  if (text.find_first_of("*?") != std::string_view::npos && !sep && container.empty()) {
    setPattern(text);
    return;
  }
  if (cfg.Mode == ModeSave && !container.empty()) {
    if (sep) {
      err = "Inside a bundle, type an entry name";
    } else {
      finish(container + "#" + std::string(text));
    }
    return;
  }

  resolution r = resolveText(text);
  if (cfg.Mode == ModeSave) {
    if (r.kind == targetFile || r.kind == targetContainer || r.kind == targetMissing) {
      // Adding the extension can change which file is meant, so the new path is looked up again:
      // game becomes /home/me/game.tvs, and if that is listed the replace question below applies.
      const std::string withExt = withDefaultExt(r.path);
      if (withExt != r.path) r = lookup(withExt);
    }
    // Saving over a bundle replaces it as a file; left as a container it would be opened instead.
    if (r.kind == targetContainer) r.kind = targetFile;
  }

  switch (r.kind) {
    case targetFolder:
      if (setDir(r.path)) clearName();
      return;
    case targetFile:
      // confirm holds the path asked about, not a flag, so a question about one file does not let
      // another be replaced.
      if (cfg.Mode == ModeSave && !cfg.NoOverwriteConfirm && confirm != r.path) {
        confirm = r.path;  // the replace question; the next accept of this path replaces
        return;
      }
      finish(r.path);
      return;
    case targetContainer:
      if (setContainer(r.path)) clearName();
      return;
    case targetMember: finish(r.path); return;
    case targetMissing:
      if (cfg.Mode == ModeSave) {
        finish(r.path);
        return;
      }
      // Type-ahead may have selected a row from the start of its name: JET with jetpac.tap
      // selected opens that row, though no file is named JET.
      if (!sep && sel >= 0 && sel < static_cast<int>(entries.size()) && foldHasPrefix(entries[sel].Name, text)) {
        openSelection();
        return;
      }
      err = (container.empty() ? "Not found: " : "No entry named ") + r.path;
      return;
    case targetInvalid: err = r.msg; return;
    case targetNone: return;
  }
}

resolution DialogModel::resolveText(std::string_view text) const {
  const std::string t = normalizePasted(text);
  if (t.empty()) return {};
  if (!container.empty()) {
    if (hasSep(t)) return {targetInvalid, {}, {}, "Inside a bundle, type an entry name"};
    const int i = findEntry(t);
    if (i >= 0 && !entries[i].IsDir) return {targetMember, container + "#" + entries[i].Name, entries[i], {}};
    return {targetMissing, t, {}, {}};
  }
  const bool folderWanted = t.back() == '/' || t.back() == '\\';
  std::string p = expandHome(t);
  if (!isAbsPath(p)) p = fs->Join({dir, p});
  if (auto abs = fs->Abs(p)) p = std::move(*abs);
  resolution r = lookup(p);
  if (folderWanted) {
    if (r.kind == targetFile || r.kind == targetContainer) {
      return {targetInvalid, r.path, {}, "Not a folder: " + baseOf(r.path)};
    }
    if (r.kind == targetMissing) return {targetInvalid, r.path, {}, "No such folder: " + r.path};
  }
  return r;
}

resolution DialogModel::lookup(std::string_view path) const {
  const std::string parent = fs->Dir(path);
  if (parent == path) return {targetFolder, std::string(path), {}, {}};
  auto list = readDir(parent);
  if (!list) return {targetInvalid, std::string(path), {}, "No such folder: " + parent};

  const std::string base = baseOf(path);
  const Entry* found = nullptr;
  for (const Entry& e : *list) {
    if (e.Name == base) {
      found = &e;
      break;
    }
  }
  if (found == nullptr) {
    int folded = 0;
    for (const Entry& e : *list) {
      if (detail::foldEqual(e.Name, base)) {
        found = &e;
        ++folded;
      }
    }
    if (folded != 1) found = nullptr;  // two spellings that differ only in case: neither is meant
  }
  if (found == nullptr) return {targetMissing, std::string(path), {}, {}};
  const targetKind kind = found->IsDir ? targetFolder : found->IsContainer ? targetContainer : targetFile;
  return {kind, fs->Join({parent, found->Name}), *found, {}};
}

// An exact name anywhere in the list beats an earlier case-blind match. Unlike in lookup, several
// case-blind matches give the first one.
int DialogModel::findEntry(std::string_view entryName) const {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].Name == entryName) return static_cast<int>(i);
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (detail::foldEqual(entries[i].Name, entryName)) return static_cast<int>(i);
  }
  return -1;
}

std::string DialogModel::expandHome(std::string_view text) const {
  if (text == "~") return fs->UserHome();
  if (text.starts_with("~/") || text.starts_with("~\\")) return fs->Join({fs->UserHome(), text.substr(2)});
  return std::string(text);
}

}  // namespace kovui
