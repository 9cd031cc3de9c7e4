#include "app/program/machine_menu.hpp"

#include "app/deck/model_switch.hpp"

namespace tarvo {

void tickModel(appMenuBar& bar, std::string_view key) {
  for (auto& [k, on] : bar.modelChecked) *on = k == key;
}

void pickMachineModel(appMenuBar& bar, Tarvo& m, int row, int sub, const std::function<void(std::string)>& start) {
  const std::string key = bar.modelKeyAt(row, sub);
  if (key.empty()) return;
  if (m.stopped) {
    if (start) start(key);
    return;
  }
  if (bar.nextServices) {
    bar.switchModel(m, key);
  } else {
    (void)switchModelLive(m, key, bar.romDir);
  }
  tickModel(bar, key);
}

}  // namespace tarvo
