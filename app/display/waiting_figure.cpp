// The waiting figure: its script, its carried pictures and its drawing.
#include "app/display/waiting_figure.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <map>
#include <string>

#include "app/display/display_manager.hpp"

namespace tarvo {

namespace {

// The fields are views into line and live only as long as its text; a blank line gives none.
std::vector<std::string_view> fieldsOf(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) i++;
    size_t j = i;
    while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j]))) j++;
    if (j > i) out.push_back(line.substr(i, j - i));
    i = j;
  }
  return out;
}

template <class T>
bool parseWhole(std::string_view s, T& v) {
  // from_chars stops quietly at the first character it cannot use: "5x" reads as 5, so only a ptr
  // at the end shows that the whole field was a number.
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc{} && r.ptr == s.data() + s.size();
}

// The picture of the step t seconds into steps, or nothing past their end
// (t is left as the time past it).
std::optional<i64> walk(const std::vector<waitStep>& steps, double& t) {
  // A step owns its start but not its end: with two steps of 0.25 s, t = 0.25 already picks the
  // second, and t = 0.3 does so with 0.05 left.
  for (const waitStep& s : steps) {
    if (t < s.secs) return s.frame;
    t -= s.secs;
  }
  return std::nullopt;
}

}  // namespace

std::optional<waitScript> parseWaitScript(std::string_view text, i64 count) {
  waitScript script;
  bool looped = false;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // After a last line without a newline, nl + 1 would wrap to 0 and hand back the same text for
    // ever.
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    line = line.substr(0, line.find('#'));
    const auto f = fieldsOf(line);
    if (f.empty()) continue;
    if (f.size() == 1 && f[0] == "loop") {
      if (looped) return std::nullopt;
      looped = true;
      continue;
    }
    if (f.size() != 2) return std::nullopt;
    i64 n = 0;
    double s = 0;
    if (!parseWhole(f[0], n) || !parseWhole(f[1], s)) return std::nullopt;
    // Written as a negated range so that "nan", which from_chars accepts, is refused too.
    if (n < 0 || n >= count || !(s > 0 && s <= 60)) return std::nullopt;
    (looped ? script.loop : script.intro).push_back({n, s});
  }
  if (!looped) std::swap(script.intro, script.loop);
  if (script.loop.empty()) return std::nullopt;
  return script;
}

i64 waitScript::at(double t) const {
  if (loop.empty()) return 0;
  if (t < 0) t = 0;
  if (auto f = walk(intro, t)) return *f;
  double total = 0;
  for (const waitStep& s : loop) total += s.secs;
  // walk has taken the intro's length off t by now. With a 1 s intro and two loop steps of 0.5 s,
  // t = 2.75 arrives as 1.75 and leaves 0.75, the second step.
  t = std::fmod(t, total);
  if (auto f = walk(loop, t)) return *f;
  // Rounding can leave t a hair past the last step; the last picture stands then.
  return loop.back().frame;
}

std::pair<std::vector<RGBAImage>, waitScript> loadWaitImages(const SpriteFS& fs) {
  std::pair<std::vector<RGBAImage>, waitScript> out;
  auto listed = fs.Names();
  if (!listed) return out;
  std::vector<std::string> names;
  for (const std::string& n : *listed) {
    if (n.starts_with("frame") && n.ends_with(".png")) names.push_back(n);
  }
  // A script numbers pictures by their place in this order, which compares characters: frame10
  // comes before frame2 unless the names have leading zeros.
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    auto img = readSpritePNG(fs, n);
    // Skipping the bad picture instead would shift the numbers of those after it, so the ones
    // already read are dropped too.
    if (!img) return {};
    out.first.push_back(std::move(*img));
  }
  if (out.first.empty()) return out;
  for (i64 i = 0; i < i64(out.first.size()); i++) out.second.loop.push_back({i, 0.2});
  if (auto text = fs.Open("sequence.txt")) {
    const std::string s(text->begin(), text->end());
    if (auto script = parseWaitScript(s, i64(out.first.size()))) out.second = std::move(*script);
  }
  return out;
}

std::pair<std::vector<RGBAImage>, waitScript> embeddedWaitImages() {
  return loadWaitImages(MemFS(detail::waitSpriteFiles()));
}

i64 waitTextures::frameAt(double now) {
  // drawn marks the first call, when last is still 0 and tells nothing about a gap.
  if (!drawn || now - last > 0.25) since = now;
  drawn = true;
  last = now;
  return script.at(now - since);
}

waitTextures& DisplayManager::waitingTextures() {
  // A failed upload leaves frames empty but wait set, so it is not tried again until unloadWaiting
  // clears it.
  if (!wait) {
    wait = std::make_unique<waitTextures>();
    auto [pictures, script] = embeddedWaitImages();
    for (const RGBAImage& p : pictures) {
      auto t = gfx::Texture::FromRGBA(p.width, p.height, p.pixels);
      if (!t) {
        wait->frames.clear();
        break;
      }
      t->SetFilter(gfx::Filter::Point);
      wait->frames.push_back(std::move(*t));
    }
    wait->script = std::move(script);
  }
  return *wait;
}

void DisplayManager::drawWaiting(i64 top, i64 w, i64 h) {
  gfx::Window* win = gfx::Current();
  if (!win || top >= h) return;
  waitTextures& wt = waitingTextures();
  if (wt.frames.empty()) return;
  i32 H = 0;
  for (const gfx::Texture& t : wt.frames) H = std::max(H, i32(t.Height()));
  const i32 k = waitEnlargement(top, h, H);
  const i64 n = wt.frameAt(win->Time());
  const gfx::Texture& tex = wt.frames[size_t(std::clamp<i64>(n, 0, i64(wt.frames.size()) - 1))];
  const i32 fw = tex.Width(), fh = tex.Height();
  const i32 x = i32(w) / 2 - (fw * k) / 2;
  // Pictures share a bottom edge, not a centre: with top 24, h 512, H 32 and k 5, one 32 high
  // starts at 188 and one 24 high at 228, and both end at 348.
  const i32 y = i32(top) + (i32(h) - i32(top)) / 2 + (H * k) / 2 - fh * k;
  gfx::DrawTexturePro(tex, {0, 0, float(fw), float(fh)}, {float(x), float(y), float(fw * k), float(fh * k)},
                      gfx::kWhite);
}

void DisplayManager::unloadWaiting() { wait.reset(); }

}  // namespace tarvo
