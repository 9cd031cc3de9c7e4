/*
 * Runs the window that manages a machine's SD card images: it lists the images of a folder with
 * the slot each is in, and boots from, inserts, copies, makes, renames or deletes them. setButtons
 * works out from the selection and its use what may be done, and act checks that again before it
 * does it. Copying and making bootable run on a thread of their own, which shares its progress and
 * result through fields guarded by mu. finishCopy collects that result on the window's side, joins
 * the thread and reads the list again. Renaming and deleting go through a question first.
 */
#include "app/card/gui/cards_window.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/card/divmmc.hpp"
#include "app/next/boot/chain.hpp"
#include "app/ui/file_window.hpp"
#include "base/path.hpp"
#include "kovui/dialog_fs.hpp"
#include "pkg/nextcard/nextcard.hpp"

namespace tarvo {

namespace fs = std::filesystem;

namespace {

std::string cardFileName(const std::string& p) { return fs::path(p).filename().string(); }

// Takes the error number as a value, so that a caller can save errno before a close that may
// change it.
Error osError(std::string_view what, const std::string& path, int err) {
  return Wrap(fmt::format("{} {}", what, path), Error(std::strerror(err)));
}

// Writes all of buf; false with errno on failure.
bool writeAll(int fd, const u8* buf, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, buf, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    // The system may take less than was asked: if 4096 of 1048576 bytes go out, the next round
    // offers the other 1044480.
    buf += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// setButtons and act go by id; the label is only shown, and one of them changes with the machine's
// state.
struct ButtonDef {
  std::string_view id, label;
};
// The order here is the order in the bar. An id that setButtons has no rule for is always enabled.
constexpr ButtonDef kButtons[] = {
    {"boot", "Boot from it"},
    {"slot2", "Put in slot 2"},
    {"remove", "Take out of slot 2"},
    {"copy", "Copy"},
    {"rename", "Rename"},
    {"delete", "Delete"},
    {"bootable", "Make bootable"},
    {"new-small", "New 280 MB"},
    {"new-large", "New 1 GB"},
    {"other", "Other file..."},
    {"close", "Close"},
};

}  // namespace

// Copies in blocks of 1 MB and looks for a stop before each one, so a stop waits for at most one
// block. After a stop or an error the unfinished target is removed, so a file left at to is a full
// copy.
Result<void> copyCard(std::stop_token ctx, const std::string& from, const std::string& to,
                      const copyProgress& progress) {
  // Never waits on a pipe or a device: a copy that could not be stopped
  // would hold the window (and the program's shutdown) for ever.
  const int src = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (src < 0) return Fail(osError("open", from, errno));
  struct stat st {};
  if (::fstat(src, &st) != 0) {
    const int err = errno;
    ::close(src);
    return Fail(osError("stat", from, err));
  }
  // Asked of the open descriptor and not of the path, so the file checked is the file read.
  if (!S_ISREG(st.st_mode)) {
    ::close(src);
    return Fail(Wrap("open " + from, Error("not an ordinary file")));
  }
  const i64 size = st.st_size;
  // Created exclusively: an existing file, or a link, is never written over.
  const int dst = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  // This returns before the unlink further down, which matters: the file at to may be one that was
  // there before, and it must stay.
  if (dst < 0) {
    const int err = errno;
    ::close(src);
    return Fail(osError("open", to, err));
  }
  std::optional<Error> failed;
  std::vector<u8> buf(1 << 20);
  i64 written = 0;
  for (;;) {
    if (ctx.stop_requested()) {
      failed = Error(ErrCancelled);
      break;
    }
    const ssize_t n = ::read(src, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failed = osError("read", from, errno);
      break;
    }
    // The end is where read gives 0 bytes, not where size says; size only serves the progress.
    if (n == 0) break;
    if (!writeAll(dst, buf.data(), static_cast<size_t>(n))) {
      failed = osError("write", to, errno);
      break;
    }
    written += n;
    if (progress) progress(written, size);
  }
  // A close can report a write that failed late, so it counts as a failure of the copy. An earlier
  // error is kept, since it came first.
  if (::close(dst) != 0 && !failed) failed = osError("close", to, errno);
  if (failed) (void)::unlink(to.c_str());
  ::close(src);
  if (failed) return Fail(*failed);
  return {};
}

// A file that does not open or does not pass the check is still an entry: system stays false and
// why says what was wrong, so the list can show it as data.
cardEntry describeCard(const std::string& path) {
  cardEntry e{.path = path};
  auto img = nextcard::OpenImage(path);
  if (!img) {
    e.why = img.error().Message();
    return e;
  }
  e.size = static_cast<i64>((*img)->Size());
  if (auto ok = nextcard::VerifyCard(**img); ok)
    e.system = true;
  else
    e.why = ok.error().Message();
  (void)(*img)->Close();
  return e;
}

// The folder's images come first, sorted by name, then the extra files in their given order. A
// folder that cannot be read adds no names and raises no error.
std::vector<cardEntry> listCards(const std::string& folder, const std::vector<std::string>& extra) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The ending is matched by case, so "A.IMG" is left out.
    if (name.size() >= 4 && name.ends_with(".img")) names.push_back(name);
  }
  std::ranges::sort(names);
  std::set<std::string> seen;
  std::vector<std::string> paths;
  const auto take = [&](const std::string& p) {
    const std::string abs = AbsPath(p);
    // Two spellings of one absolute path give one entry, under the spelling met first. The folder
    // is taken before the extras, so its spelling wins.
    if (abs.empty() || !seen.insert(abs).second) return;
    paths.push_back(p);
  };
  for (const std::string& n : names) take(JoinPath({folder, n}));
  for (const std::string& p : extra) {
    struct stat st {};
    // An extra file that is gone is skipped but not forgotten: if it comes back, the next refresh
    // lists it again.
    if (::stat(p.c_str(), &st) == 0) take(p);
  }
  std::vector<cardEntry> out;
  out.reserve(paths.size());
  for (const std::string& p : paths) out.push_back(describeCard(p));
  return out;
}

