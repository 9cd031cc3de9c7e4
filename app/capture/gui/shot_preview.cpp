// The preview: one file of the screenshots window large over a dimmed screen.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/capture/gui/screenshots_window.hpp"
#include "app/ui/text_fit.hpp"

namespace tarvo {

// Opens one listed file as a preview, steps an animation through its frames and draws the picture
// above a wrapped caption. openPreview fills the shared view, which updateView and drawPreview
// dereference unchecked, so both need an open preview. A file that fails to load still opens one,
// holding an error in place of the picture. The texture's handle is kept in the view, and
// closePreview gives it back before the view goes.
std::vector<std::string> shotPreview::lines() const {
  std::string second = fmt::format("{}, {}", humanBytes(file.Size), shotWhen(file));
  if (pic && !pic->Frames.empty()) {
    second = fmt::format("{}x{}, {}", pic->Frames[0].width, pic->Frames[0].height, second);
    if (pic->Frames.size() >= 2) {
      int sum = 0;
      for (int d : pic->Delays) sum += d;
      // Delays are hundredths of a second: two frames of 10 and 20 sum to 30 and read "2 frames,
      // 0.3 seconds".
      second += fmt::format(", {} frames, {:.1f} seconds", pic->Frames.size(), sum / 100.0);
    }
  }
  return {file.Name, second, "Left and Right show the screenshots beside it. Escape or a click closes it."};
}

void screenshotsWindow::openPreview(int index) {
  // An index outside the list leaves the preview that is open untouched.
  if (index < 0 || index >= static_cast<int>(all.size())) return;
  closePreview();
  shotPreview p;
  p.file = all[index];
  if (auto got = loadShotPicture(p.file.Path, false); !got) {
    p.err = got.error();
  } else if (got->Frames.empty()) {
    p.err = Error("it has no picture in it");
  } else {
    p.pic = std::move(*got);
  }
  if (!p.err && textures) {
    p.tex = uploadTexture(*textures, p.pic->Frames[0], p.pix);
    p.made = p.tex != 0;
  }
  view = std::move(p);
  // updateView steps from list.Selected, so it has to follow the file shown.
  list.Selected = index;
}

void screenshotsWindow::closePreview() {
  if (view && view->made && textures) textures->unload(view->tex);
  view.reset();
}

void screenshotsWindow::updateView(const kovui::Input& in) {
  // This reference points into view, which openPreview and closePreview replace; each branch that
  // calls one returns at once so that v is not used afterwards.
  shotPreview& v = *view;
  v.clock += in.Dt;
  const int at = list.Selected, n = static_cast<int>(all.size());
  for (kovui::Key k : in.Keys) {
    switch (k) {
      case kovui::Key::Enter:
      case kovui::Key::Escape: closePreview(); return;
      case kovui::Key::Up:
      case kovui::Key::Left:
        if (at > 0) openPreview(at - 1);
        return;
      case kovui::Key::Down:
      case kovui::Key::Right:
        if (at + 1 < n) openPreview(at + 1);
        return;
      default: break;
    }
  }
  if (in.LeftPressed) {
    closePreview();
    return;
  }
  if (v.err || !v.pic || v.pic->Frames.size() < 2) return;
  const std::vector<int>& delays = v.pic->Delays;
  int total = 0;
  // Counting a delay of 0 as 1 gives such a frame a turn and matches the running sum below.
  for (int d : delays) total += std::max(1, d);
  int show = 0;
  if (!delays.empty()) {
    // The clock wraps round the whole length. With delays 10 and 20, a clock of 0.5 gives 50 % 30
    // = 20; the running sum passes that at 30, so frame 1 shows.
    const long pos = static_cast<long>(v.clock * 100) % std::max(1, total);
    int run = 0;
    show = static_cast<int>(delays.size()) - 1;
    for (std::size_t i = 0; i < delays.size(); ++i) {
      run += std::max(1, delays[i]);
      if (run > pos) {
        show = static_cast<int>(i);
        break;
      }
    }
  }
  // Delays may outnumber the frames, so the index is held to the last frame.
  show = std::min(show, static_cast<int>(v.pic->Frames.size()) - 1);
  if (show == v.frame) return;
  v.frame = show;
  const imaging::Picture& f = v.pic->Frames[show];
  const std::size_t bytes = static_cast<std::size_t>(f.width) * f.height * 4;
  // A frame with fewer bytes than its size calls for is skipped, as the copy would read past its
  // end.
  if (f.pixels.size() < bytes) return;
  if (v.pix.size() < bytes) v.pix.resize(bytes);
  std::copy_n(f.pixels.begin(), bytes, v.pix.begin());
  // Alpha is every fourth byte, from 3; 255 shows transparent pixels as opaque.
  for (std::size_t i = 3; i < bytes; i += 4) v.pix[i] = 255;
  if (v.made && textures) textures->update(v.tex, std::span<const u8>(v.pix.data(), bytes));
}

void screenshotsWindow::drawPreview(kovui::Renderer& r, int w, int h, const kovui::Theme& th) {
  shotPreview& v = *view;
  // The preview's own dark fill, whatever the theme: its texts are light on
  // it (the theme's text colours are dark in some themes).
  constexpr kovui::Colour kFill{0, 0, 0, 230}, kText{236, 236, 236, 255}, kDim{176, 176, 176, 255};
  r.FillRect({0, 0, w, h}, kFill);
  // The margin is 4% of the shorter side: 24 for 800x600.
  const int c = std::min(w, h) * 4 / 100;
  const int textW = w - 2 * c;
  std::vector<std::string> wrapped;
  std::size_t k = 0;
  const std::vector<std::string> three = v.lines();
  for (std::size_t i = 0; i < three.size(); ++i) {
    std::vector<std::string> part = wrapToWidth(r, three[i], textW, scale);
    // The third text is the key help; its k wrapped lines come last and are drawn dim.
    if (i == 2) k = part.size();
    wrapped.insert(wrapped.end(), part.begin(), part.end());
  }
  const int n = static_cast<int>(wrapped.size());
  // One line more than the caption has keeps a gap below the picture.
  const int block = (n + 1) * lineH;
  if (v.err) {
    int y = c;
    for (const std::string& l :
         wrapToWidth(r, "This file cannot be shown as a picture: " + plainError(*v.err), textW, scale)) {
      r.DrawText(l, c, y, scale, kText);
      y += lineH;
    }
  } else if (v.made && v.pic) {
    const float pw = static_cast<float>(v.pic->Frames[0].width), ph = static_cast<float>(v.pic->Frames[0].height);
    const float aw = static_cast<float>(w - 2 * c), ah = static_cast<float>(h - 2 * c - block);
    float t = std::min(aw / pw, ah / ph);
    int want = kFilterBilinear;
    // Enlarging goes by whole factors with point filtering, so pixels stay even: 256x192 in a
    // 752x472 area fits 2.46 times and is drawn at 512x384. A larger picture keeps its fraction
    // and is smoothed.
    if (t >= 1) {
      t = std::floor(t);
      want = kFilterPoint;
    }
    if (want != v.filter && textures) {
      textures->setFilter(v.tex, want);
      v.filter = want;
    }
    const float dw = pw * t, dh = ph * t;
    const float x = c + (aw - dw) / 2, y = c + (ah - dh) / 2;
    if (textures) textures->draw(v.tex, x, y, dw, dh);
    r.StrokeRect({static_cast<int>(x) - 1, static_cast<int>(y) - 1, static_cast<int>(dw) + 2, static_cast<int>(dh) + 2},
                 th.Border, 1);
  }
  int y = h - c - n * lineH;
  for (int i = 0; i < n; ++i) {
    r.DrawText(wrapped[i], c, y, scale, i >= n - static_cast<int>(k) ? kDim : kText);
    y += lineH;
  }
}

}  // namespace tarvo
