// The demonstration overlay: its triggers, its frame and its drawing.
#include "app/bar/demo_overlay.hpp"

#include "kovui/dialog_fs.hpp"
#include "kovui/kovuisdl/renderer.hpp"
#include "pkg/fonts/fonts.hpp"

namespace tarvo {

Result<std::unique_ptr<demoOverlay>> newDemoOverlay(canvas::Device& device) {
  auto face = fonts::Sinclair();
  if (!face) return std::unexpected(Wrap("loading Sinclair font for demo overlay", face.error()));
  auto o = std::make_unique<demoOverlay>();
  o->text = kovuisdl::NewBDFText(std::move(*face));
  // The renderer is handed a bare pointer to text, so the face must be built first. In the class
  // text is declared before renderer, so it is also destroyed after it.
  o->renderer = std::make_unique<kovuisdl::Renderer>(o->text.get());
  o->theme = kovui::DefaultTheme();
  o->note = newToast(*o->text, device);
  return o;
}

void demoOverlay::TriggerMenu() {
  kovui::MenuConfig cfg{.Items = {{.Label = "Bogus Item One"},
                                  {.Label = "Bogus Item Two"},
                                  {.Label = "Disabled Item", .Disabled = true},
                                  {.Label = "Close Menu"}},
                        .Anchor = {40, 40, 120, 20},
                        .Scale = 0};
  menu = kovui::NewMenu(std::move(cfg));
  kind = kDemoMenu;
}

void demoOverlay::TriggerDialog() {
  kovui::DialogConfig cfg;
  cfg.Mode = kovui::ModeOpen;
  cfg.Title = "Bogus File Dialog";
  cfg.StartDir = ".";
  cfg.FS = std::make_shared<kovui::OSFS>();
  dialog = kovui::NewDialog(std::move(cfg));
  kind = kDemoDialog;
}

void demoOverlay::TriggerNotification() {
  note->restart(kDemoNote);
  kind = kDemoNotification;
}

// Advances the element that kind names. The menu and dialog pointers are used unchecked, so kind
// may name one of them only while its pointer is set; the Trigger methods fill the pointer before
// they set kind.
void demoOverlay::Update(int w, int h, const kovui::Input& in, float dt) {
  const auto ended = [](kovui::Status s) { return s == kovui::Status::Accepted || s == kovui::Status::Cancelled; };
  switch (kind) {
    case kDemoMenu:
      if (ended(menu->Update(in))) {
        menu.reset();
        kind = kDemoNothing;
      }
      break;
    case kDemoDialog:
      if (ended(dialog->Update(in))) {
        dialog.reset();
        kind = kDemoNothing;
      }
      break;
    case kDemoNotification:
      // The toast takes no input: it ends when active goes false, and the object is kept so that
      // TriggerNotification can restart it.
      note->Update(1, kDemoNote, w, h, dt);
      if (!note->active) kind = kDemoNothing;
      break;
    default: break;
  }
}

void demoOverlay::Draw(int w, int h) {
  if (kind == kDemoNothing) return;
  // Works on a copy, so the theme keeps its own alpha and the fade does not build up from frame to
  // frame. The cast drops the fraction: 200 becomes 160, and 201 gives 160.8 and so 160 too.
  kovui::Colour back = theme.Backdrop;
  back.A = u8(float(back.A) * 0.8f);
  renderer->FillRect({0, 0, w, h}, back);
  if (kind == kDemoMenu && menu) menu->Draw(*renderer, w, h, theme);
  if (kind == kDemoDialog && dialog) dialog->Draw(*renderer, w, h, theme);
  if (kind == kDemoNotification) note->Draw(w, h);
}

void demoOverlay::Unload() {
  if (text) text->Unload();
}

}  // namespace tarvo
