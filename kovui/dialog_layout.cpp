// The chooser's layout: every rectangle follows from the screen size, the
// configured panel size and the renderer's line heights at the dialog's scale
// (L) and at scale 1 (l). Integer pixels throughout.
#include <algorithm>

#include "kovui/dialog.hpp"
#include "kovui/dialog_text.hpp"
#include "kovui/fit.hpp"

namespace kovui {

std::unique_ptr<Dialog> NewDialog(DialogConfig cfg) {
  auto d = std::make_unique<Dialog>();
  static_cast<DialogModel&>(*d) = NewDialogModel(std::move(cfg));
  return d;
}

Rect Dialog::nameTextRect() const {
  return {nameRect.X + 6, nameRect.Y + 1, std::max(nameRect.W - 12, 0), nameRect.H - 2};
}

void Dialog::layout(Renderer& r, int S, int T) {
  // The panel: the wanted size, cut to three quarters of the screen but never
  // below 420 x 300 (nor below the wanted size when that is smaller). On a
  // screen smaller than that the text drops to a smaller scale, and the panel
  // is cut to the screen.
  const int wc = cfg.Width > 0 ? cfg.Width : 760;
  const int hc = cfg.Height > 0 ? cfg.Height : 560;
  fitted = FitScale(wantedScale(), S, T, [&](int sc) {
    return Size{std::min(wc, 420 * sc / 2), std::min(hc, 300 * sc / 2)};
  });
  const int s = scale();
  const int L = r.LineHeight(s);
  const int l = r.LineHeight(1);
  textW = [&r, s](std::string_view text) { return r.TextWidth(text, s); };

  bounds = FitPanel(S, T, std::max(std::min(wc, 3 * S / 4), std::min(wc, 420)),
                    std::max(std::min(hc, 3 * T / 4), std::min(hc, 300)));
  const auto [X, Y, W, H] = bounds;
  rowH = L + 4;

  sideRect = {X + L, Y + 2 * L + 8, std::clamp(W / 4, 110, 200), H - 5 * L - 42};
  const Rect& side = sideRect;
  detailsRect = {side.X + 2, Y + H - 3 * L - l - 44, side.W - 4, l + 8};
  hiddenRect = hiddenAware() ? Rect{side.X + 2, detailsRect.Y - l - 8, side.W - 4, l + 8} : Rect{};
  const int switchTop = hiddenAware() ? hiddenRect.Y : detailsRect.Y;
  placeRects.clear();
  for (int i = 0; i < static_cast<int>(places.size()); ++i) {
    if (side.Y + i * (L + 6) + L + 10 > switchTop) break;
    placeRects.push_back({side.X + 2, side.Y + 4 + i * (L + 6), side.W - 4, L + 6});
  }

  const int cx = side.X + side.W + L, cr = X + W - L, cw = cr - cx;
  upRect = {cx, Y + 2 * L + 6, L + 6, L + 4};
  const bool heads = view.Details && container.empty();
  headRect = heads ? Rect{cx, Y + 3 * L + 16, cw, rowH} : Rect{};
  const int ly = Y + 3 * L + 16 + (heads ? rowH : 0);
  const int listH = Y + H - 3 * L - 34 - ly;
  if (container.empty()) {
    listRect = {cx, ly, cw, listH};
    previewRect = {};
  } else {
    const int pw = std::max(2 * cw / 5, 120);
    listRect = {cx, ly, cw - pw - L, listH};
    previewRect = {cr - pw, ly, pw, listH};
  }
  visibleRows = rowH > 0 ? std::max(listRect.H / rowH, 0) : 0;

  nameRect = {cx, Y + H - 3 * L - 26, cw, L + 8};
  filterRect = {};
  if (sets.size() > 1) {
    int widest = 0;
    for (const FilterSet& f : sets) widest = std::max(widest, r.TextWidth(f.Name, s));
    const int fw = std::min(r.TextWidth(" v", s) + widest + 16, cw / 2);
    filterRect = {cr - fw, nameRect.Y, fw, L + 8};
    nameRect.W = cw - fw - 8;
  }

  const DialogLabels& lb = cfg.Labels;
  int widestLabel = 0;
  for (const std::string* label : {&lb.Cancel, &lb.Open, &lb.Save, &lb.Replace}) {
    widestLabel = std::max(widestLabel, r.TextWidth(detail::foldUpper(*label), s));
  }
  const int bw = 2 * L + widestLabel;
  okRect = {cr - bw, Y + H - 2 * L - 10, bw, L + 10};
  cancRect = {cr - 2 * bw - 12, okRect.Y, bw, L + 10};
  statusRect = {side.X, okRect.Y, cr - 2 * bw - side.X - 24, L + 10};

  popupRect = {};
  popupRows.clear();
  if (popup && sets.size() >= 2 && rowH > 0) {
    const int n = std::max(std::min(static_cast<int>(sets.size()), (filterRect.Y - Y - 6) / rowH), 0);
    popupRect = {filterRect.X, filterRect.Y - n * rowH - 2, filterRect.W, n * rowH};
    for (int j = 0; j < n; ++j) popupRows.push_back({filterRect.X, popupRect.Y + j * rowH, filterRect.W, rowH});
  }

  layoutCols(r);
}

void Dialog::layoutCols(Renderer& r) {
  cols.clear();
  if (headRect.H <= 0) return;  // the heads are not shown
  const DialogLabels& lb = cfg.Labels;
  const int cw = headRect.W;
  const auto add = [&](colKind kind, SortKey key, int w, const std::string& label) {
    const int x = cols.empty() ? headRect.X : cols.back().x + cols.back().w;
    cols.push_back({kind, key, x, w, {x, headRect.Y, w, headRect.H}, label});
  };
  if (recent) {
    const int folderW = cw * 45 / 100;
    add(colName, SortName, cw - folderW, lb.Name);
    add(colFolder, SortName, folderW, lb.Folder);
    return;
  }
  // The Name column keeps at least twelve digits; the others are placed in the
  // order Size, Modified, Info while that minimum remains.
  const int z = 12 * r.TextWidth("0", scale());
  const int sw = r.TextWidth("1023.9 KB", 1) + 16;
  const int dw = r.TextWidth("2006-01-02 15:04", 1) + 16;
  const int iw = infoChars > 0 ? std::min(cw / 3, std::max(r.TextWidth("0", 1), 1) * infoChars + 16) : 0;
  int n = cw;
  bool size = false, modified = false, info = false;
  if (n - sw >= z) size = true, n -= sw;
  if (n - dw >= z) modified = true, n -= dw;
  if (iw > 0 && n - iw >= z) info = true, n -= iw;
  add(colName, SortName, n, lb.Name);
  if (info) add(colInfo, SortName, iw, lb.Info);
  if (size) add(colSize, SortSize, sw, lb.Size);
  if (modified) add(colModified, SortDate, dw, lb.Modified);
}

}  // namespace kovui
