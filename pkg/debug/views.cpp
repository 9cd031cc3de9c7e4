// The engine's groups of views, their stops and the stop check that the runs
// and the gate make after every instruction while a view has a stop.
#include <algorithm>

#include "base/text.hpp"
#include "pkg/debug/engine.hpp"

namespace debug {

namespace {

bool sameName(std::string_view a, std::string_view b) { return tarvo::ToLower(a) == tarvo::ToLower(b); }

}  // namespace

// ---- groups ----

std::optional<Engine::ViewPlace> Engine::FindView(std::string_view name) {
  // The first match in group order wins. The result points into the vectors, so adding or removing
  // a view or group can leave it dangling.
  for (ViewGroup& g : views) {
    for (View& v : g.Views) {
      if (sameName(v.Name, name)) return ViewPlace{&g, &v};
    }
  }
  return std::nullopt;
}

// An empty group name leaves a known view in its group and puts a new one into the default group.
void Engine::SetView(std::string_view group, View view) {
  const auto stored = FindView(view.Name);
  std::string name(group);
  // Copied, not referenced: RemoveView below may erase the group that owns this name.
  if (name.empty()) name = stored ? stored->Group->Name : std::string(kDefaultViewGroup);
  if (stored) {
    // Replacing in place keeps the view's position in its group; the old view's stop goes with it.
    if (sameName(stored->Group->Name, name)) {
      *stored->View = std::move(view);
      return;
    }
    RemoveView(view.Name);
  }
  // Searched only after the removal, which can erase a group and shift the others. "stats" joins
  // an existing "Stats", whose spelling stays.
  const auto g = std::ranges::find_if(views, [&](const ViewGroup& g) { return sameName(g.Name, name); });
  if (g != views.end()) {
    g->Views.push_back(std::move(view));
    return;
  }
  views.push_back(ViewGroup{std::move(name), false, {std::move(view)}});
}

bool Engine::RemoveView(std::string_view name) {
  for (auto g = views.begin(); g != views.end(); ++g) {
    const auto v = std::ranges::find_if(g->Views, [&](const View& v) { return sameName(v.Name, name); });
    if (v == g->Views.end()) continue;
    g->Views.erase(v);
    // No empty group is kept. Both erasures invalidate the iterators, hence the return at once.
    if (g->Views.empty()) views.erase(g);
    return true;
  }
  return false;
}

int Engine::ViewCount() const {
  int n = 0;
  for (const ViewGroup& g : views) n += static_cast<int>(g.Views.size());
  return n;
}

// ---- stops ----

bool Engine::SetStop(std::string_view name, StopOp op, u32 value, std::string text) {
  const auto place = FindView(name);
  if (!place) return false;
  View& v = *place->View;
  v.Stop = Condition{StopCond{op, value, std::move(text)}, false, {}};
  v.Hit = false;
  // Seeding takes the present state as already seen: "== 10" set while the value is 10 fires only
  // after it has left 10 and come back.
  seedStop(v);
  return true;
}

int Engine::StopCount() const {
  int n = 0;
  for (const ViewGroup& g : views)
    n += static_cast<int>(std::ranges::count_if(g.Views, [](const View& v) { return v.Stop.Armed(); }));
  return n;
}

int Engine::ClearStops() {
  int n = 0;
  for (ViewGroup& g : views) {
    for (View& v : g.Views) {
      if (v.Stop.Armed()) n++;
      v.Stop = Condition{};
      v.Hit = false;
    }
  }
  return n;
}

void Engine::ClearHits() {
  for (ViewGroup& g : views)
    for (View& v : g.Views) v.Hit = false;
}

// A stored view of the same name is shown in place of the one passed in, and it is looked up after
// the symbols are synced.
std::string Engine::FormatView(const View& view) {
  SyncSymbols();
  const auto stored = FindView(view.Name);
  const View& v = stored ? *stored->View : view;
  return v.Format(ViewReader(v));
}

// ---- the stop check ----

void Engine::seedStop(View& view) {
  if (!view.Stop.Armed()) return;
  view.Stop.Seed(ViewReader(view), view);
}

// Clears the hit marks of unarmed views too; the result tells whether some stop is armed.
bool Engine::reseedStops() {
  SyncSymbols();
  bool any = false;
  for (ViewGroup& g : views) {
    for (View& v : g.Views) {
      v.Hit = false;
      if (!v.Stop.Armed()) continue;
      seedStop(v);
      any = true;
    }
  }
  return any;
}

// If two stops fire at once, the first in group order is reported. The other has advanced as well,
// so it does not fire at the next check for the same change.
std::optional<StopCondition> Engine::checkStops() {
  std::optional<StopCondition> first;
  for (ViewGroup& g : views) {
    for (View& v : g.Views) {
      if (!v.Stop.Armed()) continue;
      const ByteReader read = ViewReader(v);
      // Every armed view is tested, so their last readings advance together.
      if (!v.Stop.Fired(read, v) || first) continue;
      v.Hit = true;
      // The PC is left unset here; stopAfter fills it in, while PollStops returns the stop without
      // one.
      first = StopCondition{v.Name, v.StopString(), v.Format(read), 0, false};
    }
  }
  return first;
}

std::optional<StopReason> Engine::stopAfter(u16 pc) {
  auto fired = checkStops();
  if (!fired) return std::nullopt;
  fired->PC = pc;
  fired->HasPC = true;
  return end(std::move(*fired));
}

std::optional<StopCondition> Engine::PollStops() {
  SyncSymbols();
  auto fired = checkStops();
  if (fired) lastStop = *fired;
  return fired;
}

}  // namespace debug
