/*
 * Keeps work for a starting machine in a queue inside its atBoot slot. WhenStarted runs the work
 * at once or appends it there, and Step goes through the queue, running what is due and dropping
 * it. The object frees itself by emptying its own slot.
 */
#include "app/typing/at_boot.hpp"

#include <utility>

#include "app/typing/autorun.hpp"
#include "app/typing/boot_watch.hpp"
#include "base/log_writers.hpp"

namespace tarvo {

bool startsFromROM(const Tarvo& m) { return m.startedBy == StartedBy::ROM; }

void WhenStarted(Tarvo& m, std::string_view model, bool afterTyping, std::function<void(Tarvo&)> put) {
  if (!startsFromROM(m)) {
    put(m);
    return;
  }
  (void)WatchBoot(m, model);
  // A heldForBoot already in the slot is kept and added to, so earlier work stays ahead.
  auto* held = dynamic_cast<heldForBoot*>(m.atBoot.get());
  if (!held) {
    auto made = std::make_unique<heldForBoot>(m);
    held = made.get();
    m.atBoot = std::move(made);
  }
  held->work.push_back({afterTyping, std::move(put)});
}

void ShowSCRWhenStarted(Tarvo& m, ScreenFile f, std::string_view model, std::string path) {
  WhenStarted(m, model, true, [f = std::move(f), path = std::move(path)](Tarvo& zx) {
    if (auto ok = PutSCR(zx, f); !ok) Fprintf(logOut(), "Error loading screen {}: {}\n", path, ok.error());
  });
}

void heldForBoot::Step() {
  const bool typing = zx.typist && zx.typist->Typing();
  typed = typed || typing;
  frames++;
  const bool started = Booted(zx) || frames > kAutorunBootFrames;
  for (auto it = work.begin(); it != work.end();) {
    // Once typing was seen, only its end matters for afterTyping work, even past the frame limit.
    const bool waits = (it->afterTyping && typed) ? typing : !started;
    if (waits) {
      ++it;
      continue;
    }
    it->put(zx);
    it = work.erase(it);
  }
  if (work.empty()) zx.atBoot.reset();  // ends this object: nothing after this line
}

}  // namespace tarvo
