// The Help and Tools menu: the help, the manuals, about, acknowledgements,
// the web page and the developer tools.
#include <algorithm>
#include <filesystem>

#include "app/bar/acknowledgements.hpp"
#include "app/bar/help_texts.hpp"
#include "app/bar/menu_bar.hpp"
#include "app/bar/recent_files.hpp"
#include "app/fetch/manuals.hpp"
#include "base/version.hpp"
#include "gfx/input.hpp"
#include "kovui/dialog_fs.hpp"

namespace tarvo {

namespace {

constexpr std::string_view kConfigCopied = "DeZog configuration copied: paste it into .vscode/launch.json";

}  // namespace

// Each callback picks its opener when the row is chosen, not when the menu is built: openManualDoc
// first, then openManual, then the fallback. An opener set after the menu was made is therefore
// still used.
menuSpec appMenuBar::manualsSpec() {
  menuSpec spec;
  for (const manualEntry& row : kManuals) {
    // The capture copies the entry although the loop variable is a reference, so the callback does
    // not depend on the loop.
    spec.push_back({.label = std::string(row.title), .run = [this, row](Tarvo& m) {
                      if (openManualDoc) {
                        openManualDoc(m, row.title, row.slug);
                      } else if (openManual) {
                        openManual(kVersion, row.slug);
                      } else {
                        // No opener of the run's: the bar's own, a file as its file:// address.
                        tarvo::openManual(
                            kVersion, row.slug, manualDirs(), [this](const std::string& p) -> Result<void> {
                              if (openURL)
                                openURL(gfx::IsWebURL(p) ? p : gfx::FileURL(std::filesystem::absolute(p).string()));
                              return {};
                            });
                      }
                    }});
  }
  return spec;
}

menuSpec appMenuBar::helpSpec() {
  // Read once per build of the menu and copied into the Copy row, so the clipboard gets the
  // configuration as it was when the menu opened. Without launchConfig the text is empty, which
  // disables the Copy, Write and VS Code rows.
  const std::string config = launchConfig ? launchConfig().text : std::string();
  const bool serving = dzrpServing && dzrpServing();
  menuSpec developer = {
      {.label = "Tarvo Debugger", .title = true},
      {.label = "Debugger", .disabled = !openDebugger, .run = [this](Tarvo& m) { openDebugger(m); }},
      {.label = "Watches", .disabled = !toggleWatches, .run = [this](Tarvo& m) { toggleWatches(m); }},
      {.sep = true},
      {.label = "Remote Debugging", .title = true},
      {.label = serving ? "Stop DeZog server" : "Start DeZog server",
       .disabled = !toggleDZRP,
       .run = [this](Tarvo& m) { toggleDZRP(m); }},
      {.label = "Copy DeZog config",
       .disabled = config.empty(),
       .run =
           [this, config](Tarvo& m) {
             if (host.setClipboard) host.setClipboard(config);
             m.notice(kConfigCopied);
           }},
      {.label = "Write DeZog config...",
       .disabled = config.empty(),
       .run =
           [this](Tarvo&) {
             openProjectDialog("Write DeZog configuration into the project folder", kDialogDZRPConfig);
           }},
      {.label = "Open in VS Code...",
       .disabled = config.empty(),
       .run = [this](Tarvo&) { openProjectDialog("Open the project folder in VS Code", kDialogEditor); }},
  };
  // The Help and About callbacks capture this lambda by copy, because they run after helpSpec has
  // returned and its locals are gone.
  const auto links = [this](kovui::TextModal& w) {
    if (openURL) w.WithLinks(openURL);
  };
  return {
      {.label = "Help", .title = true},
      {.label = "Help",
       .run =
           [this, links](Tarvo&) {
             activeModal = kovui::NewTextModal("HELP", kovui::FlowParagraphs(helpText()), false);
             links(*activeModal);
           }},
      {.label = "Manuals (PDF)", .sub = manualsSpec()},
      {.label = "About...",
       .run =
           [this, links](Tarvo&) {
             std::string text(aboutText());
             const std::string version = VersionLine();
             // The search restarts at the beginning after each replacement, so the version line
             // must not contain the 11-character placeholder itself or the loop would not end.
             // Replacing before FlowParagraphs lets the real version text be wrapped.
             for (std::size_t at; (at = text.find("__VERSION__")) != std::string::npos;) text.replace(at, 11, version);
             activeModal = kovui::NewTextModal("ABOUT", kovui::FlowParagraphs(text), true);
             links(*activeModal);
           }},
      {.label = "Acknowledgements...", .run = [this](Tarvo&) { activeModal = newAcknowledgementsModal(openURL); }},
      {.label = "Tarvo website",
       .run =
           [this](Tarvo&) {
             if (openURL) openURL(kWebsite);
           }},
      {.sep = true},
      {.label = "Tools", .title = true},
      {.label = "Developer", .sub = std::move(developer)},
  };
}

// Rows for the labels that do not fit at width w, or nothing when all fit or the toolbar is
// showing. With 8 labels and the first hidden one at 6, the result is the title, rows for 6 and 7,
// and a separator ahead of the help rows.
menuSpec appMenuBar::overflowSpec(int w) {
  if (!widget || toolbarOn || toolbarT > 0) return {};
  const int n = widget->LabelCount();
  const int first = firstHiddenLabel(w);
  if (first >= n) return {};
  menuSpec spec = {{.label = "Menus", .title = true}};
  for (int i = first; i < n; ++i)
    spec.push_back({.label = widget->LabelFor(i), .run = [this, i, w](Tarvo& m) { openHiddenMenu(m, i, w); }});
  spec.push_back({.sep = true});
  return spec;
}

void appMenuBar::openHiddenMenu(Tarvo& m, int i, int w) {
  if (!widget) return;
  // Its rows as they would be made for the menu opening under its label.
  refreshMenu(m, i);
  const kovui::Rect help = helpButton(w);
  widget->Open(i, {help.X + help.W, 0, 0, stripFor(std::max(1, barK))});
}

// Builds the rows afresh at each opening, which keeps the server label and the disabled states
// current. Overflow rows go first and shift the others: Developer is entry 8 without them, and
// entry 12 with two hidden menus.
void appMenuBar::openLogoMenu(int w) {
  if (widget) widget->Close();
  logoMenu.reset();
  bankMode = false;
  pendingROM.clear();
  logoSpec = overflowSpec(w);
  for (menuEntry& e : helpSpec()) logoSpec.push_back(std::move(e));
  overflowOpen = false;
  const kovui::Rect help = helpButton(w);
  logoMenu = kovui::NewMenu({.Items = items(logoSpec),
                             .Anchor = {help.X + help.W, 0, 0, stripFor(std::max(1, barK))},
                             .Scale = scale > 0 ? scale : 2});
}

// Both project rows share this dialog; dialogKind records which action the accepted path is for.
// It asks for a file name, but the choice serves to locate the project folder, hence no overwrite
// question.
void appMenuBar::openProjectDialog(std::string_view title, int kind) {
  kovui::DialogConfig c;
  c.Mode = kovui::ModeSave;
  c.Title = std::string(title);
  c.StartDir = openStartDir("");
  c.Filters = {"json"};
  c.DefaultExt = "json";
  c.Name = "launch.json";
  c.FS = std::make_shared<kovui::OSFS>();
  c.NoOverwriteConfirm = true;
  diskDialog = kovui::NewDialog(std::move(c));
  dialogKind = kind;
}

void appMenuBar::writeDZRPConfigChosen(Tarvo& m, const std::string& path) {
  // The tarvo:: qualifier is needed: the bare name would find this member function instead of the
  // free one.
  m.notice(tarvo::writeDZRPConfigChosen(launchConfig ? launchConfig() : DZRPConfig{}, path));
}

void appMenuBar::openInVSCodeChosen(Tarvo& m, const std::string& path) {
  // Drops editors that have already ended before another one is added to the list.
  reapEditors(editors);
  m.notice(tarvo::openInVSCodeChosen(launchConfig ? launchConfig() : DZRPConfig{}, path, vscodeCommand, editors));
}

}  // namespace tarvo
