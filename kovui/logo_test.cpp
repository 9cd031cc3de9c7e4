#include "kovui/logo.hpp"

#include <gtest/gtest.h>

#include "kovui/recording_renderer.hpp"

namespace {

using kovui::Colour;
using kovui::Quartet;

int zero(int) { return 0; }

TEST(Logo, Palette) {
  const std::array<Colour, 8> want = {{{179, 179, 179, 255},
                                       {129, 129, 219, 255},
                                       {220, 130, 130, 255},
                                       {222, 132, 222, 255},
                                       {133, 223, 133, 255},
                                       {135, 225, 225, 255},
                                       {226, 226, 136, 255},
                                       {228, 228, 228, 255}}};
  EXPECT_EQ(kovui::logoPalette, want);
}

TEST(Logo, Blend) {
  const struct {
    Colour a, b;
    double t;
    Colour want;
  } cases[] = {
      {{0, 0, 0, 0}, {255, 1, 3, 0}, 0.5, {128, 1, 2, 255}},  // halves away from zero; alpha always 255
      {{10, 20, 30, 255}, {110, 120, 130, 255}, 0, {10, 20, 30, 255}},
      {{10, 20, 30, 255}, {110, 120, 130, 255}, 1, {110, 120, 130, 255}},
      {{200, 0, 0, 9}, {0, 200, 0, 9}, 0.25, {150, 50, 0, 255}},
  };
  for (const auto& c : cases) EXPECT_EQ(kovui::blendColour(c.a, c.b, c.t), c.want) << c.t;
}

TEST(Logo, QuartetAvoidsBothPerStripe) {
  std::vector<int> asked;
  const kovui::LogoRandom last = [&](int n) {
    asked.push_back(n);
    return n - 1;
  };
  // Stripe 0 avoids 7 and 6; stripe 1 avoids 7 once; stripe 2 avoids 7 and 5;
  // stripe 3 avoids nothing from the -1s.
  const Quartet q = kovui::nextTeskLogoTeethBefore(last, {7, 7, 5, -1}, {6, 7, 7, -1});
  EXPECT_EQ(q, (Quartet{5, 6, 6, 7}));
  EXPECT_EQ(asked, (std::vector<int>{6, 7, 6, 8}));
}

TEST(Logo, SequenceWithZeroRandom) {
  kovui::TeskLogo logo;
  logo.logoRandom = zero;
  logo.logoColours();
  // Step s starts at the sum of the earlier steps' lengths (1.5 s, 3.5 s for step 10).
  const Quartet zeros{0, 0, 0, 0}, ones{1, 1, 1, 1};
  const struct {
    double start;
    int seq;
    Quartet teeth;
  } steps[] = {{0, 0, zeros},     {1.5, 1, ones},  {3, 2, zeros},
               {12, 8, zeros},    {13.5, 9, ones}, {15, 10, kovui::teskLogoFixed},
               {18.5, 11, zeros}, {20, 12, ones},  {33.5, 21, kovui::teskLogoFixed}};
  double t = 0;
  for (const auto& s : steps) {
    // Frames of 0.25 s up to just before the step, then onto it.
    while (t + 0.25 < s.start) {
      t += 0.25;
      logo.logoElapsed = t;
      logo.logoColours();
    }
    ASSERT_EQ(logo.logoSeq, s.start == 0 ? 0 : s.seq - 1) << s.start;
    t = s.start;
    logo.logoElapsed = t;
    logo.logoColours();
    EXPECT_EQ(logo.logoSeq, s.seq) << s.start;
    EXPECT_EQ(logo.logoTeeth, s.teeth) << s.start;
  }
}

TEST(Logo, FadeAndLongPause) {
  kovui::TeskLogo logo;
  logo.logoRandom = zero;
  const auto& p = kovui::logoPalette;
  const auto at = [&](double elapsed) {
    logo.logoElapsed = elapsed;
    return logo.logoColours();
  };
  const auto all = [](Colour c) { return kovui::LogoColours{c, c, c, c}; };
  EXPECT_EQ(at(5), all(p[0]));  // the first query discards the time before it
  EXPECT_EQ(at(6), all(p[0]));  // phase 1.0: still the current quartet
  EXPECT_EQ(at(6.25), all(kovui::blendColour(p[0], p[1], 0.5)));
  EXPECT_EQ(at(6.4999), all(kovui::blendColour(p[0], p[1], 0.9998)));
  EXPECT_EQ(logo.logoSeq, 0);
  EXPECT_EQ(at(6.5), all(p[1]));
  EXPECT_EQ(logo.logoSeq, 1);
  at(66.5);  // not drawn for a minute: one step, afresh
  EXPECT_EQ(logo.logoSeq, 2);
  EXPECT_EQ(logo.logoPhase, 0);
  EXPECT_EQ(logo.logoTeeth, (Quartet{0, 0, 0, 0}));
}

TEST(Logo, RandomSourceAndDrawing) {
  for (int n : {6, 7, 8}) {
    bool seen[8] = {};
    for (int i = 0; i < 400; ++i) {
      const int v = kovui::teskLogoRandom(n);
      ASSERT_GE(v, 0);
      ASSERT_LT(v, n);
      seen[v] = true;
    }
    for (int v = 0; v < n; ++v) EXPECT_TRUE(seen[v]) << n << " never gave " << v;
  }

  kovui::RecordingRenderer r;
  const kovui::LogoColours c = {Colour{1, 0, 0, 255}, Colour{2, 0, 0, 255}, Colour{3, 0, 0, 255}, Colour{4, 0, 0, 255}};
  kovui::drawTeskLogo(r, 10, 20, 2, 4, c);
  const auto d = r.Draws();
  ASSERT_EQ(d.size(), 12u);
  EXPECT_EQ(d[0], kovui::Call::FillRect({10, 28, 2, 4}, c[0]));  // stripe 0 starts at the bottom
  EXPECT_EQ(d[2], kovui::Call::FillRect({14, 20, 2, 4}, c[0]));  // and climbs to the top
  EXPECT_EQ(d[3], kovui::Call::FillRect({16, 28, 2, 4}, c[1]));
  EXPECT_EQ(d[11], kovui::Call::FillRect({32, 20, 2, 4}, c[3]));  // 12 units wide in all
}

}  // namespace
