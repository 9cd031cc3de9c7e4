/*
 * Turns typed characters into lines, lines into debugger commands, and their results and the
 * machine's stops into a transcript. AttachMachine chooses the machine and session that the rest
 * reaches through zx and cur; both are null before that and after ForgetMachine drops the attached
 * machine. HandleInput gathers a line, submit passes it to run, and run hands it to the engine or
 * leaves a script in pending for TakeScript. Closing the console resumes the machine, and
 * FollowResume closes the console when the machine was resumed from elsewhere.
 */
#include "app/debugger/gui/hud.hpp"

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "app/debugger/debugger.hpp"
#include "app/ui/transport_sprites.hpp"
#include "base/text.hpp"
#include "kovui/text.hpp"
#include "pkg/debugcmd/command.hpp"
#include "pkg/debugcmd/exec.hpp"
#include "pkg/fonts/fonts.hpp"

namespace tarvo {

namespace {

// Splits at white space and yields no empty fields. A script path with a space in it makes three
// fields, so run does not take that line as a script.
std::vector<std::string> fieldsOf(std::string_view line) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) i++;
    std::size_t j = i;
    while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j]))) j++;
    if (j > i) out.emplace_back(line.substr(i, j - i));
    i = j;
  }
  return out;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool equalFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::unique_ptr<debugHUD> makeHUD(Tarvo* m) {
  auto hud = std::make_unique<debugHUD>();
  hud->theme = kovui::DefaultTheme();
  hud->sprites = parseTransportSprites();
  hud->fontName = std::string(fonts::name::SinclairNarrow);
  hud->colours = 1;
  hud->heightFrac = 0.5f;
  hud->AttachMachine(m, "");
  return hud;
}

}  // namespace

std::string hudFontFor(std::string_view name) {
  static constexpr std::array<std::string_view, 6> kept = {"Creep",    "Spleen",      "Cozette",
                                                           "Sinclair", "HaxorMedium", "SinclairNarrow"};
  if (std::ranges::find(kept, name) != kept.end()) return std::string(name);
  return "SinclairNarrow";
}

Result<std::unique_ptr<debugHUD>> newDebugHUD(Tarvo* m) {
  auto face = fonts::SinclairNarrow();
  if (!face) return Fail(face.error());
  auto hud = makeHUD(nullptr);
  hud->text = kovuisdl::NewBDFText(std::move(*face));
  hud->renderer = kovuisdl::Renderer(hud->text.get());
  hud->draw = &hud->renderer;
  hud->cellW = hud->text->CellW();
  hud->cellH = hud->text->CellH();
  hud->AttachMachine(m, "");
  return hud;
}

std::unique_ptr<debugHUD> newDebugHUDOn(kovui::Renderer& r, int cellW, int cellH, Tarvo* m) {
  auto hud = makeHUD(nullptr);
  // The renderer is borrowed and has to outlive the console.
  hud->draw = &r;
  hud->cellW = cellW;
  hud->cellH = cellH;
  hud->AttachMachine(m, "");
  return hud;
}

// ---- attachment ----

void debugHUD::AttachMachine(Tarvo* m, std::string_view newCaption) {
  if (!m) {
    if (caption.empty()) caption = "machine";
    return;
  }
  zx = m;
  // Resumes from before the attachment count as seen, or FollowResume would close the console
  // because of them.
  resumesSeen = m->debugResumes;
  cur = &sessionFor(*m);
  if (!newCaption.empty())
    caption = std::string(newCaption);
  else if (caption.empty())
    caption = "machine";
}

hudSession& debugHUD::sessionFor(Tarvo& m) {
  auto& slot = sessions[&m];
  if (!slot) {
    slot = std::make_unique<hudSession>();
    slot->e = &Engine(m);
    slot->e->SetRunBudget(runBudget);
  }
  return *slot;
}

// Call this before the machine is destroyed: the session points to an engine the machine owns,
// SetRunBudget goes through the sessions, and a later machine at the same address would be given
// the old one.
void debugHUD::ForgetMachine(const Tarvo* m) {
  auto it = sessions.find(m);
  if (it == sessions.end()) return;
  if (it->second.get() == cur) {
    cur = nullptr;
    zx = nullptr;
  }
  sessions.erase(it);
}

// ---- opening and closing ----

void debugHUD::Toggle() {
  if (active)
    Close();
  else
    open();
}

