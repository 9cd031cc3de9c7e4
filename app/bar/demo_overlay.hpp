// The demonstration overlay: three elements of the widget kit shown on their
// own over the running machine (a drop-down menu, a file chooser and a rising
// notification), with the kit's default theme and the Sinclair face, apart
// from the menu bar's own theme and font. Nothing it shows does anything.
//
//   auto overlay = newDemoOverlay(device);          // start-up; an error: run without one
//   if (overlay && Shift held && nothing open) overlay->TriggerMenu();   // or ...Notification, ...Dialog
//   overlay->Update(w, h, input, dt);               // every frame, after the picture
//   overlay->Draw(w, h);                            // from the window's draw hook
//   overlay->Unload();                              // at shutdown
//
// Window thread only.
#pragma once

#include <memory>

#include "app/ui/toast.hpp"
#include "base/error.hpp"
#include "canvas/device.hpp"
#include "kovui/dialog.hpp"
#include "kovui/kovuisdl/bdf_text.hpp"
#include "kovui/menu.hpp"
#include "kovui/renderer.hpp"
#include "kovui/theme.hpp"

namespace tarvo {

// What the overlay has open.
inline constexpr int kDemoNothing = 0, kDemoMenu = 1, kDemoDialog = 2, kDemoNotification = 3;

class demoOverlay {
 public:
  void TriggerMenu();
  void TriggerNotification();
  void TriggerDialog();
  // One frame of the open element with the frame's kit input and frame time.
  void Update(int w, int h, const kovui::Input& in, float dt);
  // The backdrop and the open element; nothing when nothing is open.
  void Draw(int w, int h);
  // Frees the glyph textures of the overlay's face.
  void Unload();

  int kind = kDemoNothing;
  std::unique_ptr<kovuisdl::BDFText> text;
  // Draws through text in the program; tests put a recording one here.
  std::unique_ptr<kovui::Renderer> renderer;
  kovui::Theme theme;
  std::unique_ptr<kovui::Menu> menu;
  std::unique_ptr<kovui::Dialog> dialog;
  std::unique_ptr<toast> note;
};

// The overlay over the Sinclair face, drawing its notification through
// device (which must outlive it). Fails with "loading Sinclair font for demo
// overlay: %w".
[[nodiscard]] Result<std::unique_ptr<demoOverlay>> newDemoOverlay(canvas::Device& device);

// The text of the notification.
inline constexpr std::string_view kDemoNote = "Bogus notification!";

}  // namespace tarvo
