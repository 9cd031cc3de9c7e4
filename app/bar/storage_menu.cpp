// The Storage menu (the floppy drive of a +3 and the SD cards of a Next), its
// card choosers and card actions, and the bar's side of the SD CARDS window.
#include <filesystem>

#include <fmt/format.h>
#include <sys/stat.h>

#include "app/bar/menu_bar.hpp"
#include "app/card/card_use.hpp"
#include "app/card/divmmc.hpp"
#include "app/input/files.hpp"
#include "app/next/boot/chain.hpp"
#include "kovui/dialog_fs.hpp"

namespace tarvo {

namespace {

std::string cardFileName(const std::string& p) { return std::filesystem::path(p).filename().string(); }

// The chain of a Next that has card slots, or null.
nextChain* slotChainOf(Tarvo& m) {
  nextChain* c = chainOf(m);
  return c && DivMMCOf(m) ? c : nullptr;
}

struct cardSizeRow {
  std::string_view label;
  i64 bytes;
};
constexpr cardSizeRow kNewCardSizes[] = {{"280 MB", kSmallCardBytes}, {"1 GB", kLargeCardBytes}};

// The SD CARDS window as the bar hosts it.
class cardsHost final : public barWindow {
 public:
  // The host owns the window but borrows the bar, which keeps the host in its cards field.
  cardsHost(appMenuBar& bar, std::unique_ptr<cardsWindow> w) : bar_(bar), w_(std::move(w)) {}
  bool update(const kovui::Input& in, kovui::Renderer& r, int w, int h) override {
    return bar_.updateCards(*w_->zx, *w_, in, r, w, h);
  }
  void draw(kovui::Renderer& r, int w, int h, const kovui::Theme& th) override { w_->Draw(r, w, h, th); }
  std::unique_ptr<kovui::Dialog> takeClosedDialog() override { return std::move(w_->closedBrowse); }