void debugHUD::open() {
  active = true;
  opening = true;
  animStart = now();
}

void debugHUD::Close() {
  // A console already closed returns here, so the machine is not resumed a second time. The panel
  // can still slide out, since Visible also goes by anim.
  if (!active) return;
  active = false;
  opening = false;
  hotButton.clear();
  animStart = now();
  if (cur && cur->e) cur->e->ClearHits();
  if (zx) zx->ResumeDebug();
}

void debugHUD::UpdateAnim() {
  const float t = std::chrono::duration<float>(now() - animStart) / std::chrono::duration<float>(kHudAnim);
  if (t >= 1) {
    anim = opening ? 1.0f : 0.0f;
    return;
  }
  const float c = std::max(t, 0.0f);
  // Two cubic halves that meet at 0.5: at 55 ms c is 0.25 and e 0.0625, at 165 ms c is 0.75 and e
  // 0.9375. Closing runs the same curve down from 1.
  const float e = c < 0.5f ? 4 * c * c * c : 1 - (2 - 2 * c) * (2 - 2 * c) * (2 - 2 * c) / 2;
  anim = opening ? e : 1 - e;
}

// ---- settings ----

void debugHUD::SetFont(std::string_view name) {
  const std::string want = hudFontFor(name);
  if (want == fontName) return;
  auto face = fonts::Load(want);
  if (!face) return;  // the old face stays; tried again next turn
  // The new face is made before the old one is unloaded, and the renderer, built on a bare pointer
  // to the face, is then made again. A console drawing on another renderer keeps the cell size it
  // was given.
  auto next = kovuisdl::NewBDFText(std::move(*face));
  if (text) text->Unload();
  text = std::move(next);
  renderer = kovuisdl::Renderer(text.get());
  if (draw == &renderer) {
    cellW = text->CellW();
    cellH = text->CellH();
  }
  fontName = want;
  wrappedWidth = -1;  // the rows are measured in the new face
}

void debugHUD::SetRunBudget(i64 millions) {
  // Clamped before the multiplication, so a huge setting cannot overflow: 0 becomes 1,000,000 and
  // 250 becomes 100,000,000. Sessions made later take runBudget in sessionFor.
  const i64 n = std::clamp<i64>(millions, 1, 100) * 1'000'000;
  if (n == runBudget) return;
  runBudget = n;
  for (auto& [m, s] : sessions) s->e->SetRunBudget(n);
}

// ---- commands ----

void debugHUD::HandleInput(const kovui::Input& in) {
  if (!active) return;
  // Characters go in before the keys act: "ab" with Backspace in the same frame leaves "a", and
  // Enter runs the line with that frame's characters in it.
  for (char32_t c : in.Chars)
    if (c >= 32 && c != 127) input.push_back(c);
  if (in.pressed(kovui::Key::Backspace) && !input.empty()) input.pop_back();
  if (in.pressed(kovui::Key::Enter)) submit();
}

void debugHUD::submit() {
  std::string line;
  for (char32_t c : input) line += kovui::EncodeRune(c);
  input.clear();
  run(trimmed(line));
}

