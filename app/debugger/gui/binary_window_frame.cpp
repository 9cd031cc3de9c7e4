// The Load Binary window's frame: layout, input and drawing.
#include <algorithm>

#include "app/debugger/gui/binary_window.hpp"
#include "kovui/text.hpp"
#include "kovui/text_modal.hpp"

namespace tarvo {

namespace {

bool anyKey(const kovui::Input& in, kovui::Key k) { return in.pressed(k); }

}  // namespace

// Derives the geometry from the screen and font sizes and rebuilds the list of inputs. Update and
// Draw both call it before using a rectangle, so a resize between them is picked up.
void binaryWindow::layout(kovui::Renderer& r, int screenW, int screenH) {
  kovui::Renderer& m = monoOr(r);
  scale = kovui::TextBodyScale(r, screenW);
  lineH = std::max(1, r.LineHeight(scale));
  const int h = r.LineHeight(1);
  const int charW = std::max(1, m.TextWidth("0", scale));
  const int monoH = std::max(1, m.LineHeight(scale));

  // A 16-byte dump line is 71 characters: 4 for the offset, 2 spaces, 48 of hex, 1 space and 16
  // characters. With 8 bytes it is 4 + 2 + 24 + 1 + 8 = 39, the limit used for per below.
  const int gridW = charW * 71 + 8;
  int panelW = std::max(kovui::TextPanelWidth(r, scale), 2 * h + gridW);
  panelW = std::min(panelW, screenW - 2 * h);
  const int inner = panelW - 2 * h;
  per = inner >= gridW ? 16 : inner >= charW * 39 + 8 ? 8 : 4;

  const int chkW = r.TextWidth("Start at", scale) + std::max(4, lineH / 3) + std::max(8, lineH * 8 / 10);
  int widest = chkW;
  for (const char* l : {"File", "Memory", "Address", "Bytes", "Go to"})
    widest = std::max(widest, r.TextWidth(l, scale));
  // One column wide enough for the longest label and for the check box, so the fields line up
  // across the rows.
  labelW = h + widest;

  const int fieldH = lineH + lineH / 2;
  const int step = fieldH + lineH / 3;
  const bool spaces = loadMem.spaces.size() > 1;
  const int noteH = 2 * lineH;
  const int titleH = r.LineHeight(2);
  const int tabsH = kovui::Tabs::Height(lineH);
  const kovui::TextWidthFn tw = kovui::WidthAt(r, scale);
  const int barH = std::max(fieldH, buttons.Layout({0, 0, inner, 0}, lineH, tw).height);
  // Takes the tallest of the three tabs for n rows, so the body keeps its height when the tab
  // changes.
  const auto bodyFor = [&](int n) {
    const int load = (spaces ? 4 : 3) * step + noteH;
    const int peek = (spaces ? 3 : 2) * step + lineH / 3 + lineH + n * monoH + noteH;
    const int hotH = hotHeight(r, m, scale, n) + noteH;
    return std::max({load, peek, hotH});
  };
  const auto panelFor = [&](int body) { return h + titleH + h / 2 + tabsH + h / 2 + body + h / 2 + barH + h; };
  // Drops a row at a time until the panel fits the screen with a margin. It stops at 4 rows even
  // if the panel is still too tall.
  rows = 12;
  while (rows > 4 && panelFor(bodyFor(rows)) > screenH - 2 * h) rows--;
  const int bodyH = bodyFor(rows);
  const int panelH = panelFor(bodyH);
  panel = {(screenW - panelW) / 2, std::max(0, (screenH - panelH) / 2), panelW, panelH};

  const int bx = panel.X + h;
  int y = panel.Y + h + titleH + h / 2;
  tabsArea = {bx, y, inner, tabsH};
  y += tabsH + h / 2;
  bodyArea = {bx, y, inner, bodyH};
  barArea = {bx, y + bodyH + h / 2, inner, barH};
  noteA = {bx, y + bodyH - noteH, inner, noteH};

  const int fx = bx + labelW, fw = inner - labelW, hexW = hexWidth(r, scale, 4);
  const int bodyBottom = bodyArea.Y + bodyArea.H;
  // The entries point at the window's own fields, and their order is the order Tab follows. A
  // disabled start box is left out, so the focus skips it.
  inputs.clear();
  // Stays zero when there is no selector row; Update tests for that before it takes a click as one
  // on the selector.
  memA = {};
  if (tabs.Selected == 0) {
    fileA = {fx, y, fw, fieldH};
    y += step;
    if (spaces) {
      memA = {fx, y, fw, fieldH};
      loadMem.place(memA, lineH, bodyBottom - memA.Y - fieldH);
      y += step;
    }
    addrA = {fx, y, hexW, fieldH};
    y += step;
    chkA = {bx, y, labelW, fieldH};
    startA = {fx, y, hexW, fieldH};
    inputs.push_back({&file, nullptr, fileA, 0});
    inputs.push_back({&addr.TextField, &addr, addrA, loadMem.size() - 1});
    if (!start.TextField.Disabled) inputs.push_back({&start.TextField, &start, startA, 0xFFFF});
  } else if (tabs.Selected == 1) {
    if (spaces) {
      memA = {fx, y, fw, fieldH};
      peekMem.place(memA, lineH, bodyBottom - memA.Y - fieldH);
      y += step;
    }
    pAddrA = {fx, y, hexW, fieldH};
    y += step;
    pBytesA = {fx, y, fw, fieldH};
    y += fieldH + lineH / 3;
    dumpA = {bx, y, inner, lineH + rows * monoH};
    inputs.push_back({&pAddr.TextField, &pAddr, pAddrA, peekMem.size() - 1});
    inputs.push_back({&pBytes, nullptr, pBytesA, 0});
  } else {
    // The height for zero rows is the editor's fixed part; what is left of the body above the note
    // is divided into rows.
    const int base = hotHeight(r, m, scale, 0);
    hotRows = std::max(1, (bodyH - noteH - base) / monoH);
    hot->layout(r, m, scale, labelW, hotRows, {bx, bodyArea.Y, inner, bodyH - noteH});
  }
  keepInRange();
}

// Ends editing in the fields of the three tabs and shuts their lists. keepInRange comes last
// because the start address follows the load address only when its box is no longer active.
void binaryWindow::blurAll() {
  for (kovui::TextField* f : {&file, &addr.TextField, &start.TextField, &pAddr.TextField, &pBytes})
    f->active = f->ed.drag = false;
  addr.fresh = start.fresh = pAddr.fresh = false;
  hot->goBox.blur();
  hot->goBox.keep(hot->size() - 1);
  loadMem.dropOpen = peekMem.dropOpen = hot->spacePicker.dropOpen = false;
  keepInRange();
}

void binaryWindow::focus(int index) {
  blurAll();
  // An index outside the list, such as -1, just clears the focus.
  if (index < 0 || index >= static_cast<int>(inputs.size())) return;
  binaryInput& b = inputs[static_cast<size_t>(index)];
  b.field->active = true;
  b.field->before = b.field->Text;
  b.field->ed.toEnd(kovui::RuneCount(b.field->Text));
  b.field->ed.set = true;
  b.field->ed.last = b.field->ed.caret;
  if (b.box) b.box->fresh = true;
}

void binaryWindow::updateBoxes(kovui::Renderer& r, const kovui::Input& in) {
  const kovui::TextWidthFn tw = kovui::WidthAt(r, scale);
  if (tabs.Selected == 0) {
    file.Update(fileA, lineH, tw, in);
    addr.Update(addrA.X, addrA.Y, addrA.W, addrA.H, lineH, tw, loadMem.size() - 1, in);
    startChk.Update(chkA, lineH, tw, in);
    // Sits between the check box and the start box, so a tick made in this frame enables the start
    // box at once, and an untouched start takes the new address before its own update.
    keepInRange();
    if (start.Update(startA.X, startA.Y, startA.W, startA.H, lineH, tw, 0xFFFF, in) == kovui::FieldChanged)
      startTouched = true;
  } else {
    pAddr.Update(pAddrA.X, pAddrA.Y, pAddrA.W, pAddrA.H, lineH, tw, peekMem.size() - 1, in);
    pBytes.Update(pBytesA, lineH, tw, in);
    // Runs before refreshState, so the signature holds the upper-case text. The bytes read are the
    // same in either case.
    for (char& c : pBytes.Text) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
  }
}

// Passes the input down in a fixed order: browse dialog, tabs, then the hot editor or an open
// list, then fields, keys and buttons. A stage that takes the input returns, so one click or key
// does not act twice.
int binaryWindow::Update(kovui::Renderer& r, int screenW, int screenH, const kovui::Input& in) {
  handWanted = false;
  closedBrowse.reset();
  if (browse) {
    const kovui::Status st = browse->Update(in);
    if (st == kovui::Status::Accepted) file.Text = browse->Result();
    // Moving the dialog out leaves browse null, which gives the input back to the window from the
    // next frame on.
    if (st != kovui::Status::Open) closedBrowse = std::move(browse);
    return 0;
  }
  layout(r, screenW, screenH);
  for (const kovui::Rect& t : tabs.Layout(tabsArea, lineH)) handWanted = handWanted || t.Contains(in.MouseX, in.MouseY);

  // Read before the fields see the input, as they may end their editing on this very key. Escape
  // then ends the edit without closing the window, and Enter still loads or pokes.
  bool editing = std::ranges::any_of(inputs, [](const binaryInput& b) { return b.field->Active(); });
  if (tabs.Selected == 2) editing = editing || hot->goBox.Active() || hot->spacePicker.dropOpen;

  if (tabs.Update(tabsArea, lineH, in).changed) {
    blurAll();
    // The inputs and rectangles belong to the old tab until the layout is run again.
    layout(r, screenW, screenH);
    refreshState();
    return 0;
  }
  const kovui::TextWidthFn tw = kovui::WidthAt(r, scale);

  if (tabs.Selected == 2) {
    // Remembered from before the update, so a click that shuts the list does not also press a
    // button under it.
    const bool listWasOpen = hot->spacePicker.dropOpen;
    const int used = hot->update(r, in);
    // In the go-to box Tab goes to the typed address; otherwise it flips the mode between 0 and 1,
    // unless the list is open.
    if (anyKey(in, kovui::Key::Tab)) {
      if (hot->goBox.Active()) {
        hot->goBox.blur();
        hot->goTo(hot->goBox.value());
      } else if (!hot->spacePicker.dropOpen) {
        hot->setMode(1 - hot->mode);
      }
    }
    if (anyKey(in, kovui::Key::Escape) && used == 0 && !editing) return 1;
    // The note area is drawn from the window's own fields, so the editor's message is copied over.
    note = hot->note;
    refused = hot->refused;
    setButtons();
    if (!listWasOpen && !hot->spacePicker.dropOpen) {
      if (const auto p = buttons.Update(barArea, lineH, tw, in); p.pressed) return doButton(p.id);
    }
    return 0;
  }

  spacePicker& picker = tabPicker();
  if (picker.dropOpen) {
    picker.update(lineH, in);
    refreshState();
    return 0;
  }
  if (in.LeftPressed && picker.spaces.size() >= 2 && picker.selRect.Contains(in.MouseX, in.MouseY) && !memA.IsZero()) {
    // Has to come before open, because blurAll shuts the lists.
    blurAll();
    picker.open();
    return 0;
  }
  updateBoxes(r, in);
  // Brings canLoad and canPoke up to date with what was typed in this frame, before the keys below
  // rely on them.
  refreshState();
  if (tabs.Selected == 1) {
    if (anyKey(in, kovui::Key::PageUp) && canBack) doStep(-1);
    if (anyKey(in, kovui::Key::PageDown) && canNext) doStep(1);
    if (anyKey(in, kovui::Key::PageUp) || anyKey(in, kovui::Key::PageDown)) refreshState();
  }
  if (anyKey(in, kovui::Key::Tab)) {
    int at = -1;
    for (size_t i = 0; i < inputs.size(); i++) {
      if (inputs[i].field->Active()) at = static_cast<int>(i);
    }
    // Without a focused field at is -1, which gives index 0; from the last field the remainder
    // wraps to the first.
    focus(inputs.empty() ? -1 : (at + 1) % static_cast<int>(inputs.size()));
    return 0;
  }
  if (anyKey(in, kovui::Key::Escape)) {
    if (!editing) return 1;
    return 0;
  }
  if (anyKey(in, kovui::Key::Enter) && editing) {
    if (tabs.Selected == 1) {
      doPoke();
      refreshState();
      return 0;
    }
    const int closing = doLoad() ? 1 : 0;
    // After a refused load the note and buttons are brought up to date; a closing window does not
    // need it.
    if (!closing) refreshState();
    return closing;
  }
  if (const auto p = buttons.Update(barArea, lineH, tw, in); p.pressed) {
    const int closing = doButton(p.id);
    if (!closing) refreshState();
    return closing;
  }
  return 0;
}

void binaryWindow::drawDump(kovui::Renderer& r, kovui::Renderer& m, const kovui::Theme& theme) {
  r.DrawText("In " + dumpAt + ":", dumpA.X, dumpA.Y, scale, theme.DimText);
  const int monoH = std::max(1, m.LineHeight(scale));
  int y = dumpA.Y + lineH;
  for (const std::string& line : dump) {
    // The offset is split off to get its own colour, and the rest is placed by the measured width
    // of that head.
    const std::string head = line.substr(0, 4), rest = line.size() > 4 ? line.substr(4) : "";
    m.DrawText(head, dumpA.X, y, scale, theme.DirText);
    m.DrawText(rest, dumpA.X + m.TextWidth(head, scale), y, scale, theme.Text);
    y += monoH;
  }
}

void binaryWindow::Draw(kovui::Renderer& r, int screenW, int screenH, const kovui::Theme& theme) {
  if (browse) {
    browse->Draw(r, screenW, screenH, theme);
    return;
  }
  kovui::Renderer& m = monoOr(r);
  layout(r, screenW, screenH);
  // Reads the memory again, so the dump shows what the machine has written since the last Update.
  // The hot tab is left out, as its note comes from the editor.
  if (tabs.Selected != 2) refreshState();

  kovui::Colour dim = theme.Backdrop;
  dim.A = static_cast<u8>(dim.A * 8 / 10);
  r.FillRect({0, 0, screenW, screenH}, dim);
  r.FillRect(panel, theme.Panel);
  r.StrokeRect(panel, theme.Border, theme.BorderThickness);
  const int h = r.LineHeight(1);
  r.DrawText("LOAD BINARY", panel.X + h, panel.Y + h, 2, theme.Text);
  tabs.Draw(r, tabsArea, scale, theme);

  const int bx = bodyArea.X;
  const auto label = [&](std::string_view text, kovui::Rect at) {
    r.DrawText(text, bx, at.Y + (at.H - lineH) / 2, scale, theme.Text);
  };
  const bool spaces = loadMem.spaces.size() > 1;
  if (tabs.Selected == 0) {
    label("File", fileA);
    file.Draw(r, fileA, scale, theme);
    if (spaces) loadMem.draw(r, scale, bx, "Memory", theme);
    label("Address", addrA);
    addr.Draw(r, addrA.X, addrA.Y, addrA.W, addrA.H, scale, theme);
    startChk.Draw(r, chkA, scale, theme);
    start.Draw(r, startA.X, startA.Y, startA.W, startA.H, scale, theme);
  } else if (tabs.Selected == 1) {
    if (spaces) peekMem.draw(r, scale, bx, "Memory", theme);
    label("Address", pAddrA);
    pAddr.Draw(r, pAddrA.X, pAddrA.Y, pAddrA.W, pAddrA.H, scale, theme);
    label("Bytes", pBytesA);
    pBytes.Draw(r, pBytesA, scale, theme);
    drawDump(r, m, theme);
  } else {
    hot->draw(r, m, bx, theme);
  }

  const int cw = std::max(1, r.TextWidth("0", scale));
  const std::vector<std::string> lines = kovui::WrapText(note, bodyArea.W / cw, "");
  // The note area is two lines high, so text that wraps further is cut.
  for (size_t i = 0; i < lines.size() && i < 2; i++) {
    r.DrawText(lines[i], noteA.X, noteA.Y + static_cast<int>(i) * lineH, scale,
               refused ? theme.DirText : theme.DimText);
  }
  setButtons();
  buttons.Draw(r, barArea, scale, theme);
  // Drawn after the buttons, so that an open list lies on top of the fields and the bar.
  if (tabs.Selected == 0 && spaces) loadMem.drawList(r, scale, theme);
  if (tabs.Selected == 1 && spaces) peekMem.drawList(r, scale, theme);
  if (tabs.Selected == 2) hot->spacePicker.drawList(r, scale, theme);
}

}  // namespace tarvo