// The thread writes to this object, so it has to end first. The stop comes before the join, or
// closing would wait for the whole copy.
cardsWindow::~cardsWindow() {
  if (cancel) cancel();
  if (task_.joinable()) task_.join();
}

// Without a use function or a path the result is a default cardUse, whose machine 0 the rest of
// the window reads as free.
cardUse cardsWindow::useOf(const std::string& path) const { return use && !path.empty() ? use(path) : cardUse{}; }

bool cardsWindow::hasChain() const { return zx && chainOf(*zx) && DivMMCOf(*zx); }

std::string cardsWindow::slot1() const {
  const nextChain* c = zx ? chainOf(*zx) : nullptr;
  return c ? c->files.Card : "";
}

std::string cardsWindow::slot2() const { return zx ? SecondCardPath(*zx) : ""; }

// Points into cards, so the result is valid only until the next refresh. It is null for an empty
// list or no selection.
const cardEntry* cardsWindow::selected() const {
  if (list.Selected < 0 || list.Selected >= static_cast<int>(cards.size())) return nullptr;
  return &cards[static_cast<size_t>(list.Selected)];
}

// A path that is not listed leaves the selection as it was.
void cardsWindow::selectPath(const std::string& path) {
  for (size_t i = 0; i < cards.size(); i++)
    if (same(cards[i].path, path)) {
      list.Selected = static_cast<int>(i);
      return;
    }
}

void cardsWindow::refresh() {
  // The path is copied before cards is replaced, since selected points into it. If that file is
  // gone, the first row is selected, or -1 when the list is empty.
  const std::string keep = selected() ? selected()->path : "";
  cards = listCards(dir, extra);
  list.Selected = cards.empty() ? -1 : 0;
  for (size_t i = 0; i < cards.size(); i++)
    if (cards[i].path == keep) list.Selected = static_cast<int>(i);
}

std::string cardsWindow::where(const std::string& path) const {
  const cardUse u = useOf(path);
  if (u.machine == 0) return "free";
  if (u.machine == machine) return fmt::format("slot {} here", u.slot);
  return fmt::format("machine {}, slot {}", u.machine, u.slot);
}

std::string cardsWindow::row(const cardEntry& e) const {
  const std::string name = clipName(cardFileName(e.path), 26);
  // The shift rounds down to whole MB: 293601280 bytes show as 280, and a file under 1 MB shows as
  // 0.
  return fmt::format("{:<26} {:>5} MB  {:<5}  {}", name, e.size >> 20, e.system ? "boots" : "data", where(e.path));
}

