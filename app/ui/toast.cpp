// The toast: its layout, its rise and fade, its sparks and its drawing.
#include "app/ui/toast.hpp"

#include <algorithm>
#include <cmath>

#include "gfx/draw.hpp"

namespace tarvo {

// Rows may differ in length and shapes in size, since drawing goes by each row's own length and
// scattering by the number of shapes. The table must not be empty, because that number is a
// divisor.
const std::vector<std::vector<std::string_view>> toastSparkShapes = {
    {".#.", "#.#", ".#."},
    {"##", "##"},
    {"#.#", ".#.", "#.#"},
    {"#...", "....", "....", "...#"},
    {"...#", "....", "....", "#..."},
};

namespace {

constexpr int kSparks = 10;
// At 60 pixels a second the whole way of 200 takes about 3.3 seconds, and the fade fills the
// second half. The divisor 100 in toastAlpha is kTravelEnd - kFadeFrom and has to change with
// them.
constexpr float kRiseSpeed = 60, kTravelEnd = 200, kFadeFrom = 100, kScatterEvery = 0.2f;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The words are views into s and are valid only while its characters live.
std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && isSpace(s[i])) i++;
    std::size_t j = i;
    while (j < s.size() && !isSpace(s[j])) j++;
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

// The byte length of the first code point of s (at least 1).
std::size_t codePointLen(std::string_view s, std::size_t at) {
  std::size_t n = 1;
  while (at + n < s.size() && (u8(s[at + n]) & 0xC0) == 0x80) n++;
  return n;
}

}  // namespace

std::vector<std::string> wrapToast(std::string_view text, const std::function<bool(std::string_view)>& fits) {
  std::vector<std::string> out;
  std::string line;
  for (std::string_view word : words(text)) {
    // A word may go round several times: first joined to the current line, then alone after that
    // line is pushed, then cut piece by piece until the rest fits.
    while (!word.empty()) {
      std::string candidate = line.empty() ? std::string(word) : line + " " + std::string(word);
      if (fits(candidate)) {
        line = std::move(candidate);
        break;
      }
      if (!line.empty()) {
        out.push_back(std::move(line));
        line.clear();
        continue;
      }
      // The word alone is too wide: cut off the longest prefix that fits,
      // one code point at the least.
      std::size_t cut = codePointLen(word, 0);
      while (cut < word.size()) {
        const std::size_t more = cut + codePointLen(word, cut);
        if (!fits(word.substr(0, more))) break;
        cut = more;
      }
      out.emplace_back(word.substr(0, cut));
      word.remove_prefix(cut);
    }
  }
  if (!line.empty() || out.empty()) out.push_back(line);
  return out;
}

