// The dock: its geometry, its reveal and slide, every key and click it takes
// (with the deck's window-wide Alt+1 to Alt+9, Alt+M and tile clicks), the
// choice of a tile, the flight to the front, renaming, drops and the reveal
// of a machine opened from a snapshot.
#include <algorithm>
#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "app/deck/deck.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "gfx/window.hpp"
#include "kovui/kovuisdl/input.hpp"
#include "kovui/text_field.hpp"

namespace tarvo {

namespace {

using namespace std::chrono_literals;

// Drives the dock from one per-frame call, Update, through state: 0 hidden, 1 sliding in, 2 shown,
// 3 sliding out. Update first lands a flight or takes window-wide input, then advances the slide,
// lays the tiles out, and gives that one geometry to hover, keys, rename, press and drop. Tiles
// share the machines' indexes, and the index one past the last machine is the New tile, so code
// indexing machines has to rule it out. Choosing another machine does not switch at once: startFly
// records the flight and hides the dock, and a later Update calls flip when the flight's time is
// up.
constexpr auto kSlide = 220ms;
constexpr auto kFlight = 380ms;
constexpr auto kEdgeRest = 100ms;
constexpr auto kRevealHold = 3s;
constexpr auto kRevealAfter = 6s;
constexpr int kEdgeStrip = 11;
constexpr int kDragSlop = 6;
constexpr float kGap = 14;
constexpr size_t kNameMax = 16;

// Gives the share of len that has passed: 55ms into a 220ms slide is 0.25. It is not capped, so a
// value of 1 or more tells Update that the slide is over; the caller caps it before easing.
float since(DeckClock::time_point now, DeckClock::time_point then, std::chrono::nanoseconds len) {
  return float(std::chrono::duration<double>(now - then).count() / std::chrono::duration<double>(len).count());
}

// The tile's width for a machine record at tile height d.
float tileWidth(const deckMachine& r, float d) {
  // A 256 by 192 picture at height 96 is 128 wide; very wide pictures stop at twice the height.
  // Both this and the 4:3 fallback are proportional to d, which the shrinking in layoutInto relies
  // on.
  if (r.thumbW > 0 && r.thumbH > 0) return std::min(float(r.thumbW) * d / float(r.thumbH), 2 * d);
  return 4 * d / 3;
}

}  // namespace

// A cubic curve, slow at both ends: 0.25 gives 0.0625, 0.5 gives 0.5 and 0.75 gives 0.9375. Above
// 1 the result runs past 1 too, so callers cap t first.
float dockEase(float t) {
  if (t < 0.5f) return 4 * t * t * t;
  const float u = 2 - 2 * t;
  return 1 - u * u * u / 2;
}

// Centres the box under the tile and makes it at least 128 wide, so on narrow tiles it sticks out
// on both sides: a tile at x 100, 80 wide, gets a box from 76 to 204. Clicking, editing and
// drawing a name share this box and must keep agreeing on it.
kovui::Rect captionBox(const gfx::RectF& tile, int line) {
  const float bw = std::max(128.0f, tile.w);
  return {int(tile.x + tile.w / 2 - bw / 2), int(tile.y + tile.h) + 2, int(bw), line + line / 2};
}

dockGeometry machineDeck::layout(i64 W, i64 H, int lineHeight) const {
  dockGeometry g;
  layoutInto(W, H, lineHeight, g);
  return g;
}

void machineDeck::layoutInto(i64 W, i64 H, int lineHeight, dockGeometry& g) const {
  g.tiles.clear();
  const float w = float(W), h = float(H);
  // Tiles are a sixth of the window's height, between 84 and 160. At 1024 by 768 with three 4:3
  // machines d is 128, and the row with its gaps and the New tile is about 706 wide.
  float d = std::clamp(h / 6, 84.0f, 160.0f);
  const float n = float(machines.size());
  auto total = [&](float dd) {
    float t = dd + 24;
    for (const auto& r : machines) t += tileWidth(*r, dd) + kGap;
    return t;
  };
  float sum = total(d);
  if (sum > w && W > 0) {
    const float gaps = kGap * n + 24;
    // Only the tiles shrink, not the gaps, so the gaps are taken out of both sides of the ratio.
    // With 500 pixels for that 706 wide row, d becomes 128 * 434 / 640, about 87, and the row fits
    // exactly. The floor of 24 wins over fitting when there are too many machines.
    if (w > gaps) d *= (w - gaps) / (sum - gaps);
    d = std::max(d, 24.0f);
    sum = total(d);
  }
  g.scale = d >= 110 ? 2 : 1;
  g.line = lineHeight * g.scale;
  float first = d;
  if (!machines.empty()) first = tileWidth(*machines.front(), d);
  // Spare room at both ends for an end tile to grow into when magnified by up to 0.45, half of it
  // to each side. It is dropped when the window has no space for it.
  float m = 0.45f * first * 0.5f;
  if (sum + 2 * m > w) m = 0;
  const float ph = float(g.line) + 28 + d;
  // At progress 0 the panel's top lies on the window's bottom edge, and at 1 the panel stands 8
  // pixels clear of it. The tiles below take their y from the panel, so they slide along.
  g.panel = {(w - sum) / 2 - m, h - (8 + ph) * progress, sum + 2 * m, ph};
  float x = g.panel.x + m + 12;
  for (const auto& r : machines) {
    const float tw = tileWidth(*r, d);
    g.tiles.push_back({x, g.panel.y + 12, tw, d});
    x += tw + kGap;
  }
  g.tiles.push_back({x, g.panel.y + 12, d, d});
}

// Does nothing while the dock is sliding in or shown, so a dock opened by key keeps byKey, and its
// selection, when the edge or a reveal asks for it again.
void machineDeck::show(bool key) {
  if (state == 1 || state == 2) return;
  if (dockOn && !dockOn()) return;
  state = 1;
  stateChangedAt = now();
  byKey = key;
  sel = front;
  addMag = 1;
  addDown = false;
  for (auto& r : machines) {
    r->mag = 1;
    r->refreshThumb();
  }
}

void machineDeck::choose(i64 index, const dockGeometry& g) {
  const i64 n = static_cast<i64>(machines.size());
  if (index == n) {
    // With no machine there is no front one to take a model from and nothing to fly over, so this
    // case comes before the preference check and the lookup of front below.
    if (n == 0) {
      add(idleModel);
      hide();
      return;
    }
    if (multiOn && !multiOn()) {
      Logf("Machines: adding machines is off (File > Preferences...)");
      Front().notice("Adding machines is off: File > Preferences... turns it on");
      return;
    }
    const std::string model = machines[static_cast<size_t>(front)]->model;
    const i64 added = add(model == "next" ? "48k" : model);
    if (added < 0) return;  // the factory said why
    machines[static_cast<size_t>(added)]->refreshThumb();
    // n was counted before add, so g.tiles[n] is still the place of the New tile, and the new
    // machine flies out of it.
    startFly(added, g.tiles[static_cast<size_t>(n)]);
    return;
  }
  if (index < 0 || index > n) return;
  if (index == front) {
    hide();
    return;
  }
  const gfx::RectF t = g.tiles[static_cast<size_t>(index)];
  const float m = machines[static_cast<size_t>(index)]->mag;
  // The flight starts from the tile as magnified on screen, grown from the middle of its bottom
  // edge as the drawing does it; the plain tile would make the picture jump.
  startFly(index, {t.x + (t.w - t.w * m) / 2, t.y + t.h - t.h * m, t.w * m, t.h * m});
}

void machineDeck::startFly(i64 index, gfx::RectF from) {
  flying = true;
  flyTo = index;
  flyFrom = from;
  flyStart = now();
  hide();
}

void machineDeck::startRename(i64 index, const dockGeometry& g, kovui::Renderer& r) {
  if (index < 0 || index >= static_cast<i64>(machines.size())) return;
  const kovui::Rect box = captionBox(g.tiles[static_cast<size_t>(index)], g.line);
  auto f = std::make_shared<kovui::TextField>();
  f->Text = machines[static_cast<size_t>(index)]->name;
  f->MaxLen = int(kNameMax);
  const int scale = g.scale;
  // The field's first input is a made-up press inside its own box, near the right end, in place of
  // the real mouse, which may be elsewhere when F2 starts the renaming.
  kovui::Input in;
  in.MouseX = box.X + box.W - 2;
  in.MouseY = box.Y + box.H / 2;
  in.LeftDown = in.LeftPressed = true;
  (void)f->Update(
      box, g.line, [&r, scale](std::string_view t) { return r.TextWidth(t, scale); }, in);
  edit = std::move(f);
  editing = index;
}

// Spaces around the text are dropped. If nothing is left the machine counts as not renamed and
// takes its name from FirstProgram again, so clearing the field undoes a rename.
void machineDeck::rename(i64 index, std::string_view text) {
  if (index < 0 || index >= static_cast<i64>(machines.size())) return;
  deckMachine& r = *machines[static_cast<size_t>(index)];
  const std::string_view t = TrimSpace(text);
  r.renamed = !t.empty();
  r.name = r.renamed ? std::string(t) : r.zx->FirstProgram();
}

// Gives the index of the place under the point, or -1 over the dock, over the reserved top or
// between tiles. With a single layout the whole remaining area counts as the front machine's
// place.
i64 machineDeck::dropSite(float x, float y, float dockTop) const {
  if (y >= dockTop) return -1;
  if (dm && y < float(dm->reservedTopHeight)) return -1;
  if (tiling == deckLayout::single) return front;
  const auto rects = tileRectsWithFront(front);
  for (size_t i = 0; i < rects.size(); i++) {
    const gfx::RectF& t = rects[i];
    if (x >= t.x && x < t.x + t.w && y >= t.y && y < t.y + t.h) return static_cast<i64>(i);
  }
  return -1;
}

bool machineDeck::addCursorWanted(i64 hovered, bool busy) const {
  if (busy || state != 2 || flying || edit || pressOn >= 0 || hovered != static_cast<i64>(machines.size()))
    return false;
  return !multiOn || multiOn();
}

// The record's small start size is set after show, which puts every mag back to 1. If the dock is
// already shown the hold starts now; otherwise revealArrived starts it when the slide ends, so the
// slide's time isn't taken from it.
void machineDeck::revealNew(deckMachine* record) {
  reveal = {};
  if (dockOn && !dockOn()) {
    hide();
    return;
  }
  show(false);
  if (record) record->mag = 0.25f;
  const auto t = now();
  reveal.on = true;
  reveal.machine = record;
  reveal.began = t;
  if (state == 2) reveal.holdUntil = t + kRevealHold, reveal.hasHold = true;
}

void machineDeck::revealArrived(DeckClock::time_point t) {
  if (reveal.on && !reveal.hasHold) reveal.holdUntil = t + kRevealHold, reveal.hasHold = true;
}

bool machineDeck::revealHolds(DeckClock::time_point t) const {
  return reveal.on && reveal.hasHold && t < reveal.holdUntil;
}

// No value means the end isn't known yet, as the hold hasn't begun. Otherwise the chevron stays
// for 3 s of hold and 6 s more, 9 s from the dock's arrival.
std::optional<DeckClock::time_point> machineDeck::revealUntil() const {
  if (!reveal.on || !reveal.hasHold) return std::nullopt;
  return reveal.holdUntil + kRevealAfter;
}

void machineDeck::revealTick(i64 hovered, DeckClock::time_point t) {
  if (!reveal.on) return;
  // A dock hidden before it fully arrived would never start the hold, and the reveal would have no
  // end; it gets a hold that is already over, leaving the 6 s.
  if (!reveal.hasHold && (state == 0 || state == 3)) reveal.holdUntil = t, reveal.hasHold = true;
  i64 index = -1;
  for (size_t i = 0; i < machines.size(); i++)
    if (machines[i].get() == reveal.machine) index = static_cast<i64>(i);
  // The reveal ends when its machine is gone, a flight starts, the pointer reaches its tile or the
  // time is up. reveal.on and hasHold are both true where revealUntil is read, so it has a value.
  if (index < 0 || flying || hovered == index || (reveal.hasHold && t >= *revealUntil())) reveal = {};
}

void machineDeck::Update(i64 w, i64 h, kovui::Renderer& r, bool busy, KeySpan own) {
  // 1. The frame, the stop animation, the cursor.
  frame++;
  finishStop();
  addHover = false;
  bool wantHand = false;
  const gfx::InputState* in = keys;
  if (!in && gfx::Current()) in = &gfx::Current()->Input();
  static const gfx::InputState kNone;
  if (!in) in = &kNone;
  // 2. The dock preference.
  if (dockOn && !dockOn()) hide();
  // 3. The pointer and Alt.
  const int line1 = r.LineHeight(1);
  const int mx = in->MouseX(), my = in->MouseY();
  const bool moved = mx != lastMouseX || my != lastMouseY;
  const bool leftPressed = in->IsMouseButtonPressed(gfx::MouseButton::Left);
  const bool leftDown = in->IsMouseButtonDown(gfx::MouseButton::Left);
  const auto t = now();
  const i64 n = static_cast<i64>(machines.size());
  // 4. The flight, or the window-wide input.
  if (flying) {
    // A flight whose target index is no longer in the list ends without a switch.
    if (t - flyStart >= kFlight || flyTo < 0 || flyTo >= n) {
      if (flyTo >= 0 && flyTo < n) flip(flyTo);
      flying = false;
    }
  } else if (!busy) {
    if (tiling != deckLayout::single && state == 0 && leftPressed) {
      const auto rects = tileRectsWithFront(front);
      for (size_t i = 0; i < rects.size(); i++) {
        const gfx::RectF& q = rects[i];
        if (static_cast<i64>(i) == front) continue;
        if (float(mx) >= q.x && float(mx) < q.x + q.w && float(my) >= q.y && float(my) < q.y + q.h) {
          flip(static_cast<i64>(i));
          break;
        }
      }
    }
    // Alt counts as held when the key went down: a quick tap lets Alt go
    // again before the frame.
    for (int d = 1; d <= 9; d++) {
      // The keypad's codes run from 1 to 9 with 0 after them, so they are counted from SDLK_KP_1,
      // while the digit row is counted from SDLK_0. Alt+1 is machine 0.
      if (in->IsKeyPressedWithAlt(SDLK_0 + d) || in->IsKeyPressedWithAlt(SDLK_KP_1 + d - 1)) {
        flip(d - 1);
        break;
      }
    }
    if (in->IsKeyPressedWithAlt(SDLK_m)) {
      if (state == 1 || state == 2) {
        hide();
      } else {
        show(true);
      }
    }
    if (state == 0) {
      if (moved || leftDown) {
        idling = false;
      } else if (!idling) {
        idling = true;
        idleSince = t;
      }
      // The place last reported stays when the pointer leaves (at the
      // window's edge, where the strip is): only a pointer in the window
      // rests in the strip. A window that changes size brings the strip to
      // a pointer at rest (a zoom key's animation passes under it): that is
      // no pointer come to the edge, and the strip counts once the pointer
      // has left it.
      const bool inStrip = in->MouseInWindow() && h - kEdgeStrip <= my && my < h;
      if (edgeH != 0 && h != edgeH) edgeArmed = false;
      edgeH = h;
      if (!inStrip) edgeArmed = true;
      if (inStrip && edgeArmed && idling && t - idleSince >= kEdgeRest) show(false);
    }
  }
  // 5. The pointer kept; the slide.
  lastMouseX = mx, lastMouseY = my;
  if (state == 1) {
    const float s = since(t, stateChangedAt, kSlide);
    progress = dockEase(std::min(s, 1.0f));
    if (s >= 1) {
      progress = 1;
      state = 2;
      revealArrived(t);
    }
  } else if (state == 3) {
    const float s = since(t, stateChangedAt, kSlide);
    progress = 1 - dockEase(std::min(s, 1.0f));
    if (s >= 1) {
      progress = 0;
      state = 0;
    }
  }
  // Each way out from here on goes through this, so the hand cursor is also taken back when the
  // dock hides: wantHand is then still false.
  const auto finish = [&] {
    // 9. The hand cursor.
    if (handCursor) handCursor(addHand, wantHand);
  };
  // 6. A hidden dock.
  if (state == 0) {
    // A press the dock hid under ends with the button.
    if (pressOn >= 0 && !leftDown) pressOn = -1, dragging = false;
    revealTick(-1, t);
    finish();
    return;
  }
  // 7. Thumbnails, magnification, hover.
  if (frame % 4 == 0)
    for (auto& m : machines) m->refreshThumb();
  dockGeometry& g = geometryRoom;
  layoutInto(w, h, line1, g);
  const float fx = float(mx), fy = float(my);
  i64 hovered = -1;
  for (size_t i = 0; i < g.tiles.size(); i++) {
    const gfx::RectF& q = g.tiles[i];
    float target = 1;
    if (fy >= g.panel.y - 48 && state == 2 && !flying) {
      const float dist = std::fabs(fx - (q.x + q.w / 2));
      if (dist < 1.5f * q.w) {
        const float s = 1 - dist / (1.5f * q.w);
        // Grows smoothly from 1 at one and a half tile widths away to 1.45 at the tile's middle;
        // at three quarters of a width s is 0.5 and the target 1.225. The real size then covers
        // 35% of the remaining way per frame.
        target = 1 + 0.45f * s * s * (3 - 2 * s);
      }
    }
    // The test has no lower limit, so a pointer on a caption also hovers its tile. The press code
    // below therefore checks the tile's bottom edge before it starts a drag.
    if (q.x <= fx && fx < q.x + q.w && fy >= g.panel.y) hovered = static_cast<i64>(i);
    if (static_cast<i64>(i) < n) {
      float& m = machines[i]->mag;
      m += (target - m) * 0.35f;
    } else {
      if (multiOn && !multiOn()) target = 1;
      // An addMag of 0 means not set yet and is read as 1, here and in the drawing.
      const float a = addMag == 0 ? 1 : addMag;
      addMag = a + (target - a) * 0.35f;
    }
  }
  addHover = hovered == n;
  wantHand = addCursorWanted(hovered, busy);
  revealTick(hovered, t);
  // The keys of the dock in the order struck, also while it slides in: Alt+M
  // then Right and Enter struck in quick succession add a machine. A key that
  // chooses, stops, renames or hides ends the dock's keys of the frame.
  const auto dockKeys = [&] {
    const auto& events = in->KeyEvents();
    bool keyed = false;
    for (std::size_t i = own.from; i < std::min(own.until, events.size()); i++) {
      if (!events[i].down) continue;
      switch (events[i].key) {
        case SDLK_F2: startRename(sel, g, r); return true;
        // The selection wraps round over n + 1 places, the New tile included. With two machines,
        // right from 2 goes to 0, and left from 0 goes to 2.
        case SDLK_RIGHT: sel = (sel + 1) % (n + 1); break;
        case SDLK_LEFT: sel = (sel + n) % (n + 1); break;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
        case SDLK_SPACE: choose(sel, g); return true;
        case SDLK_DELETE:
        case SDLK_BACKSPACE:
          if (sel >= 0 && sel < n) stop(sel);
          return true;
        case SDLK_ESCAPE: hide(); return true;
        default: continue;
      }
      keyed = true;
    }
    return keyed;
  };
  if (state == 1 && !flying && !edit && pressOn < 0 && !addDown) {
    dockKeys();
    finish();
    return;
  }
  if (state != 2 || flying) {
    finish();
    return;
  }
  // 8. The shown dock's own input.
  if (edit) {
    // The list can have become shorter while the name was edited; the field is then dropped
    // without renaming anything.
    if (editing < 0 || editing >= n) {
      edit.reset();
      editing = -1;
    } else {
      const kovui::Input kin = kitInput ? kitInput() : kovuisdl::Input();
      const int scale = g.scale;
      const int res = edit->Update(
          captionBox(g.tiles[static_cast<size_t>(editing)], g.line), g.line,
          [&r, scale](std::string_view s) { return r.TextWidth(s, scale); }, kin);
      if (res == kovui::FieldCommitted) {
        rename(editing, edit->Text);
        edit.reset();
        editing = -1;
      } else if (res == kovui::FieldReverted) {
        edit.reset();
        editing = -1;
      }
    }
  } else if (pressOn < 0) {
    if (addDown) {
      // New acts on release, and just when the pointer is still on it, so a press can be called
      // off by sliding away.
      if (!leftDown) {
        addDown = false;
        if (hovered == n) choose(n, g);
      }
    } else {
      // A resting pointer must not take the selection, or the arrow keys would lose their choice
      // to it on the next frame.
      if (hovered >= 0 && (moved || leftPressed)) sel = hovered;
      const bool keyed = dockKeys();
      if (!keyed && leftPressed) {
        i64 caption = -1;
        for (i64 i = 0; i < n; i++)
          if (captionBox(g.tiles[static_cast<size_t>(i)], g.line).Contains(mx, my)) caption = i;
        if (hovered == n) {
          addDown = true;
        } else if (hovered >= 0 &&
                   fy < g.tiles[static_cast<size_t>(hovered)].y + g.tiles[static_cast<size_t>(hovered)].h) {
          pressOn = hovered;
          pressX = mx, pressY = my;
          dragX = fx, dragY = fy;
        } else if (caption >= 0) {
          sel = caption;
          startRename(caption, g, r);
        } else if (fy < g.panel.y) {
          hide();
        }
      } else if (!keyed && !byKey && fy < g.panel.y - 48 && !revealHolds(t)) {
        hide();
      }
    }
  } else {
    // More than 6 pixels on either axis turns a press into a drag, and it stays one even if the
    // pointer comes back, so the release no longer counts as a click.
    if (!dragging && (std::abs(mx - pressX) > kDragSlop || std::abs(my - pressY) > kDragSlop)) dragging = true;
    dragX = fx, dragY = fy;
    if (!leftDown) {
      const i64 pressed = pressOn;
      const bool dragged = dragging;
      // The press is cleared before place or choose runs, so neither works with a press still
      // pending. A drop where dropSite finds no place leaves the dock open.
      pressOn = -1;
      dragging = false;
      if (pressed >= 0 && pressed < n) {
        if (dragged) {
          if (const i64 to = dropSite(fx, fy, g.panel.y); to >= 0) {
            place(pressed, to);
            hide();
          }
        } else {
          choose(pressed, g);
        }
      }
    }
  }
  finish();
}

}  // namespace tarvo