std::vector<std::string> cardsWindow::headLines() const {
  // With must set, the machine has no card of its own yet, so the text says who holds the one in
  // taken instead of listing the slots.
  if (must)
    return {fmt::format("## Machine {} needs a card of its own to be a Next", machine),
            fmt::format("{} is in {}. Two machines cannot", cardFileName(taken), where(taken)),
            "share a card: each would write over the other. Choose a free card",
            "that boots, or Copy one to make it, and then Boot from it."};
  const std::string one = slot1(), two = slot2();
  return {fmt::format("## Machine {}", machine),
          "Slot 1 (boots from it): " +
              (hasChain() && !one.empty() ? cardFileName(one) : "none: not a Next booting NextZXOS"),
          "Slot 2: " + (two.empty() ? std::string("empty") : cardFileName(two)),
          "A card is in one slot of one machine at a time."};
}

bool cardsWindow::isStandard(const std::string& path) const { return sameCardFile(path, nextcard::In(dir).Card); }

// Only the folder's standard card can serve as the source, and only when it is listed and boots.
// An empty result disables "Make bootable".
std::string cardsWindow::systemSource() const {
  for (const cardEntry& e : cards)
    if (e.system && isStandard(e.path)) return e.path;
  return "";
}

bool cardsWindow::taskRunning() {
  // copying is written by the thread as well, so even this read needs the lock.
  std::lock_guard lock(mu);
  return copying;
}

void cardsWindow::setButtons() {
  buttons.Buttons.clear();
  // While a task runs, the stop button is the only one, so nothing else can touch the files or
  // start a second task.
  if (taskRunning()) {
    buttons.Buttons.push_back({.ID = "stop", .Label = making ? "Stop" : "Stop copying"});
    return;
  }
  const cardEntry* sel = selected();
  const cardUse u = sel ? useOf(sel->path) : cardUse{};
  const bool free = sel && u.machine == 0;
  const bool inSlot2Here = sel && u.machine == machine && u.slot == 2;
  const bool chain = hasChain();
  for (const ButtonDef& b : kButtons) {
    bool on = true;
    std::string label(b.label);
    if (b.id == "boot") {
      // A card in this machine's own slot 2 is allowed too, because act takes it out of there
      // before the boot.
      on = sel && sel->system && (free || inSlot2Here);
      if (chain) label = "Restart from it";
    } else if (b.id == "slot2") {
      on = chain && free;
    } else if (b.id == "remove") {
      on = inSlot2Here;
    } else if (b.id == "copy") {
      on = sel != nullptr;
    } else if (b.id == "rename") {
      // free is true only with a selection, so sel is not null here. The standard card keeps its
      // name, because isStandard and systemSource go by its path.
      on = free && !isStandard(sel->path);
    } else if (b.id == "delete") {
      on = free;
    } else if (b.id == "bootable") {
      on = free && !sel->system && !systemSource().empty();
    }
    buttons.Buttons.push_back({.ID = std::string(b.id), .Label = std::move(label), .Disabled = !on});
  }
}

