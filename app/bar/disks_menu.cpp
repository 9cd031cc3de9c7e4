// The recent-disks submenu and the disks window as the bar hosts it.
#include <filesystem>

#include <fmt/format.h>

#include "app/bar/menu_bar.hpp"
#include "app/bar/recent_files.hpp"
#include "app/disk/fdc.hpp"
#include "app/disk/gui/disks_window.hpp"
#include "app/machine/media.hpp"
#include "base/path.hpp"

namespace tarvo {

namespace {

constexpr std::size_t kRecentDiskRows = 15;
// One nanosecond short of two seconds. An age equal to it still counts as fresh, so the disks are
// looked up anew from exactly 2 s on.
constexpr auto kRecentDiskFor = std::chrono::nanoseconds(1999999999);

// Owns the disks window and passes the bar's calls on to it. takeClosedDialog moves the dialog
// out, so the caller becomes its owner.
class disksBarWindow final : public barWindow {
 public:
  explicit disksBarWindow(std::unique_ptr<disksWindow> w) : w_(std::move(w)) {}
  bool update(const kovui::Input& in, kovui::Renderer& r, int w, int h) override { return w_->Update(r, w, h, in); }
  void draw(kovui::Renderer& r, int w, int h, const kovui::Theme& th) override { w_->Draw(r, w, h, th); }
  std::unique_ptr<kovui::Dialog> takeClosedDialog() override { return std::move(w_->closedBrowse); }

 private:
  std::unique_ptr<disksWindow> w_;
};

}  // namespace

bool appMenuBar::recentDisksLooked() const {
  // A default time stamp means nothing was looked up yet. Without this test an empty recent list
  // would match a key that is still empty.
  if (diskRecentAt == DeckClock::time_point{} || now() - diskRecentAt > kRecentDiskFor) return false;
  // The key recentDisksNow keeps: the recent files joined with NUL bytes.
  std::size_t at = 0;
  for (std::size_t i = 0; i < recentFiles.size(); i++) {
    if (i > 0 && (at >= diskRecentKey.size() || diskRecentKey[at++] != '\0')) return false;
    // Compares in place and builds no string. For files "a" and "bc" the key is a, NUL, b, c, and
    // at goes 0, 1, 2, 4. A match never runs past the key's end, so the next compare starts within
    // it.
    if (diskRecentKey.compare(at, recentFiles[i].size(), recentFiles[i]) != 0) return false;
    at += recentFiles[i].size();
  }
  // Text left over means the stored list was longer, as when "bc" has since been removed.
  return at == diskRecentKey.size();
}

std::vector<std::string> appMenuBar::recentDisksNow() {
  std::string key;
  for (std::size_t i = 0; i < recentFiles.size(); i++) {
    if (i > 0) key += '\0';
    key += recentFiles[i];
  }
  const auto t = now();
  if (key == diskRecentKey && diskRecentAt != DeckClock::time_point{} && t - diskRecentAt <= kRecentDiskFor)
    return diskRecentOK;
  std::vector<std::string> disksFound;
  for (std::string& p : existingFiles(recentFiles))
    if (isDiskPath(p)) disksFound.push_back(std::move(p));
  diskRecentKey = std::move(key);
  diskRecentAt = t;
  diskRecentOK = std::move(disksFound);
  return diskRecentOK;
}

menuSpec appMenuBar::recentDisksSpec() {
  const std::vector<std::string> found = recentDisksNow();
  if (found.empty()) return {{.label = "None", .disabled = true}};
  const std::vector<std::string> shown(found.begin(), found.begin() + std::min(found.size(), kRecentDiskRows));
  const std::vector<std::string> labels = recentLabels(shown);
  menuSpec s;
  // Each entry holds its own copy of the path, so it loads the disk its label names even after the
  // cache changes.
  for (std::size_t i = 0; i < shown.size(); i++)
    s.push_back({.label = labels[i], .run = [this, p = shown[i]](Tarvo& m) { loadDisk(m, p, 2); }});
  if (found.size() > kRecentDiskRows) {
    s.push_back({.sep = true});
    s.push_back({.label = fmt::format("{} more: Manage Disks...", found.size() - kRecentDiskRows),
                 .run = [this](Tarvo& m) { openDisks(m); }});
  }
  return s;
}

void appMenuBar::openDisks(Tarvo& m) {
  if (!m.io.hasFDC || fdcOf(m.io) == nullptr) {
    m.notice("This model has no disk drive: switch to a +3 first, from the Machine menu");
    return;
  }
  const int number = machineNumber ? static_cast<int>(machineNumber(m)) : 1;
  std::function<int(const std::string&)> use = diskUse;
  if (!use) {
    Tarvo* self = &m;
    // Asks the drive at each call, so the answer follows a disk changed while the window is open.
    use = [self](const std::string& path) {
      const FDC765* f = fdcOf(self->io);
      return f && f->diskPresent() && same(f->diskFilename(), path) ? 1 : 0;
    };
  }
  // m is kept by address, so the machine must outlive the window. Number 0 gives no machine;
  // without machineAt any other number gives m.
  std::function<Tarvo*(int)> holder = [this, self = &m](int n) -> Tarvo* {
    if (n == 0) return nullptr;
    return machineAt ? machineAt(n) : self;
  };
  disks = std::make_unique<disksBarWindow>(newDisksWindow(m, number, std::move(use), std::move(holder)));
}

}  // namespace tarvo
