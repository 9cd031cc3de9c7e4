#include "app/typing/boot_watch.hpp"

#include <utility>

namespace tarvo {

bootWatch::bootWatch(const Tarvo& m, std::string model) : model(std::move(model)), zx(m) {}

void bootWatch::Frame() {
  // Whether the start-up ends on the rainbow is asked at the first look, once
  // the start-up code has attached what the machine starts from.
  if (boot.frame == 0) boot.expectRainbow = bootRainbowOf(zx, model);
  boot.Update(zx);
}

void bootWatch::Restart() { boot = BootDetector{}; }

bootWatch& WatchBoot(Tarvo& m, std::string_view model) {
  if (auto* w = dynamic_cast<bootWatch*>(m.bootWatch.get())) return *w;
  return WatchBootAnew(m, model);
}

bootWatch& WatchBootAnew(Tarvo& m, std::string_view model) {
  auto w = std::make_unique<bootWatch>(m, std::string(model));
  bootWatch& made = *w;
  m.bootWatch = std::move(w);
  return made;
}

const bootWatch* watchOf(const Tarvo& m) { return dynamic_cast<const bootWatch*>(m.bootWatch.get()); }

bool Booted(const Tarvo& m) { return m.bootWatch && m.bootWatch->Booted(); }

bool bootRainbowOf(const Tarvo& m, std::string_view model) {
  // A Next without its boot chain runs the +3's ROMs: its menu, with the
  // rainbow, comes after the copyright screen has stood for a while.
  return bootRainbow(m.romsOf.empty() ? model : std::string_view(m.romsOf)) || (m.memory.isNext() && !m.next);
}

}  // namespace tarvo
