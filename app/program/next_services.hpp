// What the menu bar asks of the Next's boot chain and cards when it starts a
// Next, served by the boot chain's own functions.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/bar/next_start.hpp"

namespace tarvo {

// The bar's Next services. Unset parts are the real ones: the deck's live
// model switch, and the first-start window running nextcard::Setup with the
// clipboard for pasting; tests give stand-ins.
struct NextServiceParts {
  std::function<bool(Tarvo&, const std::string& key, const std::string& romDir)> switchModelLive;
  std::function<std::unique_ptr<nextSetupWindow>(const std::string& folder, const std::string& note,
                                                 const nextDownloadAddresses&)>
      openSetup;
};
[[nodiscard]] std::unique_ptr<nextStartServices> newNextStartServices(NextServiceParts parts = {});

}  // namespace tarvo
