/*
 * Asks whether a missing manual may be downloaded, and passes the answer to the fetcher that does
 * it. A request goes to the fetcher first, and the question opens when the fetcher returns true.
 * From then on each frame's input becomes an answer code for the fetcher, until an answer closes
 * the question. Painting also places the rectangles that the next input is tested against, so a
 * layout must come before the first click that counts.
 */
#include "app/fetch/gui/manual_ask.hpp"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "app/ui/choice_panel.hpp"
#include "base/types.hpp"
#include "gfx/input.hpp"

namespace tarvo {

void manualAsk::open(std::string_view manualTitle, std::string_view manualSlug) {
  title = manualTitle;
  slug = manualSlug;
  active = true;
  fresh = true;
}

void manualAsk::layout(kovui::Renderer& r, int w, int h) {
  const choicePlace p = placeChoice(r, w, h, 6);
  panel = p.panel;
  noBtn = p.left;
  yesBtn = p.right;
}

void manualAsk::paint(kovui::Renderer& r, int w, int h, const kovui::Theme& th) {
  layout(r, w, h);
  const int l = r.LineHeight(1), l2 = r.LineHeight(2);
  paintChoiceFrame(r, w, h, panel, th);
  r.DrawText(title, panel.X + l, panel.Y + l, 2, th.Text);
  const int x = panel.X + l, y = panel.Y + 2 * l + l2;
  r.DrawText("This manual is not beside the program.", x, y, 1, th.DimText);
  r.DrawText("Download it from the release's page on GitHub and open it?", x, y + l, 1, th.DimText);
  r.DrawText("It is kept, and opens from here next time.", x, y + 3 * l, 1, th.DimText);
  paintChoiceButton(r, noBtn, "Not now", mouseX, mouseY, th);
  paintChoiceButton(r, yesBtn, "Download and Open", mouseX, mouseY, th);
}

int manualAsk::Update(const kovui::Input& in) {
  if (!active) return kManualAskOpen;
  // The press that chose the menu entry can still be in this frame's input; read here, it could
  // fall outside the panel and cancel the question at once.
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
  if (noBtn.Contains(in.MouseX, in.MouseY) || !panel.Contains(in.MouseX, in.MouseY)) return close(kManualAskCancelled);
  return kManualAskOpen;
}

Result<void> openWithSystem(const std::string& pathOrURL) {
  if (gfx::IsWebURL(pathOrURL)) return gfx::OpenURL(pathOrURL);
  std::error_code ec;
  // A file address has no working directory to be relative to, so the path is made absolute first:
  // with /home/a current, x/../m.pdf ends as /home/a/m.pdf.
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
  // Without this check the fetcher would go on getting answers after the question has closed.
  if (!ask.active) return;
  fetcher.Update(ask.Update(in));
}

void manualAsker::paint(kovui::Renderer& r, int w, int h, const kovui::Theme& th) {
  if (ask.active) ask.paint(r, w, h, th);
}

}  // namespace tarvo
