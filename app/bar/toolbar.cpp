// Toolbar mode: the buttons, their layout with the overflow menu, input,
// the cursor, the tooltips and the drawing of the strip's buttons.
#include <algorithm>
#include <cmath>

#include "app/bar/bar_buttons.hpp"
#include "app/bar/menu_bar.hpp"
#include "app/card/divmmc.hpp"
#include "app/disk/fdc.hpp"
#include "app/next/boot/chain.hpp"
#include "kovui/text.hpp"

namespace tarvo {

namespace {

constexpr float kSlideSeconds = 0.22f;
constexpr double kToolbarTipDelay = 0.5;

// The pictures drawn for this toolbar; ink equals mask on every row.
const std::map<std::string, IconText> kToolbarIcons = {
    {"tape",
     {"0000/0000", "0000/0000", "0000/0000", "7ffe/7ffe", "4002/4002", "5ffa/5ffa", "566a/566a", "566a/566a",
      "5ffa/5ffa", "4002/4002", "47e2/47e2", "7ffe/7ffe", "0000/0000", "0000/0000", "0000/0000", "0000/0000"}},
    {"disk",
     {"0000/0000", "7ffe/7ffe", "4002/4002", "4fe2/4fe2", "49e2/49e2", "4fe2/4fe2", "4002/4002", "4002/4002",
      "5ffa/5ffa", "500a/500a", "500a/500a", "500a/500a", "5ffa/5ffa", "4002/4002", "7ffe/7ffe", "0000/0000"}},
    {"card",
     {"0000/0000", "1ff0/1ff0", "1010/1010", "1548/1548", "1544/1544", "1542/1542", "1002/1002", "1002/1002",
      "1002/1002", "1002/1002", "1002/1002", "1002/1002", "1ffe/1ffe", "0000/0000", "0000/0000", "0000/0000"}},
    {"snapshot",
     {"0000/0000", "0ff0/0ff0", "1008/1008", "2104/2104", "2104/2104", "2104/2104", "2104/2104", "2104/2104",
      "21e4/21e4", "2004/2004", "2004/2004", "2004/2004", "2004/2004", "1008/1008", "0ff0/0ff0", "0000/0000"}},
    {"screenshot",
     {"0000/0000", "7ffe/7ffe", "4002/4002", "4c02/4c02", "4c42/4c42", "40e2/40e2", "49f2/49f2", "5ffc/5ffc",
      "7ffe/7ffe", "0000/0000", "0000/0000", "0000/0000", "0000/0000", "0000/0000", "0000/0000", "0000/0000"}},
};

bool in(kovui::Rect r, int x, int y) { return r.Contains(x, y); }

}  // namespace

const std::map<std::string, IconText>& toolbarIconRows() { return kToolbarIcons; }

std::map<std::string, icon> parseToolbarSprites() { return parseIconTable(kToolbarIcons); }

// Both halves meet at 0.5: the first gives 4 * 0.125 = 0.5, the second, with u = 1, gives 1 - 1/2
// = 0.5. The input is not clamped, so callers keep t within 0 to 1.
float toolbarEase(float t) {
  if (t < 0.5f) return 4 * t * t * t;
  const float u = 2 - 2 * t;
  return 1 - u * u * u / 2;
}

std::vector<toolbarItem> appMenuBar::toolbarItems(Tarvo& m) {
  const bool halted = m.stopped || m.stopping;
  // Looks the action up when the button is clicked, not when the row is built, so a later change
  // to the list is picked up. n is an index into the kMenuMachine actions, so reordering them
  // would make these buttons run other entries. A missing list or an empty entry makes the click
  // do nothing.
  const auto machineAct = [this](std::size_t n) -> machineAction {
    return [this, n](Tarvo& t) {
      const auto it = actions.find(kMenuMachine);
      if (it != actions.end() && n < it->second.size() && it->second[n]) it->second[n](t);
    };
  };
  std::vector<toolbarItem> out = {
      {.icon = "recycle", .tip = "Reset", .disabled = halted, .run = machineAct(1)},
      {.icon = "play", .tip = "Play", .disabled = m.stopping || !(m.paused || m.stopped), .run = machineAct(2)},
      {.icon = "pause", .tip = "Pause", .disabled = halted || m.paused, .run = machineAct(3)},
      {.icon = "stop", .tip = "Stop", .disabled = halted, .run = machineAct(4)},
      {.icon = "tape", .tip = "Tapes", .run = [this](Tarvo& t) { openTapes(t); }, .gapBefore = true},
  };
  if (m.io.hasFDC && fdcOf(m.io) != nullptr)
    out.push_back({.icon = "disk", .tip = "Disks", .run = [this](Tarvo& t) { openDisks(t); }});
  if (m.next && chainOf(m) != nullptr && m.io.hasDivMMC && DivMMCOf(m) != nullptr)
    out.push_back({.icon = "card", .tip = "SD Cards", .run = [this](Tarvo& t) { openCards(t); }});
  out.push_back({.icon = "snapshot", .tip = "Snapshots", .run = [this](Tarvo& t) { openSnapshots(t); }});
  out.push_back({.icon = "screenshot", .tip = "Screenshots", .run = [this](Tarvo& t) { openScreenshots(t); }});
  return out;
}

void appMenuBar::refreshToolbar(Tarvo& m) {
  // The key covers the machine state that toolbarItems reads. A new condition there must be added
  // here too, or the row stays stale until another field changes.
  const toolbarKey key{.machine = &m,
                       .stopped = m.stopped,
                       .stopping = m.stopping,
                       .paused = m.paused,
                       .disks = m.io.hasFDC && fdcOf(m.io) != nullptr,
                       .cards = m.next && chainOf(m) != nullptr && m.io.hasDivMMC && DivMMCOf(m) != nullptr};
  if (toolbarBuilt && key == toolbarFor) return;
  toolbarCur = toolbarItems(m);
  toolbarFor = key;
  toolbarBuilt = true;
}

std::vector<toolbarSlot> appMenuBar::toolbarLayout(int w) const {
  const stripMetrics& sm = metrics();
  const int s = sm.stripFor(barK), g = sm.gapFor(barK), bw = s - 2;
  const int x0 = g + bw + g;
  // The row must end one gap before the help button, or one gap before the widget's decoration
  // where that lies further left.
  int limit = sm.helpButton(barK, w).X - g;
  if (widget) {
    const int dx = widget->DecorationX();
    if (dx > 0 && dx < w && dx - g < limit) limit = dx - g;
  }
  std::vector<toolbarSlot> slots;
  int x = x0;
  for (const toolbarItem& it : toolbarCur) {
    if (it.gapBefore) x += 2 * g;
    slots.push_back({it, {x, 0, bw, s}});
    x += bw;
  }
  if (slots.empty() || slots.back().rect.X + bw <= limit) return slots;
  // Drops buttons from the right until the overflow button fits after the last one kept. With s =
  // 24 and g = 4, seven buttons with one gap before the fifth run from 30 to 192. For a limit of
  // 191, keep = 6 would end at 170 + 22 = 192, too far; keep = 5 ends at 148 + 22 = 170, so the
  // overflow button stands at 148 and takes the last two. The row is not empty here, so the first
  // decrement cannot wrap.
  std::size_t keep = slots.size();
  int right = x0;
  while (true) {
    --keep;
    right = keep > 0 ? slots[keep - 1].rect.X + bw : x0;
    if (right + bw <= limit) break;
    if (keep == 0) return {};
  }
  toolbarItem more{.icon = "more", .tip = "More"};
  for (std::size_t i = keep; i < slots.size(); ++i) more.more.push_back(slots[i].item);
  slots.resize(keep);
  slots.push_back({std::move(more), {right, 0, bw, s}});
  return slots;
}

// Shares logoMenu and logoSpec with the help menu. overflowOpen tells the two apart:
// helpButtonState reads it, so the help button is not drawn pressed for this menu.
void appMenuBar::openOverflow(const toolbarSlot& slot) {
  if (widget) widget->Close();
  logoMenu.reset();
  bankMode = false;
  pendingROM.clear();
  menuSpec spec;
  for (const toolbarItem& it : slot.item.more)
    spec.push_back({.label = it.label.empty() ? it.tip : it.label, .disabled = it.disabled, .run = it.run});
  // items() reads logoSpec, so the new spec must be in place before the menu is made.
  logoSpec = std::move(spec);
  overflowOpen = true;
  logoMenu = kovui::NewMenu({.Items = items(logoSpec),
                             .Anchor = {slot.rect.X, 0, slot.rect.W, stripFor(std::max(1, barK))},
                             .Scale = scale > 0 ? scale : 2});
}

// Changes only the target, toolbarOn. toolbarT still holds the old end, so buttonsLive turns false
// at once and stays so until the slide arrives.
void appMenuBar::toggleToolbar(Tarvo& m) {
  if (widget) widget->Close();
  logoMenu.reset();
  bankMode = false;
  pendingROM.clear();
  toolbarOn = !toolbarOn;
  saveSettings(m);
}

int appMenuBar::slideOffset() const { return int(toolbarEase(toolbarT) * float(stripFor(std::max(1, barK)))); }

// Clicks, the hand cursor, hover and tooltips all pass this gate. The exact comparison needs
// toolbarT to land on 0 or 1; stopping at 0.999 would leave the buttons dead.
bool appMenuBar::buttonsLive() const {
  return state == kBarShown && !anyWindow() && (toolbarOn ? toolbarT == 1 : toolbarT == 0);
}

// Wider than the button, so a pointer pushed into the window's corner still hits it. With s = 24
// and g = 4 the button covers 4 to 26 and the zone 0 to 28, short of the first toolbar button at
// 30.
kovui::Rect appMenuBar::toggleHotZone() const {
  const stripMetrics& sm = metrics();
  const int s = sm.stripFor(barK), g = sm.gapFor(barK);
  return {0, 0, g + (s - 2) + g / 2, s};
}

kovui::Rect appMenuBar::helpHotZone(int w) const {
  const stripMetrics& sm = metrics();
  const int x = sm.helpButton(barK, w).X - sm.gapFor(barK) / 2;
  return {x, 0, w - x, sm.stripFor(barK)};
}

bool appMenuBar::barButtonsInput(Tarvo& m, int w, const kovui::Input& input) {
  if (!input.LeftPressed || !buttonsLive()) return false;
  const int mx = input.MouseX, my = input.MouseY;
  if (in(toggleHotZone(), mx, my)) {
    toggleToolbar(m);
    return true;
  }
  if (in(helpHotZone(w), mx, my)) {
    openLogoMenu(w);
    return true;
  }
  if (!toolbarOn || toolbarT < 1) return false;
  for (const toolbarSlot& s : toolbarLayout(w)) {
    if (!in(s.rect, mx, my)) continue;
    if (s.item.icon == "more") {
      openOverflow(s);
    } else if (!s.item.disabled && s.item.run) {
      s.item.run(m);
    }
    // A disabled button, or one without an action, still uses up the click.
    return true;
  }
  return false;
}

// Follows the same order of tests as barButtonsInput, so the hand matches what a click would do;
// change the two together.
bool appMenuBar::barButtonCursorWanted(int w, int mx, int my) const {
  if (!buttonsLive()) return false;
  if (in(toggleHotZone(), mx, my) || in(helpHotZone(w), mx, my)) return true;
  if (!toolbarOn || toolbarT < 1) return false;
  for (const toolbarSlot& s : toolbarLayout(w))
    if (in(s.rect, mx, my)) return !s.item.disabled;
  return false;
}

int appMenuBar::toggleButtonState(int mx, int my) const {
  if (toolbarOn) return 2;
  return buttonsLive() && in(toggleHotZone(), mx, my) ? 1 : 0;
}

int appMenuBar::helpButtonState(int w, int mx, int my) const {
  // Pressed while its menu is open, and while a menu it offered is.
  if (logoMenu && !overflowOpen) return 2;
  if (widget && widget->Active() && widget->openAway) return 2;
  return buttonsLive() && in(helpHotZone(w), mx, my) ? 1 : 0;
}

void appMenuBar::drawToolbar(kovui::Renderer& r, int w, int y0) {
  if (toolbarT <= 0) return;
  const stripMetrics& sm = metrics();
  const int s = sm.stripFor(barK), g = sm.gapFor(barK);
  // The row rises from below: at offset 0 its top is y0 + s, wholly outside this clip, and at the
  // full offset it is y0.
  r.Clip({0, y0, w, s - 1});
  const int ry = y0 + s - slideOffset();
  const bool hover = toolbarOn && toolbarT >= 1 && buttonsLive();
  for (const toolbarSlot& slot : toolbarLayout(w)) {
    const kovui::Rect& b = slot.rect;
    kovui::Colour c = slot.item.disabled ? theme.DimText : theme.SideText;
    if (hover && !slot.item.disabled && in(b, mouseX_, mouseY_)) {
      fillRounded(r, {b.X, ry + 1, b.W, s - 2}, (s - 2) / 5, packColour(theme.BarSelFill));
      c = theme.BarSelText;
    }
    if (slot.item.gapBefore) r.FillRect({b.X - g, ry + s / 4, 1, s - 2 * (s / 4)}, {255, 255, 255, 70});
    if (slot.item.icon == "more") {
      drawDots(r, {b.X, ry, b.W, s}, c);
      continue;
    }
    const icon* ic = nullptr;
    // transportSprites wins when both tables hold the name. An icon found in neither is not drawn,
    // but its button keeps its place and still takes clicks.
    if (auto it = transportSprites.find(slot.item.icon); it != transportSprites.end()) {
      ic = &it->second;
    } else if (auto jt = toolbarSprites.find(slot.item.icon); jt != toolbarSprites.end()) {
      ic = &jt->second;
    }
    if (!ic) continue;
    // Scales by whole pixels: a button 22 wide gives 1, one 46 wide gives 2. Centring uses the
    // picture's bounds, so uneven empty margins do not shift it.
    const int p = std::max(1, b.W / 16);
    const IconBox box = iconBounds(*ic);
    const int ox = b.X + (b.W - int(box.x1 - box.x0) * p) / 2, oy = ry + (s - int(box.y1 - box.y0) * p) / 2;
    for (const iconRun& run : iconRuns(*ic)) {
      if (!run.ink) continue;
      r.FillRect({ox + int(run.x - box.x0) * p, oy + int(run.y - box.y0) * p, p * int(run.n), p}, c);
    }
  }
  r.ClipEnd();
}

// The rectangles from toggleButton, helpButton and circleIconBox count from the strip's top, so y0
// is added while drawing.
void appMenuBar::paintBarButtons(kovui::Renderer& r, int w, int y0) {
  drawToolbar(r, w, y0);
  const int s = stripFor(std::max(1, barK));
  const kovui::Rect tg = toggleButton();
  drawBarButton(r, tg, y0, toggleButtonState(mouseX_, mouseY_), packColour(theme.SideText));
  const int f = std::max(2, (s - 2) / 10);
  const double e = toolbarEase(toolbarT);
  kovui::Colour glyph = theme.SideText;
  // The glyph fades to 45 percent of its alpha as the toolbar comes in: 255 ends at 114.75, cut to
  // 114.
  glyph.A = u8(std::trunc((1 - 0.55 * e) * theme.SideText.A));
  drawSlashBars(r, {tg.X + f, tg.Y + y0 + f, tg.W - 2 * f, tg.H - 2 * f}, e, packColour(glyph));
  const kovui::Rect hb = helpButton(w);
  drawBarCircle(r, hb, y0, helpButtonState(w, mouseX_, mouseY_), packColour(theme.SideText));
  kovui::Rect box = circleIconBox(hb);
  box.Y += y0;
  drawBurger(r, box, theme.SideText);
}

// An empty key means no tooltip. The toggle's key includes its text, so a change of mode counts as
// a new target and restarts the delay in drawTip.
appMenuBar::tip appMenuBar::tipTarget(int w, int mx, int my) const {
  if (!buttonsLive() || logoMenu || (widget && widget->Active())) return {};
  if (in(toggleHotZone(), mx, my)) {
    std::string text = toolbarOn ? "Menus" : "Toolbar";
    return {"toggle:" + text, text, toggleButton()};
  }
  if (in(helpHotZone(w), mx, my)) return {"help", "Help and Tools", helpButton(w)};
  if (toolbarOn && toolbarT >= 1)
    for (const toolbarSlot& s : toolbarLayout(w))
      if (in(s.rect, mx, my) && !s.item.tip.empty()) return {"item:" + s.item.tip, s.item.tip, s.rect};
  return {};
}

void appMenuBar::drawTip(int w, int y0, int mx, int my, double now) {
  const tip t = tipTarget(w, mx, my);
  if (t.key != tipKey) {
    tipKey = t.key;
    tipAt = now;
  }
  if (t.key.empty() || now - tipAt < kToolbarTipDelay) return;
  const stripMetrics& sm = metrics();
  const int k = std::max(1, barK), s = sm.stripFor(k);
  const int pad = std::max(4, 2 * k);
  const int tw = 2 * pad + sm.cellW * kovui::RuneCount(t.text) * k;
  // Centred under the button, then kept 2 pixels inside the window. With w = 640 and a tip 100
  // wide, a button 22 wide at 610 asks for 571 and gets 538. A tip wider than the window starts at
  // 2.
  const int x = std::min(std::max(2, w - tw - 2), std::max(2, t.rect.X + (t.rect.W - tw) / 2));
  const int ty = y0 + s + 3, v = k <= 2 ? 2 : k, th = k * sm.cellH + 2 * v;
  kovui::Renderer& r = *renderer;
  r.FillRect({x, ty, tw, th}, theme.Border);
  r.FillRect({x + 1, ty + 1, tw - 2, th - 2}, theme.Panel);
  r.DrawText(t.text, x + pad, ty + v, k, theme.Text);
}

void appMenuBar::updateBarCursor() {
  if (!host.windowReady || !host.windowReady()) return;
  const auto [w, h] = screenSize();
  (void)h;
  setHandCursor(host, logoHand, barButtonCursorWanted(w, mouseX_, mouseY_));
}

}  // namespace tarvo
