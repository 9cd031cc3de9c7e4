#include "app/typing/boot_screen.hpp"

#include <utility>

#include "app/typing/autorun.hpp"
#include "base/log_writers.hpp"

namespace tarvo {

bool startsFromROM(const Tarvo& m) { return m.cpu.PC == 0; }

void ShowSCRWhenStarted(Tarvo& m, ScreenFile f, std::string_view model, std::string path) {
  if (!startsFromROM(m)) {
    if (auto ok = PutSCR(m, f); !ok) Fprintf(logOut(), "Error loading screen {}: {}\n", path, ok.error());
    return;
  }
  m.atBoot = std::make_unique<screenAtBoot>(m, std::move(f), model, std::move(path));
}

screenAtBoot::screenAtBoot(Tarvo& m, ScreenFile f, std::string_view model, std::string path)
    : zx(m), file(std::move(f)), path(std::move(path)) {
  // A Next given a screen starts as a +3 does: its menu, with the rainbow,
  // comes after the copyright screen has stood for a while.
  boot.expectRainbow = bootRainbow(model) || m.memory.isNext();
}

void screenAtBoot::Step() {
  if (zx.typist && zx.typist->Typing()) {
    typed = true;
    return;
  }
  if (!typed) {
    boot.Update(zx);
    frames++;
    if (!boot.ready && frames <= kAutorunBootFrames) return;
  }
  if (auto ok = PutSCR(zx, file); !ok) Fprintf(logOut(), "Error loading screen {}: {}\n", path, ok.error());
  zx.atBoot.reset();  // ends this object: nothing after this line
}

}  // namespace tarvo
