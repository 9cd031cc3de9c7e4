/*
 * Forwards what the menu bar asks when starting a Next to the boot chain's free functions, keeping
 * no state but the parts given at construction. The live model switch and the setup window first
 * look for a replacement in those parts and use the real function when it is unset.
 */
#include "app/program/next_services.hpp"

#include "app/deck/model_switch.hpp"
#include "app/next/boot/chain.hpp"

namespace tarvo {

namespace {

class ChainServices final : public nextStartServices {
 public:
  explicit ChainServices(NextServiceParts parts) : parts_(std::move(parts)) {}

  void detachNextBootChain(Tarvo& m) override { tarvo::detachNextBootChain(m); }
  bool switchModelLive(Tarvo& m, const std::string& key, const std::string& romDir) override {
    if (parts_.switchModelLive) return parts_.switchModelLive(m, key, romDir);
    // The tarvo:: is needed: inside the class the bare name finds this method, which would call
    // itself without end.
    return tarvo::switchModelLive(m, key, romDir);
  }
  nextFilesFound locateNextFiles(const std::string& filesDir) override {
    const NextFilesFound f = tarvo::locateNextFiles(filesDir);
    // The bar's result type differs from the boot chain's only in the case of its first letter, so
    // the fields are copied across.
    return {f.found, f.files, f.why};
  }
  std::vector<std::string> nextFilesDirs(const std::string& filesDir) override {
    return tarvo::nextFilesDirs(filesDir);
  }
  Result<std::string> nextDownloadDir(const std::string& filesDir) override { return tarvo::nextDownloadDir(filesDir); }
  Result<bool> attachNextBootChain(Tarvo& m, const nextcard::Files& f, bool readOnly, bool debug) override {
    return tarvo::attachNextBootChain(m, f, readOnly, debug);
  }
  // Only leaves a request in the machine's io; nothing is reset during this call.
  void requestHardReset(Tarvo& m) override { m.io.nextResetRequest = 2; }
  std::string describeNextChain(Tarvo& m) override {
    const nextChain* chain = chainOf(m);
    // A machine without a chain gives an empty string.
    return chain ? tarvo::describeNextChain(chain->files, chain->protected_) : std::string();
  }
  Result<std::string> insertOwnOrGivenCard(Tarvo& m, const std::string& value, bool readOnly) override {
    return tarvo::insertOwnOrGivenCard(m, value, readOnly);
  }
  std::unique_ptr<nextSetupWindow> openSetup(const std::string& folder, const std::string& note,
                                             const nextDownloadAddresses& addresses) override {
    return parts_.openSetup ? parts_.openSetup(folder, note, addresses) : newNextSetupWindow(folder, note, addresses);
  }

 private:
  NextServiceParts parts_;
};

}  // namespace

std::unique_ptr<nextStartServices> newNextStartServices(NextServiceParts parts) {
  return std::make_unique<ChainServices>(std::move(parts));
}

}  // namespace tarvo