 private:
  appMenuBar& bar_;
  std::unique_ptr<cardsWindow> w_;
};

// Which machine holds a card: the bar's answer, and where the bar has none
// (no deck), this machine's own slots, so that a card in use here is never
// offered as free.
std::function<cardUse(const std::string&)> holders(appMenuBar& bar, Tarvo& m, i64 self) {
  // The function keeps references to the bar and the machine, so it must not outlive either.
  // Machine 0 in an answer means that the card is free; this machine's slots 1 and 2 are looked at
  // once the bar has given that answer.
  return [&bar, zx = &m, self](const std::string& p) {
    if (const cardUse u = bar.whereIs(p); u.machine != 0) return u;
    if (const nextChain* c = chainOf(*zx); c && sameCardPath(p, c->files.Card)) return cardUse{self, 1};
    if (sameCardPath(p, SecondCardPath(*zx))) return cardUse{self, 2};
    return cardUse{};
  };
}

}  // namespace

namespace {

// Writes a line for each row, indented by one tab per level, followed by the lines of its
// sub-rows. A line holds what the row shows and not what it runs.
void addSignature(std::string& sig, const std::vector<kovui::Item>& items, int depth) {
  for (const kovui::Item& i : items) {
    sig.append(std::size_t(depth), '\t');
    sig += fmt::format("{}|{}|{}|{}\n", i.Label, i.Disabled, i.Title, i.SubItems.size());
    addSignature(sig, i.SubItems, depth + 1);
  }
}

}  // namespace

std::string storageSignature(const std::vector<kovui::Item>& items) {
  std::string sig;
  addSignature(sig, items, 0);
  return sig;
}

// The rows depend on the machine: live ones with a floppy controller, dimmed drive rows on a Next
// with card slots, otherwise N/A. The actions use the machine handed in at the click and not m, so
// the rows do not hold on to the one they were built for.
menuSpec appMenuBar::floppySection(Tarvo& m) {
  menuSpec s{{.label = "Floppy Disk", .title = true}};
  if (m.io.hasFDC) {
    s.push_back({.label = "Load Disk...", .run = [this](Tarvo& t) { openDiskDialog(t); }});
    s.push_back({.label = "Recent Disks", .sub = recentDisksSpec()});
    s.push_back({.label = "Manage Disks...", .run = [this](Tarvo& t) { openDisks(t); }});
    s.push_back({.sep = true});
    s.push_back({.label = "Insert Blank Disk", .run = [](Tarvo& t) { handleInsertBlankDisk(t); }});
    s.push_back({.label = "Save Disk", .run = [](Tarvo& t) { handleSaveDisk(t); }});
    // The time is read when the row is picked, not when the menu is built.
    s.push_back(
        {.label = "Save Disk As...", .run = [](Tarvo& t) { handleSaveDiskAs(t, std::chrono::system_clock::now()); }});
    s.push_back({.label = "Eject Disk", .run = [](Tarvo& t) { handleEjectDisk(t); }});
    s.push_back({.label = "Disk Info", .run = [this](Tarvo& t) { showInfo("DISK INFO", diskInfoText(t)); }});
  } else if (slotChainOf(m)) {
    for (std::string_view l : {"    Mount DSK as Drive A...", "    Mount DSK as Drive B...", "    Unmount Drive"})
      s.push_back({.label = std::string(l), .disabled = true});
  } else {
    s.push_back({.label = "    N/A", .disabled = true});
  }
  return s;
}

menuSpec appMenuBar::sdSection(Tarvo& m) {
  menuSpec s{{.label = "SD Card", .title = true}};
  const nextChain* c = slotChainOf(m);
  if (!c) {
    s.push_back({.label = "    N/A", .disabled = true});
    return s;
  }
  const std::string two = SecondCardPath(m);
  s.push_back({.label = "Slot 1: " + cardFileName(c->files.Card), .disabled = true});
  s.push_back({.label = two.empty() ? "Slot 2: empty" : "Slot 2: " + cardFileName(two), .disabled = true});
  s.push_back({.label = "Insert Card in Slot 2...", .run = [this](Tarvo& t) { openCardDialog(t); }});
  s.push_back({.label = "Manage Cards...", .run = [this](Tarvo& t) { openCards(t); }});
  s.push_back({.label = "Insert Tarvo's Card (Examples)", .run = [this](Tarvo& t) { insertOwnCard(t); }});
  s.push_back({.label = "Remove Card from Slot 2", .disabled = two.empty(), .run = [](Tarvo& t) {
                 RemoveSecondCard(t);
                 t.notice(fmt::format("Slot 2 is empty. {}", kRemountSentence));
               }});
  menuSpec sizes;
  for (const cardSizeRow& z : kNewCardSizes)
    sizes.push_back({.label = std::string(z.label), .run = [this, b = z.bytes](Tarvo& t) { openNewCardDialog(t, b); }});
  s.push_back({.label = "New Empty Card", .sub = std::move(sizes)});
  s.push_back({.label = "Card Info", .run = [this](Tarvo& t) {
                 showInfo("CARD INFO", cardInfoText(t, bootCardOf ? bootCardOf(t) : CardSlot{}));
               }});
  return s;
}

menuSpec appMenuBar::storageMenuSpec(Tarvo& m) {
  menuSpec s = floppySection(m);
  s.push_back({.sep = true});
  for (menuEntry& e : sdSection(m)) s.push_back(std::move(e));
  return s;
}

// The work can stop at two points. The key compares the inputs, which spares building the rows;
// the signature compares the rows just built, which spares the widget a reset when a new look at
// the disks changed nothing.
void appMenuBar::refreshStorageMenu(Tarvo& m) {
  if (widget && widget->LabelCount() > kMenuStorage) widget->SetLabel(kMenuStorage, "Storage");
  // The rows follow the drive, the card slots and the recent disks, whose
  // files are looked for again once their last look is older than
  // kRecentDiskFor.
  const nextChain* c = slotChainOf(m);
  // Without a floppy drive there are no disk rows, so the look at the recent disks is skipped and
  // counts as fresh.
  const bool looked = !m.io.hasFDC || recentDisksLooked();
  storageMenuKey& k = storageFor_;
  std::string second = c ? SecondCardPath(m) : std::string();
  // The card names count only where there is a chain. The chain is compared by address, so a
  // different chain forces new rows even when its cards are the same.
  if (k.built && looked && k.fdc == m.io.hasFDC && k.chain == c && k.recent == recentFiles &&
      (!c || (k.card == c->files.Card && k.second == second)))
    return;
  // The key is stored before the test for a widget, so a bar without one also skips the work while
  // nothing changes.
  k.built = true, k.fdc = m.io.hasFDC, k.chain = c, k.recent = recentFiles;
  k.card = c ? c->files.Card : std::string(), k.second = std::move(second);
  storageSpec = storageMenuSpec(m);
  if (!widget) return;
  std::vector<kovui::Item> rows = items(storageSpec);
  std::string sig = storageSignature(rows);
  if (sig == storageSig) return;
  storageSig = std::move(sig);
  if (widget->LabelCount() > kMenuStorage) widget->SetItems(kMenuStorage, std::move(rows));
}

void appMenuBar::openNewCardDialog(Tarvo& m, i64 size) {
  const nextChain* c = chainOf(m);
  kovui::DialogConfig cfg;
  cfg.Mode = kovui::ModeSave;
  cfg.Title = "New Empty SD Card Image";
  cfg.StartDir = c ? c->files.Dir : "";
  cfg.Filters = {"img"};
  cfg.DefaultExt = "img";
  cfg.FS = std::make_shared<kovui::OSFS>();
  diskDialog = kovui::NewDialog(std::move(cfg));
  dialogKind = kDialogNewCard;
  // Kept until the dialog is accepted. The cast is to int, so a size added to kNewCardSizes has to
  // stay under 2 GiB.
  newCardSize = static_cast<int>(size);
}

void appMenuBar::openCardDialog(Tarvo& m) {
  const nextChain* c = chainOf(m);
  kovui::DialogConfig cfg;
  cfg.Mode = kovui::ModeOpen;
  cfg.Title = "Insert SD Card Image in Slot 2";
  cfg.StartDir = c ? c->files.Dir : "";
  cfg.Filters = {"img"};
  cfg.FS = std::make_shared<kovui::OSFS>();
  diskDialog = kovui::NewDialog(std::move(cfg));
  dialogKind = kDialogInsertCard;
  newCardSize = 0;
}

// Makes the card and goes on to put it in slot 2, so insertCard's notice follows the one given
// here. The path to insert is the one newEmptyCard gives back, not the one passed in.
void appMenuBar::newCard(Tarvo& m, const std::string& path, i64 size) {
  auto made = newEmptyCard(path, size);
  if (!made) {
    // A failure brings no path with it, so the name is completed here for the notice: "games" is
    // reported as "games.img".
    const std::string used = std::filesystem::path(path).has_extension() ? path : path + ".img";
    m.notice(fmt::format("The card {} could not be made: {}", cardFileName(used), made.error().Message()));
    return;
  }
  m.notice(fmt::format("Made the card {}, empty, {} MB", cardFileName(*made), size >> 20));
  insertCard(m, *made);
}

// The refusals come before InsertSecondCard, so a refused card leaves slot 2 as it was.
void appMenuBar::insertCard(Tarvo& m, const std::string& path) {
  const nextChain* c = slotChainOf(m);
  if (!c) return;
  // The slot-1 card under another name (a link, a second name) is that card too.
  if (sameCardPath(path, c->files.Card)) {
    m.notice("That is the card in slot 1");
    return;
  }
  const cardUse u = whereIs(path);
  // Machine 0 means that the card is free. The holder may also be this machine, whose number is 1
  // when the bar has no machineNumber hook; the card then goes on to InsertSecondCard.
  if (u.machine != 0 && u.machine != (machineNumber ? machineNumber(m) : 1)) {
    m.notice(fmt::format("{} is in slot {} of machine {}: a card is in one machine at a time", cardFileName(path),
                         u.slot, u.machine));
    return;
  }
  auto wp = InsertSecondCard(m, path, nextReadOnly);
  if (!wp) {
    m.notice(fmt::format("The card {} could not be used: {}", cardFileName(path), wp.error().Message()));
    return;
  }
  m.notice(fmt::format("{} is in slot 2 (write-protected: {}). {}", cardFileName(path), *wp, kRemountSentence));
}

void appMenuBar::insertOwnCard(Tarvo& m) {
  const nextChain* c = slotChainOf(m);
  if (!c) return;
  const std::string path = (std::filesystem::path(c->files.Dir) / kOwnCardName).string();
  struct stat st {};
  // lstat does not follow a link, so a link whose target is gone counts as present and no card is
  // made in its place. A card that exists is inserted as it is, without adding the examples again.
  if (::lstat(path.c_str(), &st) != 0) {
    auto examples = nextExamples();
    // An error in getting the examples is carried into made, so one notice serves both ways to
    // fail.
    Result<void> made = examples ? addToOwnCard(path, *examples) : Result<void>(Fail(examples.error()));
    if (!made) {
      m.notice(fmt::format("The card {} could not be made: {}", cardFileName(path), made.error().Message()));
      return;
    }
    m.notice(fmt::format("Made the card {} with the example programs on it", cardFileName(path)));
  }
  insertCard(m, path);
}

void appMenuBar::openCards(Tarvo& m) {
  const nextChain* c = chainOf(m);
  if (!c) return;
  const i64 self = machineNumber ? machineNumber(m) : 1;
  auto w = newCardsWindow(m, self, c->files.Dir, nextReadOnly, holders(*this, m, self));
  cards = std::make_unique<cardsHost>(*this, std::move(w));
}

// True means that the Next's card is in another machine and the SD CARDS window has been opened to
// choose a different one. False covers classic mode, no services, unusable files, and a card that
// is free or already in this machine.
bool appMenuBar::needsOwnCard(Tarvo& m) {
  if (nextClassic || !nextServices) return false;
  const nextFilesFound found = nextServices->locateNextFiles(nextFilesDir);
  if (!found.usable) return false;
  const cardUse u = whereIs(found.files.Card);
  if (u.machine == 0 || u.machine == (machineNumber ? machineNumber(m) : 1)) return false;
  const i64 self = machineNumber ? machineNumber(m) : 1;
  auto w = newCardsWindow(m, self, found.files.Dir, nextReadOnly, holders(*this, m, self));
  // This is what later makes updateCards turn the machine into a Next before the card is attached.
  w->must = true;
  w->taken = found.files.Card;
  cards = std::make_unique<cardsHost>(*this, std::move(w));
  return true;
}

// Gives true while the window is to stay open. From Update, 0 means still open and 2 that a card
// was chosen; another value closes the window without touching the machine.
bool appMenuBar::updateCards(Tarvo& m, cardsWindow& w, const kovui::Input& in, kovui::Renderer& r, int width,
                             int height) {
  const int st = w.Update(r, width, height, in);
  if (st == 0) return true;
  if (st == 2) {
    // The other files come from the window's folder, and the card chosen there takes the place of
    // the folder's own.
    nextcard::Files files = nextcard::In(w.dir);
    files.Card = w.bootCard;
    if (w.must && nextServices) {
      // The order matters: the old chain is detached, then the model is switched, and attachNext
      // comes last. A failed switch closes the window with no card attached.
      nextServices->detachNextBootChain(m);
      // A machine that could not become a Next takes no Next card.
      if (!nextServices->switchModelLive(m, "next", romDir)) return false;
      for (auto& [key, on] : modelChecked)
        if (on) *on = key == "next";
    }
    attachNext(m, files);
  }
  return false;
}

}  // namespace tarvo
