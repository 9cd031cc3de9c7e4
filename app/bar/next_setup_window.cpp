// The Next's first-start window as one of the bar's windows: the bar gives it
// the input and draws it while it is the first open window, and learns from it
// whether the boot files are ready once it has closed.
#include <memory>
#include <utility>

#include "app/bar/next_start.hpp"

namespace tarvo {

namespace {

class setupBarWindow final : public nextSetupWindow {
 public:
  explicit setupBarWindow(std::unique_ptr<nextSetup> w) : win_(std::move(w)) {}
  bool update(const kovui::Input& in, kovui::Renderer&, int, int) override {
    const int status = win_->update(in);
    ready_ = status == 2;
    return status == 0;
  }
  void draw(kovui::Renderer& r, int w, int h, const kovui::Theme& th) override { win_->draw(r, w, h, th); }
  bool filesReady() const override { return ready_; }
  const std::string& folder() const override { return win_->dir; }

 private:
  std::unique_ptr<nextSetup> win_;  // owns the job; its destructor cancels and joins a running one
  bool ready_ = false;
};

}  // namespace

std::unique_ptr<nextSetupWindow> newNextSetupWindow(const std::string& folder, const std::string& note,
                                                    const nextDownloadAddresses& addresses, firmwareRunFunc run,
                                                    pasteFunc paste) {
  return std::make_unique<setupBarWindow>(std::make_unique<nextSetup>(folder, note, std::move(run), std::move(paste),
                                                                      addresses.distribution, addresses.bootROM));
}

}  // namespace tarvo
