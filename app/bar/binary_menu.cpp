// The Load Binary window as the bar hosts it: the monospaced face handed to
// it every frame, and the load's message shown as a notice when it closes.
#include <optional>

#include "app/bar/menu_bar.hpp"
#include "app/debugger/gui/binary_window.hpp"

namespace tarvo {

namespace {

class binaryBarWindow final : public barWindow {
 public:
  binaryBarWindow(appMenuBar& bar, Tarvo& m, int tab) : bar_(bar), m_(m), w_(newBinaryWindow(m, tab)) {}
  bool update(const kovui::Input& in, kovui::Renderer& r, int w, int h) override {
    giveMono();
    if (w_->Update(r, w, h, in) != 1) return true;
    if (!w_->said.empty()) m_.notice(w_->said);
    return false;
  }
  void draw(kovui::Renderer& r, int w, int h, const kovui::Theme& th) override {
    giveMono();
    w_->Draw(r, w, h, th);
  }
  [[nodiscard]] bool handWanted() const override { return w_->handWanted; }
  std::unique_ptr<kovui::Dialog> takeClosedDialog() override { return std::move(w_->closedBrowse); }

 private:
  // The bar's monospaced face once the window is open; before that (and in
  // headless runs) the window draws its grid with the bar's own renderer.
  void giveMono() {
    if (!bar_.host.windowReady || !bar_.host.windowReady()) {
      w_->mono = nullptr;
      return;
    }
    mono_.emplace(bar_.monoRenderer());
    w_->mono = &*mono_;
  }

  appMenuBar& bar_;
  Tarvo& m_;
  std::unique_ptr<binaryWindow> w_;
  std::optional<kovuisdl::Renderer> mono_;
};

}  // namespace

void appMenuBar::openBinary(Tarvo& m, int tab) {
  if (widget) widget->Close();
  logoMenu.reset();
  bankMode = false;
  pendingROM.clear();
  bin = std::make_unique<binaryBarWindow>(*this, m, tab);
}

}  // namespace tarvo
