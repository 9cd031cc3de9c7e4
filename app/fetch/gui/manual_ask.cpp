#include "app/fetch/gui/manual_ask.hpp"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "base/types.hpp"
#include "gfx/input.hpp"

namespace tarvo {

namespace {

kovui::Colour scaled(kovui::Colour c, double by) {
  c.A = u8(int(c.A * by));
  return c;
}

}  // namespace

void manualAsk::open(std::string_view manualTitle, std::string_view manualSlug) {
  title = manualTitle;
  slug = manualSlug;
  active = true;
  fresh = true;
}

void manualAsk::layout(kovui::Renderer& r, int w, int h) {
  const int l = r.LineHeight(1), l2 = r.LineHeight(2);
  const int pw = std::min(std::max(320, w * 3 / 5), w - 2 * l);
  panel = {(w - pw) / 2, (h - l2 - 9 * l) / 2, pw, l2 + 9 * l};
  const int bw = (pw - 3 * l) / 2;
  const int by = panel.Y + l2 + 6 * l;
  noBtn = {panel.X + l, by, bw, 2 * l};
  yesBtn = {panel.X + 2 * l + bw, by, bw, 2 * l};
}

void manualAsk::paint(kovui::Renderer& r, int w, int h, const kovui::Theme& th) {
  layout(r, w, h);
  const int l = r.LineHeight(1), l2 = r.LineHeight(2);
  r.FillRect({0, 0, w, h}, scaled(th.Backdrop, 0.8));
  r.FillRect(panel, scaled(th.Panel, 0.85));
  r.StrokeRect(panel, th.Border, 1);
  r.DrawText(title, panel.X + l, panel.Y + l, 2, th.Text);
  const int x = panel.X + l, y = panel.Y + 2 * l + l2;
  r.DrawText("This manual is not beside the program.", x, y, 1, th.DimText);
  r.DrawText("Download it from the release's page on GitHub and open it?", x, y + l, 1, th.DimText);
  r.DrawText("It is kept, and opens from here next time.", x, y + 3 * l, 1, th.DimText);
  const auto button = [&](const kovui::Rect& b, std::string_view label) {
    r.FillRect(b, b.Contains(mouseX, mouseY) ? th.ButtonHot : th.Button);
    r.StrokeRect(b, th.Border, 1);
    r.DrawText(label, b.X + (b.W - r.TextWidth(label, 1)) / 2, b.Y + (b.H - l) / 2, 1, th.ButtonText);
  };
  button(noBtn, "Not now");
  button(yesBtn, "Download and Open");
}

int manualAsk::Update(const kovui::Input& in) {
  if (!active) return kManualAskOpen;
  if (fresh) {
    fresh = false;
    return kManualAskOpen;
  }
  mouseX = in.MouseX;
  mouseY = in.MouseY;
  const auto close = [this](int answer) {
    active = false;
    return answer;
  };
  if (in.pressed(kovui::Key::Escape)) return close(kManualAskCancelled);
  if (!in.LeftPressed) return kManualAskOpen;
  if (yesBtn.Contains(in.MouseX, in.MouseY)) return close(kManualAskAccepted);
  if (noBtn.Contains(in.MouseX, in.MouseY) || !panel.Contains(in.MouseX, in.MouseY))
    return close(kManualAskCancelled);
  return kManualAskOpen;
}

Result<void> openWithSystem(const std::string& pathOrURL) {
  if (gfx::IsWebURL(pathOrURL)) return gfx::OpenURL(pathOrURL);
  std::error_code ec;
  const std::filesystem::path abs = std::filesystem::absolute(pathOrURL, ec);
  if (ec) return Failf("{}: {}", pathOrURL, ec.message());
  return gfx::OpenLocation(gfx::FileURL(abs.lexically_normal().string()));
}

manualAsker::manualAsker(opener open, manualFetcher::noticeFunc notice, std::string version, fileFetcher fetchFile,
                         manualSites sites)
    : fetcher(std::move(open), std::move(notice), std::move(version), std::move(fetchFile), std::move(sites)) {}

void manualAsker::Request(std::string_view title, std::string_view slug) {
  if (fetcher.Request(std::string(title), std::string(slug))) ask.open(title, slug);
}

void manualAsker::Update(const kovui::Input& in) {
  if (!ask.active) return;
  fetcher.Update(ask.Update(in));
}

void manualAsker::paint(kovui::Renderer& r, int w, int h, const kovui::Theme& th) {
  if (ask.active) ask.paint(r, w, h, th);
}

}  // namespace tarvo
