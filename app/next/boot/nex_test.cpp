/*
 * Checks the parts of the NEX support that need no machine: which files are accepted, what name
 * they get on a card, the bytes of the autoexec.bas that loads them, and how a picture of the
 * Next's screen is classified. The file checks work on small byte buffers. The screen checks draw
 * white pixels on black through picture, span and menu, mostly just inside and just outside a
 * limit.
 */
#include "app/next/boot/nex.hpp"

#include <functional>

#include <gtest/gtest.h>

namespace tarvo {
namespace {

// An accepted file gives the empty string, so one column of the table covers both outcomes.
std::string message(const Result<void>& r) { return r ? "" : r.error().Message(); }

TEST(NEXFile, SizeAndVersionDecideWhetherItLoads) {
  struct Case {
    std::string start;
    size_t size;
    std::string want;
  };
  const Case kCases[] = {
      {"Next", 511, "x.nex: it is not a NEX file"},
      {"NextV1.2", 512, ""},
      {"NextV1.3", 512, "x.nex: it is a version 1.3 NEX, which NextZXOS's .nexload does not load"},
      {"Nexu", 4096, "x.nex: it is not a NEX file"},
  };
  for (const Case& c : kCases) {
    std::vector<u8> data(c.size, 0);
    std::copy(c.start.begin(), c.start.end(), data.begin());
    EXPECT_EQ(message(nexVersionOK(data, "x.nex")), c.want) << c.start << " " << c.size;
  }
}

TEST(NEXFile, CardNames) {
  // Forty characters are kept and forty-one are not, with or without an extension. The accented
  // letter is two bytes outside ASCII, so that name is replaced as well.
  const std::pair<std::string, std::string> kCases[] = {
      {"My Game.nex", "run.nex"},        {"Game.NEX", "Game.NEX"},       {std::string(40, 'a'), std::string(40, 'a')},
      {std::string(41, 'a'), "run.nex"}, {"a_b-c.1.nex", "a_b-c.1.nex"}, {"spiel\xc3\xa9.nex", "run.nex"},
  };
  for (const auto& [label, name] : kCases) EXPECT_EQ(nexCardName(label), name) << label;
}

TEST(NEXFile, AutoexecLoadsTheProgramOnLineTen) {
  // Written out by hand: header, then line 10 ".nexload run.nex" and Enter.
  std::vector<u8> want = {'P',  'L',  'U',  'S',  '3',  'D',  'O',  'S',  0x1A, 0x01, 0x00,
                          0x95, 0x00, 0x00, 0x00, 0x00, 0x15, 0x00, 0x0A, 0x00, 0x15, 0x00};
  want.resize(127, 0);
  // The last header byte is the sum of the 127 before it, modulo 256: 833 - 768 = 65, or 0x41. A
  // change to any of them changes this one too.
  want.push_back(0x41);
  const std::string text = ".nexload run.nex\r";
  // The line number is stored high byte first, the length low byte first: 0x11 is the 17
  // characters of the text with its Enter. With these four bytes the program has 21 (0x15), and
  // with the 128 of the header the file has 149 (0x95).
  want.insert(want.end(), {0x00, 0x0A, 0x11, 0x00});
  want.insert(want.end(), text.begin(), text.end());
  EXPECT_EQ(nexAutoexec("run.nex"), want);
}

// A 320 x 256 black picture with white pixels placed by fill.
RGBAImage picture(const std::function<void(RGBAImage&)>& fill, int w = 320, int h = 256) {
  RGBAImage p(w, h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) p.Set(x, y, {0, 0, 0, 255});
  fill(p);
  return p;
}
// Both ends are included, so 50 to 249 is 200 pixels wide.
void span(RGBAImage& p, int y, int x0, int x1) {
  for (int x = x0; x <= x1; x++) p.Set(x, y, {255, 255, 255, 255});
}
// A menu: a title block 150 wide from row 40, and n pixels spread over the
// rows 88-103 below it.
std::function<void(RGBAImage&)> menu(int width, int below) {
  return [=](RGBAImage& p) {
    for (int y = 40; y < 48; y++) span(p, y, 80, 80 + width - 1);
    // Sixteen pixels fill a column before the next starts two to the right, so none overlap and
    // exactly below pixels are set.
    for (int i = 0; i < below; i++) p.Set(100 + (i / 16) * 2, 40 + 88 + i % 16, {255, 255, 255, 255});
  };
}

TEST(NextScreen, Kinds) {
  struct Case {
    const char* name;
    RGBAImage pic;
    int kind;
  };
  // Widths from 100 to 170 count as a menu and 200 as the Browser. Up to 64 pixels below the title
  // mean the first page, 65 another one.
  const Case kCases[] = {
      {"empty", picture([](RGBAImage&) {}), kScreenOther},
      {"browser", picture([](RGBAImage& p) { span(p, 40, 50, 249); }), kScreenBrowser},
      {"wide 199", picture(menu(199, 0)), kScreenOther},
      {"menu, first page", picture(menu(150, 64)), kScreenMenuFirst},
      {"menu, another page", picture(menu(150, 65)), kScreenMenuOther},
      {"menu 100 wide", picture(menu(100, 0)), kScreenMenuFirst},
      {"menu 170 wide", picture(menu(170, 0)), kScreenMenuFirst},
      {"too narrow", picture(menu(99, 0)), kScreenOther},
      {"too wide for a menu", picture(menu(171, 0)), kScreenOther},
      {"three pixels are no top", picture([](RGBAImage& p) { span(p, 40, 50, 52); }), kScreenOther},
      {"top below half", picture([](RGBAImage& p) { span(p, 129, 50, 280); }), kScreenOther},
      {"too small", picture([](RGBAImage& p) { span(p, 40, 10, 250); }, 255, 192), kScreenOther},
  };
  for (const Case& c : kCases) EXPECT_EQ(classifyNextScreen(&c.pic), c.kind) << c.name;
  EXPECT_EQ(classifyNextScreen(nullptr), kScreenOther);
}

}  // namespace
}  // namespace tarvo
