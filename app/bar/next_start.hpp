// The bar's side of starting a ZX Spectrum Next: what it asks of the Next's
// boot chain, card and setup code, as one small interface that the start-up
// code fills in, the download addresses the first-start window offers, and
// that window as one of the bar's.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/bar/bar_window.hpp"
#include "app/fetch/gui/next_setup.hpp"
#include "app/machine/machine.hpp"
#include "base/error.hpp"
#include "pkg/nextcard/nextcard.hpp"
#include "pkg/nextcard/setup.hpp"

namespace tarvo {

// The download addresses of the Next's boot files that the first-start window
// offers to edit.
struct nextDownloadAddresses {
  std::string distribution;
  std::string bootROM;
};
// The window opens with the setup's own built-in addresses (one table, kept
// by nextcard and unverified there: both entries are empty for now, so the
// window asks for the boot ROM's address). Nothing is downloaded before the
// user confirms the window.
inline constexpr std::string_view kNextDistributionURL = nextcard::kDistributionURL;
inline constexpr std::string_view kNextBootROMURL = nextcard::kBootROMURL;

// What locating the boot files found.
struct nextFilesFound {
  bool usable = false;
  nextcard::Files files;
  std::string reason;  // why files that were found are not usable; empty when none were found
};

class nextStartServices {
 public:
  virtual ~nextStartServices() = default;
  virtual void detachNextBootChain(Tarvo& m) = 0;
  // Switches m live to the model, reporting its own outcome as notices;
  // gives whether m is that model now (false: it runs on as it was).
  [[nodiscard]] virtual bool switchModelLive(Tarvo& m, const std::string& key, const std::string& romDir) = 0;
  [[nodiscard]] virtual nextFilesFound locateNextFiles(const std::string& filesDir) = 0;
  // The folders searched for the boot files, in order.
  [[nodiscard]] virtual std::vector<std::string> nextFilesDirs(const std::string&) { return {}; }
  // Where the setup would put the boot files.
  [[nodiscard]] virtual Result<std::string> nextDownloadDir(const std::string& filesDir) = 0;
  // Attaches the chain; gives whether the boot card had to be opened write-protected.
  [[nodiscard]] virtual Result<bool> attachNextBootChain(Tarvo& m, const nextcard::Files& f, bool readOnly,
                                                         bool debug) = 0;
  // The port decoder's pending Next reset set to the hard kind.
  virtual void requestHardReset(Tarvo& m) = 0;
  [[nodiscard]] virtual std::string describeNextChain(Tarvo& m) = 0;
  // Puts the program's own card or the given one into slot 2; gives its message.
  [[nodiscard]] virtual Result<std::string> insertOwnOrGivenCard(Tarvo& m, const std::string& value, bool readOnly) = 0;
  // The first-start window over folder, with the note and the editable addresses.
  [[nodiscard]] virtual std::unique_ptr<nextSetupWindow> openSetup(const std::string& folder, const std::string& note,
                                                                   const nextDownloadAddresses& addresses) = 0;
};

// The first-start window (fetch/gui's nextSetup) as one of the bar's windows:
// over folder, with the note and the two addresses. A null run is
// nextcard::Setup; the paste function is the clipboard's (next_setup_window.cpp).
[[nodiscard]] std::unique_ptr<nextSetupWindow> newNextSetupWindow(const std::string& folder, const std::string& note,
                                                                  const nextDownloadAddresses& addresses,
                                                                  firmwareRunFunc run = nullptr,
                                                                  pasteFunc paste = clipboardPaste);

}  // namespace tarvo
