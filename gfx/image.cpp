// Box blur, three passes, separable, on premultiplied values.
#include "gfx/image.hpp"

#include <algorithm>

namespace gfx {

namespace {

// One box pass along lines of n samples of 4 channels, stride apart.
void boxLine(float* p, int n, int stride, int radius, std::vector<float>& tmp) {
  // Results collect here first, because the running sum still reads original samples up to radius
  // places behind the one being written.
  tmp.assign(std::size_t(n) * 4, 0);
  const float inv = 1.0f / float(2 * radius + 1);
  for (int ch = 0; ch < 4; ++ch) {
    const auto at = [&](int i) {
      return p[std::size_t(std::clamp(i, 0, n - 1)) * std::size_t(stride) + std::size_t(ch)];
    };
    float sum = 0;
    for (int i = -radius; i <= radius; ++i) sum += at(i);
    // With samples 2, 5, 8 and radius 1 the sum starts at 2 + 2 + 5 = 9, giving 3; adding 8 and
    // dropping the repeated 2 makes 15, giving 5.
    for (int i = 0; i < n; ++i) {
      tmp[std::size_t(i) * 4 + std::size_t(ch)] = sum * inv;
      sum += at(i + radius + 1) - at(i - radius);
    }
  }
  for (int i = 0; i < n; ++i) {
    for (int ch = 0; ch < 4; ++ch)
      p[std::size_t(i) * std::size_t(stride) + std::size_t(ch)] = tmp[std::size_t(i) * 4 + std::size_t(ch)];
  }
}

}  // namespace

void BlurImage(Image& img, int radius) {
  const int w = img.width, h = img.height;
  // A pixel buffer too short for the stated size leaves the picture untouched.
  if (radius < 1 || w <= 0 || h <= 0 || img.pix.size() < std::size_t(w) * std::size_t(h) * 4) return;
  std::vector<float> f(std::size_t(w) * std::size_t(h) * 4);
  for (std::size_t i = 0; i < f.size(); i += 4) {
    const float a = img.pix[i + 3] / 255.0f;
    f[i] = img.pix[i] * a;
    f[i + 1] = img.pix[i + 1] * a;
    f[i + 2] = img.pix[i + 2] * a;
    // Alpha stays in 0 to 255 while colours are scaled by alpha / 255, so 200 at alpha 51 is held
    // as 40.
    f[i + 3] = img.pix[i + 3];
  }
  std::vector<float> tmp;
  for (int pass = 0; pass < 3; ++pass) {
    for (int y = 0; y < h; ++y) boxLine(&f[std::size_t(y) * std::size_t(w) * 4], w, 4, radius, tmp);
    for (int x = 0; x < w; ++x) boxLine(&f[std::size_t(x) * 4], h, w * 4, radius, tmp);
  }
  for (std::size_t i = 0; i < f.size(); i += 4) {
    const float a = f[i + 3];
    // Undoes that weighting with the blurred alpha (40 * 255 / 51 = 200); zero alpha gives black
    // instead of a division by zero.
    const float un = a > 0 ? 255.0f / a : 0;
    for (int ch = 0; ch < 3; ++ch)
      img.pix[i + std::size_t(ch)] = u8(std::clamp(f[i + std::size_t(ch)] * un + 0.5f, 0.0f, 255.0f));
    img.pix[i + 3] = u8(std::clamp(a + 0.5f, 0.0f, 255.0f));
  }
}

}  // namespace gfx