// Returns 0 to stay open, 1 to close, and 2 to boot from the card in bootCard, which is left to
// the caller.
int cardsWindow::act(std::string_view id) {
  setButtons();
  const auto at = std::ranges::find_if(buttons.Buttons, [&](const kovui::BarButton& b) { return b.ID == id; });
  // The buttons were just rebuilt, so a card taken since the last frame is refused here, as is an
  // id the bar does not hold now.
  if (at == buttons.Buttons.end() || at->Disabled) return 0;
  const cardEntry none;
  // A copy and not a pointer, because the actions below may refresh the list.
  const cardEntry sel = selected() ? *selected() : none;
  if (id == "boot") {
    const cardUse u = useOf(sel.path);
    // A card can be in one slot only, so it leaves slot 2 before it becomes the boot card.
    if (zx && u.machine == machine && u.slot == 2) RemoveSecondCard(*zx);
    bootCard = sel.path;
    return 2;
  }
  if (id == "slot2") {
    auto wp = InsertSecondCard(*zx, sel.path, readOnly);
    if (!wp)
      note = "That card could not be used: " + wp.error().Message();
    else
      note = fmt::format("{} is in slot 2 (write-protected: {}). {}", cardFileName(sel.path), *wp, kRemountSentence);
    return 0;
  }
  if (id == "remove") {
    RemoveSecondCard(*zx);
    note = fmt::format("Slot 2 is empty. {}", kRemountSentence);
    return 0;
  }
  if (id == "copy")
    startCopy(sel);
  else if (id == "rename")
    startRename(sel);
  else if (id == "delete")
    startDelete(sel);
  else if (id == "bootable")
    startBootable(sel);
  else if (id == "new-small" || id == "new-large") {
    const i64 size = id == "new-small" ? kSmallCardBytes : kLargeCardBytes;
    auto made = newEmptyCard(freeImageName(dir, "card", ".img"), size);
    if (!made) {
      note = "The card could not be made: " + made.error().Message();
      return 0;
    }
    note = fmt::format("Made {}, empty, {} MB.", cardFileName(*made), size >> 20);
    // The new file must be in the list before selectPath can find it.
    refresh();
    selectPath(*made);
  } else if (id == "other") {
    kovui::DialogConfig c;
    c.Mode = kovui::ModeOpen;
    c.Title = "Another SD Card Image";
    c.StartDir = dir;
    c.Filters = {"img"};
    c.FS = browseFS ? browseFS : std::make_shared<kovui::OSFS>();
    browse = kovui::NewDialog(std::move(c));
  } else if (id == "stop") {
    // This only asks: the task ends when it next looks at its token, and the window learns of it
    // in finishCopy.
    if (cancel) cancel();
  } else if (id == "close") {
    return 1;
  }
  return 0;
}

void cardsWindow::startTask(i64 size, const std::string& dst, bool bootable, taskWork work) {
  // A std::thread that is still joinable must not be assigned to, as that ends the program.
  if (task_.joinable()) task_.join();
  std::stop_source stop;
  {
    // The fields are reset before the thread starts, so no result of an earlier task can be taken
    // for this one's.
    std::lock_guard lock(mu);
    copying = true;
    done = 0;
    total = size;
    copyErr.reset();
    copyDst = dst;
    copied = false;
  }
  making = bootable;
  // Copies of a stop_source share one state, so this copy reaches the token handed to the thread.
  cancel = [stop]() mutable { stop.request_stop(); };
  task_ = std::thread([this, token = stop.get_token(), work = std::move(work)] {
    // The work runs without the lock; only its progress calls and the result below take it, so the
    // window can read the progress meanwhile.
    std::optional<Error> err = work(token, [this](i64 d, i64 t) {
      std::lock_guard lock(mu);
      done = d;
      total = t;
    });
    // The end and the result are set under one lock, so the window never sees the task over
    // without its outcome.
    std::lock_guard lock(mu);
    copying = false;
    copyErr = std::move(err);
    copied = true;
  });
}

void cardsWindow::startCopy(const cardEntry& e) {
  // The name is free now, and if a file takes it before the copy begins, copyCard fails and leaves
  // that file alone.
  const std::string target = freeImageName(dir, copyStem(e.path), ".img");
  note = fmt::format("Copying {} to {}.", cardFileName(e.path), cardFileName(target));
  // The paths are captured by value, since e does not outlive the caller's act.
  startTask(e.size, target, false,
            [from = e.path, target](std::stop_token token, const copyProgress& progress) -> std::optional<Error> {
              auto r = copyCard(token, from, target, progress);
              if (!r) return r.error();
              // The copy gets an identity of its own; a copy without one still works.
              (void)nextcard::Resign(target);
              return std::nullopt;
            });
}

void cardsWindow::startBootable(const cardEntry& e) {
  note = fmt::format("Making {} bootable.", cardFileName(e.path));
  // systemSource reads cards, so it is called here, before the thread starts, and not inside the
  // work.
  startTask(e.size, e.path, true,
            [source = systemSource(), target = e.path](std::stop_token token,
                                                       const copyProgress& progress) -> std::optional<Error> {
              auto r = nextcard::MakeBootable(token, source, target, progress);
              if (!r) return r.error();
              return std::nullopt;
            });
}

