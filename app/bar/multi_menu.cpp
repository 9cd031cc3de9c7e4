// The Manage Snapshots window as the bar hosts it, and the multisnapshot
// side of the Snapshot menu: the choosers, the save, the YES question before
// running machines are replaced, and the load.
#include <filesystem>

#include <fmt/format.h>

#include "app/bar/menu_bar.hpp"
#include "app/snapshot/gui/snapshots_window.hpp"
#include "app/snapshot/multisnapshot.hpp"
#include "base/text.hpp"
#include "kovui/dialog_fs.hpp"

namespace tarvo {

namespace {

namespace fs = std::filesystem;

// The notices give only the file's name; the lines printed to out keep the whole path.
std::string snapshotFileName(const std::string& p) { return fs::path(p).filename().string(); }

// The window itself; the bar runs it through updateSnapshots with the machine.
class snapsBarWindow final : public barWindow {
 public:
  explicit snapsBarWindow(std::unique_ptr<snapshotsWindow> w) : w(std::move(w)) {}
  // Does nothing and stays open, because updateSnapshots has to hand the window's result to a
  // machine, which this interface does not pass.
  bool update(const kovui::Input&, kovui::Renderer&, int, int) override { return true; }
  void draw(kovui::Renderer& r, int width, int height, const kovui::Theme& th) override {
    w->Draw(r, width, height, th);
  }
  std::unique_ptr<snapshotsWindow> w;
};

// The multisnapshot choosers start in the snapshots folder, made first, or in ".".
kovui::DialogConfig multiDialog(const std::string& dir, kovui::Mode mode, std::string title) {
  kovui::DialogConfig c;
  c.Mode = mode;
  c.Title = std::move(title);
  std::error_code ec;
  // The error code form does not throw. A folder that already exists is no error, so only a real
  // failure, or something other than a folder at that path, leads to the "." fallback.
  fs::create_directories(dir, ec);
  c.StartDir = !ec && fs::is_directory(dir, ec) ? dir : ".";
  // Permissions are set only when the folder is really the start, never on "."; a failure to set
  // them is ignored and the dialog still opens.
  if (c.StartDir == dir) fs::permissions(dir, fs::perms(0755), fs::perm_options::replace, ec);
  c.Filters = {"tms"};
  c.FS = std::make_shared<kovui::OSFS>();
  return c;
}

}  // namespace

void appMenuBar::openSnapshots(Tarvo& /*m*/) {
  // Whatever else the bar has open is closed first, and a half-made bank or ROM choice is dropped,
  // so it cannot carry on behind the window.
  if (widget) widget->Close();
  logoMenu.reset();
  bankMode = false;
  pendingROM.clear();
  auto w = newSnapshotsWindow(snapshotsDir);
  w->out = out;
  snaps = std::make_unique<snapsBarWindow>(std::move(w));
}

void appMenuBar::updateSnapshots(Tarvo& m, const kovui::Input& in) {
  // The cast relies on snaps holding only what openSnapshots puts there, a snapsBarWindow.
  auto* host = static_cast<snapsBarWindow*>(snaps.get());
  const auto [w, h] = screenSize();
  const int res = host->w->Update(*renderer, w, h, in);
  if (res == 0) return;
  // The path is copied before retire, since host is owned by snaps and must not be used after it.
  const std::string path = host->w->loadPath;
  retire(snaps);
  // A result of 2 asks for a load; other results above or below 0 merely close the window. Only a
  // load that worked is noted as recent.
  if (res == 2 && loadSnapshotAt(m, path)) noteRecentSnapshot(m, path);
}

void appMenuBar::openSaveMultiDialog() {
  kovui::DialogConfig c = multiDialog(snapshotsDir, kovui::ModeSave, "Save Multisnapshot as .tms");
  c.DefaultExt = "tms";
  diskDialog = kovui::NewDialog(std::move(c));
  dialogKind = kDialogSaveMulti;
}

void appMenuBar::openLoadMultiDialog() {
  diskDialog = kovui::NewDialog(multiDialog(snapshotsDir, kovui::ModeOpen, "Load Multisnapshot"));
  dialogKind = kDialogLoadMulti;
}

void appMenuBar::saveMultiSnapshotAt(Tarvo& m, std::string path) {
  // The ending is added and nothing is replaced, so a name that is not a multisnapshot's keeps its
  // own extension in front of .tms.
  if (!isMultiSnapshotPath(path)) path += ".tms";
  // The second value of layoutState is the number of machines. Without that callback the count is
  // 0, and the save is refused just as it is for a single machine.
  const int n = layoutState ? layoutState().second : 0;
  if (!saveMulti || n <= 1) {
    m.notice("A multisnapshot is of two machines or more");
    return;
  }
  if (auto ok = saveMulti(path); !ok) {
    fmt::print(out, "Multisnapshot not saved: {}: {}\n", path, ok.error().Message());
    std::fflush(out);
    m.notice(fmt::format("The multisnapshot {} could not be saved: {}", snapshotFileName(path), ok.error().Message()));
    return;
  }
  fmt::print(out, "Multisnapshot saved: {} ({} machines)\n", path, n);
  std::fflush(out);
  m.notice(fmt::format("The multisnapshot {} has been saved: {} machines, taken together", snapshotFileName(path), n));
  noteRecentSnapshot(m, path);
}

void appMenuBar::loadMultiSnapshotAt(Tarvo& m, const std::string& path) {
  if (!loadMulti) {
    m.notice("This window cannot load a multisnapshot");
    return;
  }
  // The manifest is read before any question is put, so a bad file is reported while the running
  // machines are untouched, and the question can say how many would come in.
  auto manifest = peekMultiSnapshot(path);
  if (!manifest) {
    m.notice(fmt::format("The multisnapshot {} could not be loaded: {}", snapshotFileName(path),
                         manifest.error().Message()));
    return;
  }
  const int incoming = int(manifest->machines.size());
  // Without a card search of the window's own, the deck works the cards out.
  if (!multiCards) return replaceOrLoadMulti(m, path, incoming, std::nullopt);
  auto needs = multiCards(path);
  if (!needs) {
    m.notice(
        fmt::format("The multisnapshot {} could not be loaded: {}", snapshotFileName(path), needs.error().Message()));
    return;
  }
  // When the cards can be settled without the user the load goes straight on; otherwise the window
  // below asks, and its callback continues at the same step.
  if (auto plan = planOf(needs->needs)) return replaceOrLoadMulti(m, path, incoming, multiPlanOf(*plan, incoming));
  Tarvo* asked = &m;
  auto done = [this, asked, path, incoming](const cardPlan& plan) {
    // The answer comes in a later frame, when another machine may be at the front, so the front
    // one is looked up then; the one that asked is only the fallback.
    replaceOrLoadMulti(frontMachine ? frontMachine() : *asked, path, incoming, multiPlanOf(plan, incoming));
  };
  askForCards(newCardsAsk(snapshotFileName(path), true, std::move(needs->needs), std::move(needs->search),
                          std::move(done), nullptr));
}

void appMenuBar::replaceOrLoadMulti(Tarvo& m, const std::string& path, int incoming,
                                    const std::optional<multiCardPlan>& plan) {
  const int running = layoutState ? layoutState().second : 0;
  // With nothing running there is nothing to lose, so the YES question is skipped.
  if (running == 0) {
    doLoadMulti(m, path, plan);
    return;
  }
  if (widget) widget->Close();
  logoMenu.reset();
  bankMode = false;
  pendingROM.clear();
  auto ask = std::make_unique<replaceAskWindow>();
  ask->q = cardQuestion{.kind = kAskReplace, .path = path, .machines = running, .incoming = incoming};
  // The card plan waits in the window together with the path, so a YES can load without working
  // the cards out again.
  ask->plan = plan;
  ask->q.build();
  replaceAsk = std::move(ask);
}

void appMenuBar::updateReplaceAsk(Tarvo& m, const kovui::Input& in) {
  const int status = replaceAsk->q.update(in);
  answerReplace(m, status, in.pressed(kovui::Key::Enter));
}

void appMenuBar::answerReplace(Tarvo& m, int status, bool enter) {
  // Does nothing when no question is open, so an answer that arrives late is harmless.
  if (!replaceAsk) return;
  if (status == 2) {
    retire(replaceAsk);
    m.notice("Not loaded: the machines are as they were");
    return;
  }
  // Either status 1 or Enter submits the text; any other update leaves the question waiting.
  if (status != 1 && !enter) return;
  cardQuestion& q = replaceAsk->q;
  // The comparison is exact, so "yes" or "YES " keeps the question open with the reason shown, and
  // nothing is loaded.
  if (q.text != "YES") {
    q.why = "That is not YES: type it in capitals, exactly.";
    q.build();
    return;
  }
  // Path and plan are copied out before retire, because q refers into the window being given up.
  const std::string path = q.path;
  const std::optional<multiCardPlan> plan = replaceAsk->plan;
  retire(replaceAsk);
  doLoadMulti(m, path, plan);
}

void appMenuBar::doLoadMulti(Tarvo& m, const std::string& path, const std::optional<multiCardPlan>& plan) {
  if (!loadMulti) return;
  // The load may close the machine this frame runs for: with a deck it runs
  // once the frame has let go of that machine, and tells the new front.
  const auto load = [this, path, plan](Tarvo& said) {
    auto n = loadMulti(path, plan);
    // After a successful load the machine passed in may be gone, so the notice goes to the new
    // front one. After a failure it goes to the machine passed in.
    Tarvo& to = n && frontMachine ? frontMachine() : said;
    if (!n) {
      fmt::print(out, "Multisnapshot not loaded: {}: {}\n", path, n.error().Message());
      std::fflush(out);
      to.notice(
          fmt::format("The multisnapshot {} could not be loaded: {}", snapshotFileName(path), n.error().Message()));
      return;
    }
    fmt::print(out, "Multisnapshot loaded: {} ({})\n", path, CountOf(*n, "machine"));
    std::fflush(out);
    to.notice(
        fmt::format("The multisnapshot {} has been restored: {}", snapshotFileName(path), CountOf(*n, "machine")));
    noteRecentSnapshot(to, path);
  };
  if (!afterFrame || !frontMachine) return load(m);
  // The load is captured by value, with its own path and plan, because it runs after this function
  // has returned. The front machine is looked up at that moment too.
  afterFrame([this, load] { load(frontMachine()); });
}

}  // namespace tarvo
