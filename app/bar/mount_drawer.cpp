/*
 * Slides a panel of media cards in and out, writes dropped files to the chosen medium and reports
 * the outcome as a toast. Each frame, Update follows the front machine and settles armed and anim
 * from clock and mouse, then Tick sends pending keystrokes and feeds the toast, and Draw paints
 * the slots as last rebuilt. A drop enters by TryDrop or copyToCard, rebuilds the slots, opens the
 * drawer and goes through mount to the card or floppy path, which ends in say. Drops are placed
 * with the width stored by Tick or Draw, so one of them must have run before.
 */
#include "app/bar/mount_drawer.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "app/card/divmmc.hpp"
#include "app/disk/disk_images.hpp"
#include "app/display/display_manager.hpp"
#include "app/input/files.hpp"
#include "app/machine/media.hpp"
#include "app/next/settle.hpp"
#include "app/ui/question.hpp"
#include "base/file.hpp"
#include "base/path.hpp"
#include "base/text.hpp"
#include "pkg/fonts/fonts.hpp"
#include "pkg/nextcard/nextcard.hpp"

namespace tarvo {

namespace {

// The largest dropped file read whole onto a card.
constexpr size_t kMaxDroppedFile = size_t(1) << 30;
// LAST_K and FLAGS of the system variables, and FLAGS' "new key" bit.
constexpr u16 kLastK = 23560, kFlags = 23611;
constexpr u8 kNewKey = 0x20;

// Compared with the result of lowerExtension, so entries need the dot and lower case.
constexpr std::string_view kLoadable[] = {".scr", ".tvs", ".sna", ".z80", ".szx", ".rzx",
                                          ".dsk", ".tap", ".tzx", ".nex", ".tms"};

std::string leafName(std::string_view path) {
  const size_t cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// Gives the extension with its dot, or nothing when the last dot belongs to a directory:
// "x.d/GAME.TAP" gives ".tap", "x.d/GAME" gives "".
std::string lowerExtension(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return "";
  return ToLower(path.substr(dot));
}

std::string fileSizeText(const std::string& path) {
  std::error_code ec;
  const auto n = std::filesystem::file_size(path, ec);
  return ec ? std::string() : humanBytes(i64(n));
}

// "a", "a and b", "a, b and c".
std::string drawerNameList(const std::vector<std::string>& names) {
  // Needs one to three names, as the indexes are not checked; both callers word longer lists as a
  // count.
  if (names.size() == 1) return names[0];
  if (names.size() == 2) return names[0] + " and " + names[1];
  return names[0] + ", " + names[1] + " and " + names[2];
}

std::string capitalised(std::string s) {
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = char(s[0] - 'a' + 'A');
  return s;
}

// Cubic ease in and out for t from 0 to 1: 0.25 gives 0.0625, 0.75 gives 0.9375, and both halves
// meet at 0.5.
float drawerEase(float t) { return t < 0.5f ? 4 * t * t * t : 1 - std::pow(2 - 2 * t, 3.0f) / 2; }

canvas::Color colour(kovui::Colour c) { return {c.R, c.G, c.B, c.A}; }
canvas::Color canvasWithAlpha(kovui::Colour c, int a) { return {c.R, c.G, c.B, u8(a)}; }

}  // namespace

bool allMachineLoadable(const std::vector<std::string>& paths) {
  if (paths.empty()) return false;
  return std::ranges::all_of(paths, [](const std::string& p) {
    const std::string ext = lowerExtension(p);
    return !ext.empty() && std::ranges::find(kLoadable, ext) != std::end(kLoadable);
  });
}

bool hasSlot2Card(Tarvo& m) {
  const DivMMC* div = DivMMCOf(m);
  return div && !div->card2.path.empty();
}

bool hasDrawerMedia(Tarvo& m) { return hasSlot2Card(m) || m.io.hasFDC; }

std::string mountSuccessMsg(const std::vector<std::string>& files, const mountSlot& slot) {
  std::string place = slot.label;
  if (const std::string b = leafName(slot.path); !b.empty() && b != ".") place = b + " in " + slot.label;
  if (files.size() > 3) return capitalised(countInWords(i64(files.size()))) + " files have been added to " + place;
  std::vector<std::string> names;
  for (const std::string& f : files) names.push_back(leafName(f));
  return drawerNameList(names) + (files.size() == 1 ? " has been added to " : " have been added to ") + place;
}

std::string floppySuccessMsg(const std::vector<std::string>& names, const mountSlot& slot) {
  const std::string where = " added to " + leafName(slot.path) + " in " + slot.label;
  if (names.size() > 3) return capitalised(countInWords(i64(names.size()))) + " files" + where;
  return capitalised(drawerNameList(names)) + where;
}

std::unique_ptr<mountDrawer> newMountDrawer(Tarvo* m, canvas::Device* device) {
  auto d = std::make_unique<mountDrawer>();
  d->zx = m;
  d->device = device;
  // Without the face or a device there is no toast; say still records messages, and Tick and
  // DrawToast skip the null pointer.
  if (auto face = fonts::Sinclair()) {
    d->toastTxt = kovuisdl::NewBDFText(std::move(*face));
    if (device) d->toast = newToast(*d->toastTxt, *device);
  }
  return d;
}

void mountDrawer::say(std::string_view text) {
  msg = std::string(text);
  // Tick hands this count to the toast with the text, so a repeated sentence still arrives under a
  // new number.
  seq++;
}

// Keeps the previous machine when front is unset or gives null.
void mountDrawer::follow() {
  if (!front) return;
  if (Tarvo* f = front()) zx = f;
}

// Derives anim from the time since start, so the slide lasts equally long at any frame rate. 55 ms
// after opening t is 0.25 and anim 0.0625; 55 ms after closing it is 0.9375.
void mountDrawer::advance() {
  if (start == time_point{}) return;
  const float t = float(std::chrono::duration_cast<std::chrono::nanoseconds>(clock() - start).count()) /
                  float(kDrawerSlide.count());
  if (t >= 1) {
    anim = opening ? 1 : 0;
    return;
  }
  const float e = drawerEase(std::max(t, 0.0f));
  anim = opening ? e : 1 - e;
}

void mountDrawer::open() {
  // A repeated call must not reset start, or the slide would begin again.
  if (armed) return;
  armed = opening = true;
  start = clock();
}

void mountDrawer::close() {
  if (!armed) return;
  armed = opening = false;
  start = clock();
}

void mountDrawer::reveal() {
  open();
  // Set even when the drawer is already open, so another drop renews the full stay.
  autoCloseAt = clock() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(kDrawerAfterDrop);
}

bool mountDrawer::Update(bool busy, const kovui::Input& in) {
  follow();
  advance();
  mouseX = in.MouseX;
  mouseY = in.MouseY;
  // Until the deadline passes, mouse and busy are ignored; otherwise the released button would
  // close the drawer straight after the drop.
  if (autoCloseAt != time_point{}) {
    if (clock() <= autoCloseAt) return armed;
    autoCloseAt = {};
    close();
  }
  if (!zx || !hasDrawerMedia(*zx) || busy) {
    // Forgetting the press makes a button still held start a new drag, measured from where the
    // pointer is then.
    pressed = false;
    close();
    return false;
  }
  if (in.LeftDown) {
    if (!pressed) {
      pressX = in.MouseX;
      pressY = in.MouseY;
      pressed = true;
      return armed;
    }
    if (armed) return true;
    // Either axis is enough: 6 pixels is still a click, 7 opens. The slots are rebuilt first so
    // that the cards show the current media.
    if (std::abs(in.MouseX - pressX) > 6 || std::abs(in.MouseY - pressY) > 6) {
      rebuildSlots();
      open();
    }
    return armed;
  }
  if (pressed) {
    pressed = false;
    close();
  }
  return armed;
}

void mountDrawer::Tick(i64 w, i64 h, float dt) {
  driveRemount();
  width = int(w);
  if (toast) toast->Update(u64(seq), msg, w, h, dt);
}

void mountDrawer::DrawToast(i64 w, i64 h) {
  if (toast && toast->active) toast->Draw(w, h);
}

// Lists the card before the drive; a slot's index is also its place in the row from the left.
void mountDrawer::rebuildSlots() {
  follow();
  slots.clear();
  if (!zx) return;
  if (const DivMMC* div = DivMMCOf(*zx); div && !div->card2.path.empty()) {
    mountSlot s{.label = "SD slot 2",
                .kind = kSlotCard,
                .contents = leafName(div->card2.path),
                .path = div->card2.path,
                .target = !div->card2.protected_};
    // copyToCard compares this very text to choose its message, so change both together.
    if (div->card2.protected_)
      s.reason = "read-only";
    else
      s.free = fileSizeText(s.path);
    slots.push_back(std::move(s));
  }
  if (zx->io.hasFDC) {
    mountSlot s{.label = "+3 Drive A", .kind = kSlotDrive};
    FloppyDisk* drive = floppyDiskOf(zx->io);
    // A disk without a file name counts as absent, because files are added through its image file.
    if (drive && drive->diskPresent() && !drive->diskFilename().empty()) {
      s.path = drive->diskFilename();
      s.contents = leafName(s.path);
      s.free = fileSizeText(s.path);
      s.target = true;
    } else {
      s.contents = "empty";
      s.reason = "no disk in the drive";
    }
    slots.push_back(std::move(s));
  }
}

// With two slots in a 960 wide window x0 is 273, so the cards span 273 to 473 and 487 to 687. A
// drop at 480 hits the gap and goes to the first slot with target. The 0 for an empty list is no
// valid index, so callers check for that first.
size_t mountDrawer::slotForDrop(int x) const {
  const int x0 = slotRowX(int(slots.size()), width);
  for (size_t i = 0; i < slots.size(); i++) {
    const float left = float(x0 + (kSlotWidth + kSlotGap) * int(i));
    if (float(x) >= left && float(x) <= left + kSlotWidth) return i;
  }
  for (size_t i = 0; i < slots.size(); i++)
    if (slots[i].target) return i;
  return 0;
}

bool mountDrawer::TryDrop(const std::vector<std::string>& paths, int x) {
  follow();
  if (!zx || !hasDrawerMedia(*zx)) return false;
  if (allMachineLoadable(paths)) return false;
  return copyToCard(paths, x);
}

bool mountDrawer::copyToCard(const std::vector<std::string>& paths, int x) {
  follow();
  if (!zx || !hasDrawerMedia(*zx)) return false;
  rebuildSlots();
  if (slots.empty()) return false;
  const mountSlot slot = slots[slotForDrop(x)];
  reveal();
  if (slot.target) {
    mount(slot, paths);
  } else if (slot.reason == "read-only") {
    say(slot.label + " is read-only, so nothing was added");
  } else {
    say("There is no disk in " + slot.label + ", so nothing was added");
  }
  // True even when nothing was added: the drop is dealt with and must not reach the loader too.
  return true;
}

void mountDrawer::mount(const mountSlot& slot, const std::vector<std::string>& paths) {
  if (slot.kind == kSlotDrive)
    mountFloppy(slot, paths);
  else
    mountCard(slot, paths);
}

void mountDrawer::mountCard(const mountSlot& slot, const std::vector<std::string>& paths) {
  // All files are read before the card is touched, so one unreadable file leaves it unchanged.
  std::vector<nextcard::File> files;
  for (const std::string& p : paths) {
    auto data = ReadFile(p, kMaxDroppedFile);
    if (!data) {
      say(leafName(p) + " could not be read, so nothing was added");
      return;
    }
    files.push_back({leafName(p), std::move(*data)});
  }
  if (auto ok = nextcard::AddFiles({}, slot.path, "", files); !ok) {
    say("Could not write to " + slot.label + ": " + ok.error().Message());
    return;
  }
  // The image file is already changed here, so a failure is worded as a re-read problem, not as a
  // failed write.
  auto live = reinsertIfLive(slot);
  armRemount();
  if (!live)
    say("mounted, but the card could not be re-read: " + live.error().Message());
  else
    say(mountSuccessMsg(paths, slot));
}

// Succeeds without doing anything when slot 2 is empty or holds another file.
Result<void> mountDrawer::reinsertIfLive(const mountSlot& slot) {
  const DivMMC* div = zx ? DivMMCOf(*zx) : nullptr;
  if (!div || div->card2.path.empty() || !same(div->card2.path, slot.path)) return {};
  // A copy, so path and flag stay valid if the insertion changes card2.
  const secondCard was = div->card2;
  auto in = InsertSecondCard(*zx, was.path, was.protected_);
  if (!in) return Fail(in.error());
  return {};
}

void mountDrawer::mountFloppy(const mountSlot& slot, const std::vector<std::string>& paths) {
  FloppyDisk* drive = zx ? floppyDiskOf(zx->io) : nullptr;
  // What the machine wrote to the disk goes to its file before files are
  // added there, so that neither is lost.
  if (drive) {
    if (std::string refused = saveBeforeReplacingDisk(*drive); !refused.empty()) {
      say(refused);
      return;
    }
  }
  auto names = addFilesToDisk(slot.path, paths);
  if (!names) {
    say("Could not write to " + slot.label + ": " + names.error().Message());
    return;
  }
  if (drive) {
    // Loaded again because the file has changed since the drive took it in.
    if (auto ok = drive->LoadDisk(slot.path); !ok) {
      say("added to the disk, but the drive could not re-read it: " + ok.error().Message());
      return;
    }
  }
  say(floppySuccessMsg(*names, slot));
}

void mountDrawer::armRemount() {
  // Keys are sent only to a Next whose browser idle loop is found.
  if (!zx || !zx->next || !locateBrowserIdleLoop(*zx)) return;
  // Remembered apart from zx, so both keys reach the same machine if the front one changes between
  // them.
  remountZX = zx;
  remountPhase = 1;
  remountStep = 1;
}

void mountDrawer::driveRemount() {
  if (remountPhase == 0) return;
  // Counts calls, one per Tick: "m" goes out on the second call after arming, "y" on the 81st
  // after "m".
  if (remountStep > 0) {
    remountStep--;
    return;
  }
  if (!remountZX) {
    remountPhase = remountStep = 0;
    return;
  }
  SpectrumMemory& mem = remountZX->memory;
  mem.Write(kLastK, remountPhase == 1 ? 109 : 121);  // "m", then "y"
  // Set after the key code is in place, keeping the other FLAGS bits.
  mem.Write(kFlags, u8(mem.Read(kFlags) | kNewKey));
  if (remountPhase == 1) {
    remountPhase = 2;
    remountStep = 80;
  } else {
    remountPhase = remountStep = 0;
    remountZX = nullptr;
  }
}

void mountDrawer::Draw(kovui::Renderer& r, int w, int h, const kovui::Theme& th) {
  width = w;
  if (!armed && anim <= 0) return;
  if (!device) return;
  // The canvas follows the window's size.
  if (!round || round->width != w || round->height != h) {
    // The cache is made once and outlives each canvas replaced on a resize.
    if (!roundCache) roundCache = canvas::NewSharedCache();
    round = canvas::NewContext(*device, w, h, *roundCache);
    round->SetAntialias(true);
  }
  const int ch = r.LineHeight(1);
  const int n = int(slots.size());
  const int x0 = slotRowX(n, w);
  // The panel slides out from under a fixed bar's strip.
  const int top = display ? int(display->barStrip()) : 0;
  // With ch 8 and no strip, l runs from -8 to 138. The panel's bottom edge, l + ch, thus goes from
  // 0, just out of sight, to 146, leaving its top at 8. A strip shifts everything down by top.
  const int l = int(float(ch + 138) * anim) - ch + top;
  const float px = float(x0 - kSlotGap), py = float(l - 130);
  const float pw = float((kSlotWidth + kSlotGap) * n + kSlotGap), ph = float(ch + 130);
  const int a = th.Panel.A, b = th.Border.A;
  round->FillRoundRectGradient(canvasWithAlpha(th.Panel, a), canvasWithAlpha(th.Panel, int(a * 0.5 + 0.5)), px, py, pw,
                               ph, 16);
  round->SetLineWidth(1);
  round->StrokeRoundRectGradient(canvasWithAlpha(th.Border, b), canvasWithAlpha(th.Border, int(0.7 * b + 0.5)), px, py,
                                 pw, ph, 16);
  for (int i = 0; i < n; i++) {
    const mountSlot& s = slots[size_t(i)];
    const float x = float(x0 + (kSlotWidth + kSlotGap) * i), y = float(l - 116);
    const bool hover =
        float(mouseX) >= x && float(mouseX) <= x + kSlotWidth && float(mouseY) >= y && float(mouseY) <= y + 96;
    round->SetFillColor(colour(!s.target ? th.Disabled : hover ? th.ButtonHot : th.Button));
    round->FillRoundRect(x, y, kSlotWidth, 96, 10);
    round->SetStrokeColor(colour(s.target && hover ? th.DirText : th.Border));
    round->StrokeRoundRect(x, y, kSlotWidth, 96, 10);
    // The label is drawn at scale 2, so the next line starts below 8 + 2 * ch.
    const int tx = int(x) + 10, ty = int(y);
    r.DrawText(s.label, tx, ty + 8, 2, s.target ? th.Text : th.DimText);
    r.DrawText(s.contents, tx, ty + 2 * ch + 10, 1, th.DimText);
    const std::string& third = !s.target && !s.reason.empty() ? s.reason : s.free;
    if (!third.empty()) r.DrawText(third, tx, ty + 3 * ch + 10, 1, th.DimText);
  }
}

void mountDrawer::Unload() {
  if (roundCache && device) roundCache->Unload(*device);
  round.reset();
  // The toast was built on toastTxt, so it goes before the text is unloaded.
  toast.reset();
  if (toastTxt) toastTxt->Unload();
}

}  // namespace tarvo
