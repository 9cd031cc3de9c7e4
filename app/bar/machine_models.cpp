// The Machine menu's model rows from machines.json, and the bar's side of
// switching models and starting a Next.
#include <cctype>
#include <filesystem>

#include <fmt/format.h>

#include "app/bar/menu_bar.hpp"

namespace tarvo {

// Gives one row and one key per node, in step, so that a row's index finds its key; rows that are
// not models have an empty key. Submenus are built by a call to itself, and their keys are filed
// under the submenu row's index.
appMenuBar::machineRows appMenuBar::buildMachineNodes(const std::vector<machineconfig::Node>& nodes,
                                                      std::string_view mark) {
  machineRows out;
  for (const machineconfig::Node& n : nodes) {
    // Two blanks per step, so an indent of 2 gives four; a negative indent counts as 0.
    const std::string indent(std::size_t(std::max<i64>(0, n.Indent)) * 2, ' ');
    std::string key;
    if (n.Type == machineconfig::NodeModel) {
      // The row keeps a plain pointer to the flag and modelChecked owns it, so that entry must
      // stay in place for as long as the row is in use.
      auto on = std::make_shared<bool>(n.ID == mark);
      modelChecked[n.ID] = on;
      out.rows.push_back({.Label = indent + n.Label, .Checked = on.get()});
      key = n.ID;
    } else if (n.Type == machineconfig::NodeTitle) {
      out.rows.push_back({.Label = indent + n.Label, .Title = true});
    } else if (n.Type == machineconfig::NodeSubmenu) {
      machineRows sub = buildMachineNodes(n.Items, mark);
      // The size before the push is the index the submenu's row is about to get, so this has to
      // come before the push_back. Its label, unlike the others, takes no indent.
      out.submenus[int(out.rows.size())] = std::move(sub.keys);
      out.rows.push_back({.Label = n.Label, .SubItems = std::move(sub.rows)});
    } else {
      out.rows.push_back({.Separator = true});
    }
    out.keys.push_back(std::move(key));
  }
  return out;
}

std::string appMenuBar::modelKeyAt(int row, int sub) const {
  // On a submenu row sub picks the key, and -1, for no inner row, gives an empty one. Elsewhere
  // sub is ignored. Indices out of range also give an empty key.
  if (auto it = machineSubmenuFlags.find(row); it != machineSubmenuFlags.end())
    return sub >= 0 && std::size_t(sub) < it->second.size() ? it->second[std::size_t(sub)] : std::string();
  return row >= 0 && std::size_t(row) < machineModelFlags.size() ? machineModelFlags[std::size_t(row)] : std::string();
}

bool appMenuBar::switchModel(Tarvo& m, const std::string& key) {
  if (!nextServices) return false;
  // Another machine holds the boot card: the Next waits for a card of its own.
  if (key == "next" && needsOwnCard(m)) return false;
  // Done before the switch for any target model, and not undone when the switch is refused.
  nextServices->detachNextBootChain(m);
  if (!nextServices->switchModelLive(m, key, romDir)) return false;
  // The result can be dropped: without strict, bootNext reports troubles itself and returns
  // success. The model has changed by then, so true is right even without boot files.
  if (key == "next") (void)bootNext(m, false);
  return true;
}

void appMenuBar::startNext(Tarvo& m) {
  if (needsOwnCard(m)) return;
  (void)bootNext(m, false);
}

Result<void> appMenuBar::startNextFromCommandLine(Tarvo& m, const nextcard::Files* named) {
  // Files named by the user go straight to the cards, past the own-card question, the search for
  // boot files and nextClassic.
  if (named) return attachNextStrictly(m, *named);
  // Waiting for a card of its own is no failure, so the program's start goes on.
  if (needsOwnCard(m)) return {};
  return bootNext(m, true);
}

// strict matters just for usable files. Without them the first-start window opens, or a notice
// says there is no folder for them; both return success, and the machine keeps running.
Result<void> appMenuBar::bootNext(Tarvo& m, bool strict) {
  if (nextClassic || !nextServices) return {};
  const nextFilesFound found = nextServices->locateNextFiles(nextFilesDir);
  if (found.usable) {
    if (strict) return attachNextStrictly(m, found.files);
    attachNext(m, found.files);
    return {};
  }
  if (!found.reason.empty()) fmt::print(out, "Next: boot files found but not usable: {}\n", found.reason);
  auto dir = nextServices->nextDownloadDir(nextFilesDir);
  if (!dir) {
    fmt::print(out, "Next: no folder to keep the boot files in: {}\n", dir.error().Message());
    m.notice(fmt::format("The Next has no folder to keep its boot files in: {}", dir.error().Message()));
    return {};
  }
  nextSetup =
      nextServices->openSetup(*dir, found.reason, {std::string(kNextDistributionURL), std::string(kNextBootROMURL)});
  return {};
}

void appMenuBar::updateNextSetup(Tarvo& m, const kovui::Input& in, int w, int h) {
  // True means the window stays open for another frame. It must exist when this is called.
  if (nextSetup->update(in, *renderer, w, h)) return;
  const bool ready = nextSetup->filesReady();
  // Readiness and folder are copied out before retire takes the window away.
  const std::string folder = nextSetup->folder();
  retire(nextSetup);
  // A machine that is no longer a Next by now finds the files at its next start.
  if (ready && m.memory.isNext()) attachNext(m, nextcard::In(folder));
}

void appMenuBar::attachNext(Tarvo& m, const nextcard::Files& files) {
  if (auto ok = attachNextCards(m, files); !ok) saySecondCard(m, ok.error());
}

Result<void> appMenuBar::attachNextStrictly(Tarvo& m, const nextcard::Files& files) {
  auto ok = attachNextCards(m, files);
  // Only a card the user named ends the start; the program's own card is
  // said, and the Next runs on without it.
  if (!ok && nextCard2.empty()) {
    saySecondCard(m, ok.error());
    return {};
  }
  return ok;
}

void appMenuBar::saySecondCard(Tarvo& m, const Error& err) {
  const std::string why = err.Message();
  fmt::print(out, "Next: {}\n", why);
  // The message must not be empty, as its first letter is made a capital. The cast is needed
  // because toupper is undefined for negative char values.
  m.notice(fmt::format("{}{}", char(std::toupper(static_cast<unsigned char>(why.front()))), why.substr(1)));
}

// Attaches the boot chain, resets the machine, then fills slot 2. Unusable boot files are reported
// here and count as success; an error comes back just for the second card, so callers can take it
// as that.
Result<void> appMenuBar::attachNextCards(Tarvo& m, const nextcard::Files& files) {
  if (!nextServices) return {};
  auto wp = nextServices->attachNextBootChain(m, files, nextReadOnly, nextDebug);
  if (!wp) {
    const std::string why = wp.error().Message();
    fmt::print(out, "Next: the boot files in {} could not be used: {}\n", files.Dir, why);
    m.notice(fmt::format("The Next boot files in {} could not be used: {}", files.Dir, why));
    return {};
  }
  m.Reset();
  nextServices->requestHardReset(m);
  fmt::print(out, "{}\n", nextServices->describeNextChain(m));
  // *wp says the boot card ended up write-protected. Whoever asked for read-only cards needs no
  // warning.
  if (*wp && !nextReadOnly)
    m.notice(
        "The Next's SD card is write-protected, as it could not be opened for writing: nothing saved to it is kept");

  // Empty means the program's own tarvo-card.img beside the boot files, "none" an empty slot,
  // anything else a path.
  std::string card = nextCard2;
  if (card != "none") {
    const std::string path = card.empty() ? (std::filesystem::path(files.Dir) / "tarvo-card.img").string() : card;
    const cardUse use = whereIs(path);
    const i64 self = machineNumber ? machineNumber(m) : 1;
    // Machine 0 means nobody holds the card, and this machine may hold it already. With self 2, a
    // card in machine 2 goes in, while one in machine 1 turns the slot to "none".
    if (use.machine != 0 && use.machine != self) {
      const std::string name = std::filesystem::path(path).filename().string();
      fmt::print(out, "Next: {} is in machine {}; slot 2 of this machine is left empty\n", name, use.machine);
      m.notice(fmt::format("{} is in machine {}, so slot 2 of this Next is left empty", name, use.machine));
      card = "none";
    }
  }
  auto put = nextServices->insertOwnOrGivenCard(m, card, nextReadOnly);
  if (!put) return Fail(Wrap("the second SD card could not be used", put.error()));
  if (!put->empty()) fmt::print(out, "{}\n", *put);
  return {};
}

}  // namespace tarvo