void debugHUD::println(std::string_view s) {
  if (!cur) return;
  std::size_t start = 0;
  // "a\nb" gives two lines, "a\n" gives "a" and an empty one. Afterwards the oldest lines over the
  // limit go: of 203, the first 3.
  while (true) {
    const std::size_t nl = s.find('\n', start);
    cur->scroll.emplace_back(s.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  if (cur->scroll.size() > kHudTranscriptLines)
    cur->scroll.erase(cur->scroll.begin(), cur->scroll.end() - kHudTranscriptLines);
}

void debugHUD::run(std::string_view line) {
  if (line.empty()) return;
  // Without a machine there is no transcript and no engine: the line is
  // dropped until the console is attached again.
  if (!cur || !zx) return;
  println(fmt::format("> {}", line));
  const std::vector<std::string> fields = fieldsOf(line);
  if (fields.size() == 2 && equalFold(fields[0], "script")) {
    runScript(fields[1]);
    return;
  }
  debug::Engine& e = *cur->e;
  // Set before ParseFor, which is given the engine, and set again for each line because another
  // machine may be attached by then.
  e.SetTarget(zx->memory.isNext() ? disasm::TargetZ80N : disasm::TargetZ80);
  auto cmd = debugcmd::ParseFor(&e, line);
  if (!cmd) {
    println(fmt::format(" error: {}", cmd.error()));
    return;
  }
  if (cmd->Kind == debugcmd::CommandKind::Reset) {
    zx->Reset();
    println(" machine reset");
    return;
  }
  auto out = debugcmd::Exec(e, *cmd);
  if (!out) {
    println(fmt::format(" error: {}", out.error()));
    return;
  }
  // Such a command may change what the Watches window lists. The window is opened when there is a
  // first argument and it does not begin with "-".
  if (cmd->Kind == debugcmd::CommandKind::View || cmd->Kind == debugcmd::CommandKind::Stop) {
    watches.viewsChanged();
    if (!cmd->Args.empty() && !cmd->Args[0].starts_with("-")) watches.Show();
  }
  if (out->Quit)
    Close();
  else if (!out->Text.empty())
    println(out->Text);
}

void debugHUD::runScript(const std::string& path) {
  auto script = ParseScriptFile(path);
  if (!script) {
    println(fmt::format(" error: {}", script.error()));
    return;
  }
  const std::string model = modelName && zx ? modelName(*zx) : std::string();
  // Counted now, because the script is moved into the scheduler on the next line.
  const std::size_t n = script->Actions.size();
  // This replaces a script that was not yet taken. The Close below then resumes the machine.
  pending = hudScript{zx, NewScheduler(std::move(*script), ".", "tarvo", model)};
  println(
      fmt::format(" script {}: {}, running", std::filesystem::path(path).filename().string(), CountOf(n, "action")));
  Close();
}

hudScript debugHUD::TakeScript() {
  if (!pending) return {};
  hudScript s = std::move(*pending);
  // Moving out leaves the optional engaged; without the reset the next call would return the
  // machine with a null scheduler.
  pending.reset();
  return s;
}

std::string debugHUD::LoadSymbols(const std::string& path) {
  if (!zx || !cur || !cur->e) return "";
  println("> sym " + path);
  // The command is built directly and not parsed, so a path with spaces stays one argument.
  debugcmd::Command cmd{.Kind = debugcmd::CommandKind::Sym, .Args = {path}};
  auto out = debugcmd::Exec(*cur->e, cmd);
  const std::string said = out ? out->Text : fmt::format(" error: {}", out.error());
  println(said);
  return std::string(trimmed(said));
}

// ---- stops ----

void debugHUD::reportStop(const std::string& why) {
  println(" stopped: " + why);
  if (cur && cur->e) println(debugcmd::RenderRegs(cur->e->Regs()));
  watches.Show();
}

bool debugHUD::PollGateStop() {
  if (!zx) return false;
  auto why = zx->TakeDebugStop();
  if (!why) return false;
  reportStop(debug::StopString(why));
  return true;
}

bool debugHUD::PollLiveStop() {
  if (!cur || !cur->e) return false;
  auto fired = cur->e->PollStops();
  if (!fired) return false;
  reportStop(debug::StopString(debug::StopReason{*fired}));
  return true;
}

void debugHUD::FollowResume() {
  if (!zx) return;
  // Close comes first, so whatever its own ResumeDebug adds to the count is marked as seen. The
  // count is also followed while closed, or an earlier resume would close the console once it
  // opened.
  if (active && zx->debugResumes != resumesSeen) Close();
  resumesSeen = zx->debugResumes;
}

// ---- the Watches window ----

bool debugHUD::UpdateWatches(int width, int height, const kovui::Input& in) {
  if (!cur) return false;
  return watches.Update(*draw, cur->e, width, height, in);
}

void debugHUD::DrawWatches(int width, int height) {
  if (!cur) return;
  watches.Draw(*draw, cur->e, width, height, theme);
}

// ---- the window's side ----

void openForFront(debugHUD& hud, const hudHost& host) {
  if (host.hasDeck) {
    Tarvo* front = host.front ? host.front() : nullptr;
    if (!front) return;
    hud.AttachMachine(front, host.frontCaption ? host.frontCaption() : std::string());
    if (host.hideDock) host.hideDock();
  }
  // A console already open has just been moved to the front machine; opening it again would
  // restart the animation.
  if (!hud.active) hud.open();
}

void showDebugger(debugHUD& hud, const hudHost& host) {
  if (hud.active)
    hud.Close();
  else
    openForFront(hud, host);
}

}  // namespace tarvo
