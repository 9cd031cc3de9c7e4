// The Manage Screenshots window as the bar hosts it.
#include "app/bar/menu_bar.hpp"
#include "app/capture/gui/screenshots_window.hpp"

namespace tarvo {

namespace {

// Adapts the screenshots window to the bar's interface and owns it.
class shotsBarWindow final : public barWindow {
 public:
  explicit shotsBarWindow(std::unique_ptr<screenshotsWindow> w) : w_(std::move(w)) {}
  ~shotsBarWindow() override { w_->close(); }
  bool update(const kovui::Input& in, kovui::Renderer& r, int w, int h) override {
    // A result of 1 means the window is finished; false passes that on to the bar. The destructor
    // closes again, so close() must stand a second call.
    if (w_->Update(r, w, h, in) != 1) return true;
    w_->close();
    return false;
  }
  void draw(kovui::Renderer& r, int w, int h, const kovui::Theme& th) override { w_->Draw(r, w, h, th); }

 private:
  std::unique_ptr<screenshotsWindow> w_;
};

}  // namespace

void appMenuBar::openScreenshots(Tarvo& /*m*/) {
  if (widget) widget->Close();
  logoMenu.reset();
  bankMode = false;
  pendingROM.clear();
  // Made on first use and kept for later openings. The window only borrows it, so it must outlive
  // the window.
  if (!shotTextureStore) shotTextureStore = shotTexturesGPU();
  auto w = newScreenshotsWindow(screenshotsDir, shotTextureStore.get());
  w->out = out;
  shots = std::make_unique<shotsBarWindow>(std::move(w));
}

}  // namespace tarvo
