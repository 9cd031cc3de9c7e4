// File > "Export...": the machine's state captured when the entry is chosen,
// the EXPORT dialog that asks for the program's name and folder, the check
// of the target with its one warning before a file is replaced, and the
// hand-over to the export core that writes the program.
//
// The core (the program's own executable with a machine appended) is lent to
// the bar through exportCore; without it the menu entry is disabled.
// Window thread only.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/bar/bar_window.hpp"
#include "app/machine/machine.hpp"
#include "base/error.hpp"
#include "kovui/modal.hpp"
#include "pkg/settingsconfig/settings.hpp"

namespace tarvo {

class appMenuBar;

// The window the exported program opens with.
struct exportView {
  settingsconfig::Settings settings;
  bool showBorder = true, showFPS = false;
};

// A machine as the export core captured it: its model and state, the title
// the program shows and the window it opens with.
struct exportProgram {
  std::string model, title;
  std::any state;  // the core's own record of the machine
  exportView view;
};

// What the bar asks of the export core.
struct exportCore {
  std::function<Result<exportProgram>(Tarvo&, const std::string& model)> programState;
  // Writes the program at target from the executable at source.
  std::function<Result<void>(const std::string& source, const std::string& target, const exportProgram&)> ExportProgram;
  // The running executable.
  std::function<Result<std::string>()> ownPath;
};

// Whether a model can be exported: every model but the Next and the TS2068.
[[nodiscard]] bool exportableModel(std::string_view model);
// name with ".exe" added unless it ends in it in any case.
[[nodiscard]] std::string ProgramFileName(std::string_view name);

struct exportTargetResult {
  std::string path;
  bool exists = false;
  std::string why;  // the complaint; empty when the target will do
};
// The program's path for a typed name in folder, whether something is there,
// or the first complaint of the name rules.
[[nodiscard]] exportTargetResult exportTarget(const std::string& folder, std::string_view name);

// An export under way: the captured program and the machine's pause before.
struct exportJob {
  exportProgram program;
  bool wasPaused = false;
};

// The open EXPORT dialog.
class exportAsk final : public barWindow {
 public:
  std::string dir, name, why, replace;
  std::unique_ptr<kovui::Modal> modal;
  std::vector<std::string> said;  // every field's text in order; "" for the text field
  std::vector<int> whyAt;         // the complaint lines' fields
  appMenuBar* bar = nullptr;      // the host, for the frame's work
  Tarvo* machine = nullptr;       // the machine being exported

  static constexpr int kWrap = 44, kLeastWrap = 16;
  int wrap = kWrap;              // the characters a line of the dialog's text holds
  int fittedW = 0, fittedH = 0;  // the window size the wrap was chosen for

  // Rebuilds the form and the modal from the fields.
  void build();
  // Fits the dialog to a w x h window when that size is new: the modal's
  // scale, then the wrap of its lines; rebuilds when the wrap changes.
  void fit(kovui::Renderer& r, int w, int h);
  bool update(const kovui::Input& in, kovui::Renderer& r, int w, int h) override;
  void draw(kovui::Renderer& r, int w, int h, const kovui::Theme& th) override;
};

}  // namespace tarvo
