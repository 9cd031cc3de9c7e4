/*
 * Runs the window that fetches the Next's firmware files: phase 0 explains and takes two
 * addresses, phase 1 follows the job, and phase 2 shows its failure. Both update() and draw()
 * rebuild the text from the current state; draw() then computes the rectangles, and the next
 * update() tests the pointer against them. update() returns 0 while the window stays, 1 when it is
 * left without the files and 2 when the job has succeeded. start() leads into phase 1 from either
 * of the other two, replacing the job.
 */
#include "app/fetch/gui/next_setup.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/text.hpp"
#include "gfx/input.hpp"
#include "kovui/progress.hpp"
#include "kovui/text.hpp"
#include "kovui/text_modal.hpp"

namespace tarvo {

namespace {

constexpr int kWrap = 66;

// The lines that ask for the missing addresses: after a refused Download,
// first a heading that names them. None when nothing is missing.
std::vector<std::string> askLines(nextcard::MissingAddresses m, bool named) {
  if (!m.Any()) return {};
  static constexpr std::string_view kDistribution =
      "the address of the distribution, which holds the card and the DivMMC ROM, in the Distribution field";
  static constexpr std::string_view kBootROM =
      "the address of a copy of nextboot.rom, the Next's boot ROM, in the Boot ROM field";
  const std::string ask = m.BootROM && m.Distribution
                              ? fmt::format("Type or paste {}, and {}.", kDistribution, kBootROM)
                              : fmt::format("Type or paste {}.", m.BootROM ? kBootROM : kDistribution);
  std::vector<std::string> out{""};
  if (named) {
    out.emplace_back(m.BootROM && m.Distribution ? "## Both addresses are missing"
                     : m.BootROM                 ? "## The boot ROM's address is missing"
                                                 : "## The distribution's address is missing");
    out.emplace_back();
  }
  const std::vector<std::string> wrapped = kovui::WrapText(ask, kWrap, "");
  out.insert(out.end(), wrapped.begin(), wrapped.end());
  return out;
}

// The most rows askLines gives: the asking page keeps room for them, so
// that it keeps its size and place as the fields are filled.
int askRoom() {
  // The heading is counted even before a Download was refused, so the panel does not grow when it
  // appears.
  int most = 0;
  for (const nextcard::MissingAddresses m : {nextcard::MissingAddresses{true, false}, {false, true}, {true, true}})
    most = std::max(most, static_cast<int>(askLines(m, true).size()));
  return most;
}

kovui::Colour faded(kovui::Colour c, double f) {
  c.A = static_cast<u8>(c.A * f);
  return c;
}

// The length of the last UTF-8 character of s.
size_t lastCharLength(std::string_view s) {
  // Steps back over the continuation bytes, those of the form 10xxxxxx, for at most four bytes in
  // all. For C3 A9 the A9 is one, so the length is 2; an empty string gives 0.
  size_t n = 1;
  while (n < s.size() && n < 4 && (static_cast<u8>(s[s.size() - n]) & 0xC0) == 0x80) n++;
  return std::min(n, s.size());
}

}  // namespace

std::pair<std::string, bool> clipboardPaste(const kovui::Input& in) {
  if (!in.ctrlChar(U'v')) return {"", false};
  return {gfx::GetClipboardText(), true};
}

nextSetup::nextSetup(std::string d, std::string n, firmwareRunFunc r, pasteFunc p, std::string dist, std::string boot)
    : dir(std::move(d)),
      distURL(std::move(dist)),
      bootURL(std::move(boot)),
      note(std::move(n)),
      run(std::move(r)),
      paste(std::move(p)) {
  content();
}

nextcard::MissingAddresses nextSetup::missing() const {
  return nextcard::Missing(firmwareOptions(dir, distURL, bootURL));
}

// Rebuilds the title, the lines and the buttons for the phase. The order of the buttons is a
// contract with update(), which knows them by index: 0 leaves or cancels, 1 downloads or tries
// again. The scroll position stays as it is, and layout() holds it within the new lines.
void nextSetup::content() {
  const std::vector<std::string> folder = kovui::WrapText(dir, kWrap, "  ");
  lines.clear();
  const auto add = [&](std::initializer_list<std::string_view> ls) {
    for (auto l : ls) lines.emplace_back(l);
  };
  const auto addAll = [&](const std::vector<std::string>& ls) { lines.insert(lines.end(), ls.begin(), ls.end()); };
  switch (phase) {
    case 0:
      title = "ZX SPECTRUM NEXT: FIRST START";
      buttons = {"Not now", "Download"};
      add({"## Why this is needed", "The ZX Spectrum Next starts from an SD card that holds its firmware",
           "and NextZXOS, and from two small ROMs. Tarvo does not include them.", "", "## What happens",
           "They are downloaded now, once. They are kept in this folder, and",
           "every later start of the Next finds them there:"});
      addAll(folder);
      add({"", "The download is about 70 MB. The card in it is then built again as",
           "one the Next's firmware accepts (1 GB; about 2.2 GB of disk is used",
           "while that runs), and the result is verified before the Next starts.", "",
           "Nothing is downloaded until you choose Download. Without the files",
           "the Next runs with the +3's ROMs. The two addresses can be changed."});
      if (!note.empty()) {
        add({"", "## Files that were found and not used"});
        addAll(kovui::WrapText(note, kWrap, "  "));
      }
      {
        const std::vector<std::string> ask = askLines(missing(), refused);
        // layout() takes these rows out of its count and puts askRoom() in their place.
        askRows = static_cast<int>(ask.size());
        addAll(ask);
      }
      break;
    case 1: {
      title = "ZX SPECTRUM NEXT: GETTING THE FILES";
      buttons = {"Cancel"};
      const nextcard::Stage stage = job ? job->State().Stage : nextcard::Stage::BootROM;
      lines.push_back(
          fmt::format("## Step {} of {}: {}", static_cast<int>(stage) + 1, nextcard::kStages, nextcard::String(stage)));
      add({"", "The files go to:"});
      addAll(folder);
      break;
    }
    default:
      title = "ZX SPECTRUM NEXT: FIRST START";
      buttons = {"Close", "Try again"};
      add({"## The files could not be made ready", ""});
      addAll(kovui::WrapText(failure ? failure->Message() : std::string(), kWrap, "  "));
      add({"", "Nothing that was already there was changed. The Next runs with the", "+3's ROMs until this succeeds."});
      break;
  }
}

// With 30 lines and 12 visible the range is 0 to 18; when all lines fit it is just 0.
void nextSetup::clampScroll() { scroll = std::clamp(scroll, 0, std::max(0, static_cast<int>(lines.size()) - visible)); }

void nextSetup::layout(kovui::Renderer& r, int W, int H) {
  const int L1 = r.LineHeight(1), L2 = r.LineHeight(2);
  const int s = kovui::TextBodyScale(r, W);
  effScale = s;
  const int bl = std::max(1, r.LineHeight(s));
  bodyLH = bl;
  const int h = L1 / 2;
  const int fh = bl + 8;
  // The window's width has the last word: with W = 300 and L1 = 10 even the minimum of 320 is cut
  // to 280.
  const int pw = std::min(std::max(kovui::TextPanelWidth(r, s), 320), W - 2 * L1);
  // The height under the text. In phase 0 two fields take 2 * (2 * bl + h + 8), the buttons bl + 8
  // and a gap h; with bl = 10 and h = 5 that is 66 + 18 + 5 = 89. It must follow the steps of u
  // below.
  const int m = phase == 0 ? 3 * h + 5 * bl + 24 : phase == 1 ? 3 * bl + 2 * h + 16 : bl + 8;
  const int n = static_cast<int>(lines.size());
  // Asking keeps the room of the longest request for an address.
  const int rows = phase == 0 ? n - askRows + askRoom() : n;
  const int ph = std::min(2 * L1 + L2 + (rows + 1) * bl + m + 8, H - 2 * L1);
  panel = {(W - pw) / 2, (H - ph) / 2, pw, ph};
  closeBx = {panel.X + pw - L1 - L2, panel.Y + L1, L2, L2};
  // When ph was not cut to the window, the body is exactly rows * bl high; otherwise the rest is
  // reached by scrolling. The 12 pixels at the right are kept for the track.
  body = {panel.X + L1, panel.Y + L1 + L2 + 8, pw - 2 * L1 - 12, std::max(ph - (2 * L1 + L2 + bl + m + 8), bl)};
  visible = std::max(1, body.H / bl);
  // Needs the new visible, and must come before the thumb is placed from scroll.
  clampScroll();
  int u = body.Y + body.H + bl;
  fields = {};
  bar = {};
  if (phase == 0) {
    for (auto& f : fields) {
      f = {body.X, u + bl, pw - 2 * L1, fh};
      u += 2 * bl + h + 8;
    }
  } else if (phase == 1) {
    bar = {body.X, u, pw - 2 * L1, fh};
    u += 2 * bl + h + 8;
  }
  btnRects.assign(buttons.size(), {});
  int right = panel.X + pw - L1;
  // From the last button to the first, so the last one ends at the panel's right margin and the
  // others stand to its left.
  for (size_t i = buttons.size(); i-- > 0;) {
    const int bw = r.TextWidth(buttons[i], s) + 2 * L1;
    btnRects[i] = {right - bw, u, bw, fh};
    right -= bw + h;
  }
  track = thumb = {};
  if (n > visible) {
    track = {body.X + body.W + 6, body.Y, 8, body.H};
    // With a track of 120 and 12 of 30 lines visible the thumb is 48 high, and at scroll 18 it
    // starts 72 down and ends with the track. The 16 keeps it large enough to grab in a long text.
    const int th = std::min(std::max(16, track.H * visible / n), track.H);
    thumb = {track.X, track.Y + scroll * (track.H - th) / (n - visible), track.W, th};
  }
}

void nextSetup::draw(kovui::Renderer& r, int w, int h, const kovui::Theme& th) {
  content();
  layout(r, w, h);
  const int L1 = r.LineHeight(1);
  r.FillRect({0, 0, w, h}, faded(th.Backdrop, 0.8));
  r.FillRect(panel, faded(th.Panel, 0.85));
  r.StrokeRect(panel, th.Border, 1);
  r.DrawText(title, panel.X + L1, panel.Y + L1, 2, th.Text);

  r.FillRect(closeBx, closeBx.Contains(mouseX, mouseY) ? th.ButtonHot : th.Button);
  r.StrokeRect(closeBx, th.Border, 1);
  r.DrawText("x", closeBx.X + (closeBx.W - r.TextWidth("x", 1)) / 2, closeBx.Y + (closeBx.H - L1) / 2, 1,
             th.ButtonText);

  r.Clip(body);
  for (int i = 0; i < visible && scroll + i < static_cast<int>(lines.size()); i++)
    kovui::DrawTextLine(r, lines[static_cast<size_t>(scroll + i)], body.X, body.Y + i * bodyLH, effScale, th);
  r.ClipEnd();
  if (track.W > 0) {
    r.FillRect(track, th.Button);
    r.FillRect(thumb, dragging ? th.Text : th.DirText);
  }

  if (phase == 0) {
    static constexpr std::array<std::string_view, 2> kLabels{"Distribution (the card and the DivMMC ROM):",
                                                             "Boot ROM:"};
    for (size_t i = 0; i < fields.size(); i++) {
      const kovui::Rect& f = fields[i];
      r.DrawText(kLabels[i], f.X, f.Y - bodyLH, effScale, th.DimText);
      r.FillRect(f, th.Field);
      std::string text = i == 0 ? distURL : bootURL;
      if (focus == static_cast<int>(i)) text += "_";
      r.Clip(f);
      r.DrawText(kovui::FitTail(r, text, effScale, f.W - 8), f.X + 4, f.Y + (f.H - bodyLH) / 2, effScale, th.Text);
      r.ClipEnd();
      if (focus == static_cast<int>(i)) {
        r.StrokeRect(f, th.SelFill, 2);
      } else {
        r.StrokeRect(f, th.Border, 1);
      }
    }
  } else if (phase == 1) {
    const firmwareState st = job ? job->State() : firmwareState{};
    kovui::DrawProgressBar(r, bar, st.Done, st.Total, th);
    r.DrawText(kovui::ProgressText(st.Done, st.Total), bar.X, bar.Y + bar.H + 2, effScale, th.Text);
  }

  for (size_t i = 0; i < buttons.size(); i++) {
    const kovui::Rect& b = btnRects[i];
    r.FillRect(b, b.Contains(mouseX, mouseY) ? th.ButtonHot : th.Button);
    r.StrokeRect(b, th.Border, 1);
    r.DrawText(buttons[i], b.X + (b.W - r.TextWidth(buttons[i], effScale)) / 2, b.Y + (b.H - bodyLH) / 2, effScale,
               th.ButtonText);
  }
}

// Steps may overshoot freely, as clampScroll() ends them all. The track and thumb are those of the
// last layout.
void nextSetup::scrollInput(const kovui::Input& in) {
  for (kovui::Key k : in.Keys) {
    switch (k) {
      case kovui::Key::Up: scroll--; break;
      case kovui::Key::Down: scroll++; break;
      case kovui::Key::PageUp: scroll -= visible; break;
      case kovui::Key::PageDown: scroll += visible; break;
      default: break;
    }
  }
  scroll -= 3 * static_cast<int>(in.Wheel);
  if (in.LeftPressed && track.W > 0 && track.Contains(mouseX, mouseY)) {
    if (thumb.Contains(mouseX, mouseY)) {
      dragging = true;
      dragOff = mouseY - thumb.Y;
    } else {
      scroll += mouseY < thumb.Y ? -visible : visible;
    }
  }
  const int n = static_cast<int>(lines.size());
  if (dragging && in.LeftDown) {
    // The reverse of the thumb's placing in layout(): with a track of 120, a thumb of 48 and 18
    // lines out of view, 36 pixels down gives 36 * 18 / 72 = 9. A thumb as high as the track has
    // no way to go, and the check avoids the division by zero.
    if (track.H > thumb.H) scroll = (mouseY - dragOff - track.Y) * (n - visible) / (track.H - thumb.H);
  } else {
    dragging = false;
  }
  clampScroll();
}

// Gives the button's index, buttons.size() for the close box and -1 for nothing. btnRects come
// from the last layout, so after a change of phase a layout must come before the next click.
int nextSetup::clicked(const kovui::Input& in) const {
  if (!in.LeftPressed) return -1;
  if (closeBx.Contains(mouseX, mouseY)) return static_cast<int>(buttons.size());
  for (size_t i = 0; i < btnRects.size(); i++)
    if (btnRects[i].Contains(mouseX, mouseY)) return static_cast<int>(i);
  return -1;
}

// The frame's keys came before its typed text (the window holds a key struck
// after text for the next frame), so they act first: Tab and Backspace, then
// the pasted and typed text.
void nextSetup::editAddress(const kovui::Input& in) {
  if (in.pressed(kovui::Key::Tab)) focus ^= 1;
  if (in.LeftPressed)
    for (int i = 0; i < 2; i++)
      if (fields[static_cast<size_t>(i)].Contains(mouseX, mouseY)) focus = i;
  std::string& text = focus == 0 ? distURL : bootURL;
  if (in.pressed(kovui::Key::Backspace) && !text.empty()) text.erase(text.size() - lastCharLength(text));
  if (paste)
    if (auto [got, ok] = paste(in); ok) text += TrimSpace(got);
  for (char32_t c : in.Chars)
    if (c > 31 && c != 127) text += kovui::EncodeRune(c);
}

void nextSetup::start() {
  // The old job must have ended before the pointer is replaced, or two could work in the same
  // folder.
  if (job) {
    job->Cancel();
    job->Join();
  }
  phase = 1;
  scroll = 0;
  // Left set, it would make update() close the window on this run's failure instead of showing it.
  cancelled = false;
  job = newFirmwareJob(dir, distURL, bootURL, run);
  job->Start();
}

int nextSetup::update(const kovui::Input& in) {
  mouseX = in.MouseX;
  mouseY = in.MouseY;
  // scrollInput() and clicked() count the lines and buttons, so these must fit the current phase.
  content();
  scrollInput(in);
  const int hit = clicked(in);
  const bool escape = in.pressed(kovui::Key::Escape), enter = in.pressed(kovui::Key::Enter);
  const int closeHit = static_cast<int>(buttons.size());
  switch (phase) {
    case 0:
      // Comes before Enter is judged, so an address pasted in the same frame counts for missing().
      editAddress(in);
      if (escape || hit == closeHit || hit == 0) return 1;
      if (enter || hit == 1) {
        if (missing().Any()) {
          // The page names what is missing, in view at its end.
          refused = true;
          content();
          scroll = static_cast<int>(lines.size());  // held to the last page at the layout
        } else {
          start();
        }
      }
      return 0;
    case 1: {
      const firmwareState st = job->State();
      if (st.Finished) {
        job->Cancel();
        job->Join();
        // Success counts even after a cancel that came too late; only a failure is read as the
        // cancel's result.
        if (!st.Err) return 2;
        if (cancelled) return 1;
        phase = 2;
        failure = st.Err;
        scroll = 0;
        return 0;
      }
      if (escape || hit == closeHit || hit == 0) {
        // This only asks the job to stop; the window stays until a later frame finds it finished.
        cancelled = true;
        job->Cancel();
      }
      return 0;
    }
    default:
      if (escape || hit == closeHit || hit == 0) return 1;
      if (enter || hit == 1) start();
      return 0;
  }
}

}  // namespace tarvo