ToastLines toastLayout(std::string_view text, const std::function<i64(std::string_view, i64)>& measure, i64 cellH,
                       i64 maxW, i64 maxH) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  std::vector<std::string_view> paragraphs;
  // Blank lines inside the text stay as empty paragraphs, and an empty text gives one, so the
  // layout has at least one line.
  for (std::size_t start = 0;;) {
    const std::size_t nl = text.find('\n', start);
    paragraphs.push_back(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  auto layAt = [&](i64 scale, bool& breaks) {
    // The outline takes one cell, scale pixels, on each side, and the last pixel is for the second
    // white pass that Draw makes at x + 1. At scale 2 a text of 100 pixels needs a maxW of 105.
    auto fits = [&](std::string_view s) { return maxW >= measure(s, scale) + 2 * scale + 1; };
    std::vector<std::string> lines;
    for (std::string_view p : paragraphs) {
      if (fits(p)) {
        lines.emplace_back(p);
        continue;
      }
      for (std::string_view w : words(p))
        if (!breaks && !fits(w)) breaks = true;
      // An indented paragraph (an item of a list) keeps its indentation, and
      // its later rows start two cells further in, under its text.
      const std::size_t in = std::min(p.find_first_not_of(' '), p.size());
      const std::string lead(p.substr(0, in)), hang = in > 0 ? lead + "  " : "";
      // Every row is measured with the deeper hanging indent, so the first row, which gets only
      // lead, can end up to two cells early but never too wide.
      auto wrapped = wrapToast(p.substr(in), [&](std::string_view w) { return fits(hang + std::string(w)); });
      for (std::size_t i = 0; i < wrapped.size(); i++) lines.push_back((i == 0 ? lead : hang) + wrapped[i]);
    }
    return lines;
  };
  bool breaks = false;
  auto two = layAt(2, breaks);
  if (!breaks && (maxH < 1 || maxH >= cellH * i64(two.size()) * 2)) return {std::move(two), 2};
  bool ignored = false;
  // Scale 1 is the last resort: its lines are taken however tall they are and even when words are
  // cut.
  return {layAt(1, ignored), 1};
}

toast::toast(kovuisdl::BDFText& txt, canvas::Device& device) : txt(&txt), device_(&device) {}

std::unique_ptr<toast> newToast(kovuisdl::BDFText& txt, canvas::Device& device) {
  return std::make_unique<toast>(txt, device);
}

// A zero laidFor makes the next layout measure the new text even in a window of unchanged size,
// and the full sparkT makes the next Update scatter sparks round the new box. The sequence number
// is left as it is.
void toast::restart(std::string_view t) {
  text = t;
  travel = 0;
  active = true;
  sparkT = kScatterEvery;
  laidFor = 0;
}

void toast::Update(u64 s, std::string_view t, i64 w, i64 h, float dt) {
  if (s != seq) {
    // The number is taken even when the text is empty, so a running message goes on undisturbed
    // and the same number cannot start one later.
    seq = s;
    if (!t.empty()) restart(t);
  }
  if (!active) return;
  // This comes before scatter, which places the sparks by the box size measured here.
  layout(w, h);
  travel += kRiseSpeed * dt;
  if (travel >= kTravelEnd) {
    active = false;
    sparks.clear();
    return;
  }
  sparkT += dt;
  if (sparkT >= kScatterEvery) {
    // Starting again from zero gives one scatter after a long frame, not one for each interval
    // missed.
    sparkT = 0;
    scatter();
  }
}

void toast::layout(i64 w, i64 h) {
  if (w == laidFor && h == laidH && !lines.empty()) return;
  const kovuisdl::BDFText& font = *txt;
  auto measure = [&font](std::string_view s, i64 sc) { return i64(font.Measure(s, int(sc))); };
  // The message may fill about a quarter of the window: 960 x 600 gives a maxW of 456 and a maxH
  // of 284. A window less than 34 pixels high brings maxH below 1, which lifts the height limit.
  auto laid = toastLayout(text, measure, font.CellH(), w / 2 - 24, h / 2 - 16);
  lines = std::move(laid.lines);
  scale = laid.scale;
  boxW = 0;
  for (const auto& l : lines) boxW = std::max(boxW, i64(font.Measure(l, int(scale))));
  boxH = i64(lines.size()) * font.CellH() * scale;
  laidFor = w;
  laidH = h;
}

// The top 24 bits of the number are exact in a float, so the result runs from 0 up to but not
// including 1.
float toast::draw01() { return float(rng() >> 40) * (1.0f / float(1u << 24)); }

void toast::scatter() {
  sparks.clear();
  for (int i = 0; i < kSparks; i++) {
    toastSpark s;
    // Positions reach 26 pixels beyond the block on each side. Up to eight tries look for one
    // outside the text; after that the last one stays, even over the letters.
    for (int k = 0; k < 8; k++) {
      s.x = draw01() * float(boxW + 52) - 26;
      s.y = draw01() * float(52 + boxH) - 26;
      if (s.x < 0 || s.x > float(boxW) || s.y < 0 || s.y > float(boxH)) break;
    }
    s.shape = i64(rng() % toastSparkShapes.size());
    sparks.push_back(s);
  }
}

std::pair<i64, i64> toast::origin(i64 w, i64 h) const {
  // The box reaches 34 pixels left of the block and 10 above it, and ends 6
  // below it: a message of several lines waits at the bottom edge until it
  // has risen clear of it, and a narrow window keeps its left edge.
  const i64 x0 = std::max(w - boxW, i64(34));
  // With h 600 and boxH 32 the block waits at 562 until travel passes 38, then rises and stands at
  // 400 when travel is 200.
  const i64 y0 = std::max(std::min(h - i64(travel), h - boxH - 6), i64(10));
  return {x0, y0};
}

int toastAlpha(float travel) {
  // Halfway through the fade, at 150, this gives 127. The max keeps a longer travel from going
  // negative, which would wrap round in the u8 casts of Draw.
  const float f = travel <= kFadeFrom ? 1 : std::max(0.0f, 1 - (travel - kFadeFrom) / 100);
  return int(255 * f);
}

void toast::Draw(i64 w, i64 h) {
  if (!active) return;
  // Draw may be given another window size than the last Update; with the same size this returns at
  // once.
  layout(w, h);
  const int a = toastAlpha(travel);
  const auto [x0, y0] = origin(w, h);

  // The context is tied to its size and is made anew when the window changes, while the cache is
  // kept from one context to the next. The cache is declared before the context in the class, so
  // it is destroyed after it.
  if (!ctx_ || ctxW_ != w || ctxH_ != h) {
    if (!cache_) cache_ = canvas::NewSharedCache();
    ctx_ = canvas::NewContext(*device_, i32(w), i32(h), *cache_);
    ctx_->SetAntialias(true);
    ctxW_ = w;
    ctxH_ = h;
  }
  const float bh = float(boxH + 16);
  // The black runs from 45 to 80 percent of the message's own opacity, 115 to 204 at full, so the
  // box fades along with the text.
  ctx_->FillRoundRectGradient({0, 0, 0, u8(int(0.45 * a + 0.5))}, {0, 0, 0, u8(int(0.8 * a + 0.5))}, float(x0 - 34),
                              float(y0 - 10), float(boxW + 24), bh, std::min(bh / 2, 10.0f));

  const gfx::Color black{0, 0, 0, u8(a)}, orange{255, 154, 16, u8(a)};
  for (const toastSpark& s : sparks) {
    // The offsets -22 and -2 are the ones the text is drawn with below; they must match for the
    // sparks to stay around it.
    const int ox = int(x0) + int(s.x) - 22, oy = int(y0) + int(s.y) - 2;
    const auto& shape = toastSparkShapes[std::size_t(s.shape)];
    for (std::size_t i = 0; i < shape.size(); i++)
      for (std::size_t j = 0; j < shape[i].size(); j++) {
        if (shape[i][j] != '#') continue;
        const int cx = ox + 3 * int(j), cy = oy + 3 * int(i);
        gfx::DrawRectangle(cx - 1, cy - 1, 5, 5, black);
        gfx::DrawRectangle(cx, cy, 3, 3, orange);
      }
  }

  // One step in each of the eight directions is a whole font cell at the current scale. The black
  // copies of a line go first so that its white text lies on top.
  constexpr int kOutline[8][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
  const int sc = int(scale), x = int(x0) - 22;
  for (std::size_t k = 0; k < lines.size(); k++) {
    const int y = int(y0) + int(k) * sc * txt->CellH() - 2;
    for (const auto& d : kOutline) txt->Draw(lines[k], x + d[0] * sc, y + d[1] * sc, sc, {0, 0, 0, u8(a)});
    txt->Draw(lines[k], x, y, sc, {255, 255, 255, u8(a)});
    // The second pass, one pixel to the right, thickens the strokes.
    txt->Draw(lines[k], x + 1, y, sc, {255, 255, 255, u8(a)});
  }
}

}  // namespace tarvo