// Does nothing until a task has ended, so it can be called again and again. Clearing copied makes
// each result count once.
void cardsWindow::finishCopy() {
  std::optional<Error> err;
  std::string dst;
  {
    std::lock_guard lock(mu);
    if (!copied) return;
    copied = false;
    err = copyErr;
    dst = copyDst;
  }
  cancel = nullptr;
  // The thread sets copied as its last step, so this wait is short.
  if (task_.joinable()) task_.join();
  // A stop arrives as an error of its own kind, so it gets its own message and does not read as a
  // failure.
  const bool stopped = err && err->Kind() == &ErrCancelled;
  if (making) {
    making = false;
    if (stopped)
      note = "Stopped; the card is as it was.";
    else if (err)
      note = "The card could not be made bootable: " + err->Message();
    else {
      note = fmt::format(
          "{} boots a Next now: the {} files NextZXOS needs to start were put on it. What it held is "
          "still there.",
          cardFileName(dst), nextcard::SystemFiles.size());
      // The card is described anew, so its row changes from "data" to "boots".
      refresh();
      selectPath(dst);
    }
    return;
  }
  if (stopped)
    note = "The copy was stopped; nothing was kept.";
  else if (err)
    note = "The copy failed: " + err->Message();
  else {
    note = fmt::format("{} is a copy, free to use.", cardFileName(dst));
    refresh();
    selectPath(dst);
  }
}

void cardsWindow::startRename(const cardEntry& e) {
  // The question starts with the present name, without its ending, as the text to edit.
  ask = cardQuestion{.kind = kAskRename, .path = e.path, .size = e.size, .text = baseStem(e.path)};
  ask->build();
}

void cardsWindow::startDelete(const cardEntry& e) {
  ask = cardQuestion{.kind = kAskDelete, .path = e.path, .size = e.size, .standard = isStandard(e.path)};
  ask->build();
}

int cardsWindow::updateAsk(const kovui::Input& in) {
  // The answer is acted on only once the question reports that it was given.
  if (updateFileQuestion(ask, in, note)) answer();
  return 0;
}

void cardsWindow::answer() {
  answerFileQuestion(
      ask, [](const std::string& path, const std::string& typed) { return renameTargetExt(path, typed, ".img"); },
      [this](const std::string& from, const std::string& to) { renameCard(from, to); },
      [this](const std::string& path) { deleteCard(path); });
}

void cardsWindow::renameCard(const std::string& from, const std::string& to) {
  (void)renameListedFile({note, out, "Card"}, from, to, [&] {
    // An extra file is listed by its path, so the path has to change before refresh or the renamed
    // card could drop out of the list.
    for (std::string& p : extra)
      if (same(p, from)) p = to;
    refresh();
    selectPath(to);
  });
}

void cardsWindow::deleteCard(const std::string& path) {
  const auto unlinkWhy = [](const std::string& p) {
    // An empty text means the file was removed; otherwise it is the reason to show.
    return ::unlink(p.c_str()) != 0 ? plainError(osError("remove", p, errno)) : std::string();
  };
  (void)removeListedFile({note, out, "Card"}, list, path, unlinkWhy, [&] {
    // Forgotten here, so a later file of the same name elsewhere is not listed on its own.
    std::erase_if(extra, [&](const std::string& p) { return same(p, path); });
    refresh();
    return static_cast<int>(cards.size());
  });
}

// The window keeps a pointer to m, so the machine must outlive it.
std::unique_ptr<cardsWindow> newCardsWindow(Tarvo& m, i64 number, const std::string& dir, bool readOnly,
                                            std::function<cardUse(const std::string&)> use) {
  auto w = std::make_unique<cardsWindow>();
  w->zx = &m;
  w->machine = number;
  w->dir = dir;
  w->readOnly = readOnly;
  w->use = std::move(use);
  w->list.Columns = 1;
  w->list.NoToolbar = true;
  w->list.Selected = -1;
  // The cards in the machine's slots may lie outside the folder; as extras they are listed all the
  // same.
  if (const nextChain* c = chainOf(m); c && !c->files.Card.empty()) w->extra.push_back(c->files.Card);
  if (std::string two = SecondCardPath(m); !two.empty()) w->extra.push_back(std::move(two));
  // Comes last, because it reads dir and extra, which are set above.
  w->refresh();
  return w;
}

}  // namespace tarvo
