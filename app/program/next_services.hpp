// What the menu bar asks of the Next's boot chain and cards when it starts a
// Next, served by the boot chain's own functions.
#pragma once

#include <memory>

#include "app/bar/next_start.hpp"

namespace tarvo {

// The bar's Next services. The live model switch and the first-start window
// are given by whoever has them; without them a model switch changes nothing
// and no setup window opens.
struct NextServiceParts {
  std::function<void(Tarvo&, const std::string& key, const std::string& romDir)> switchModelLive;
  std::function<std::unique_ptr<barWindow>(const std::string& folder, const std::string& note,
                                           const nextDownloadAddresses&)>
      openSetup;
};
[[nodiscard]] std::unique_ptr<nextStartServices> newNextStartServices(NextServiceParts parts = {});

}  // namespace tarvo
