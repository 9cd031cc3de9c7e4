#include "kovui/menu.hpp"

#include <gtest/gtest.h>

#include "kovui/recording_renderer.hpp"

namespace {

using kovui::Call;
using kovui::Input;
using kovui::Item;
using kovui::Key;
using kovui::Menu;
using kovui::Rect;
using kovui::Status;

// 8x8 cells at scale 1 with the Dark theme: lh 8, padX 4, padY 2; an entry
// is 12 high, a separator 3, a title 10.
const kovui::Theme kTheme = kovui::DarkTheme();

Input menuKeys(std::vector<Key> k) {
  Input in;
  in.MouseX = in.MouseY = -100;
  in.Keys = std::move(k);
  return in;
}

Input mouse(int x, int y, bool press = false) {
  Input in;
  in.MouseX = x, in.MouseY = y, in.LeftPressed = press, in.LeftDown = press;
  return in;
}

std::unique_ptr<Menu> drawn(std::vector<Item> items, Rect anchor = {10, 0, 40, 20}, int screenW = 640) {
  auto m = kovui::NewMenu({std::move(items), anchor, 1});
  kovui::RecordingRenderer r;
  m->Draw(r, screenW, 480, kTheme);
  return m;
}

void redraw(Menu& m, int screenW = 640) {
  kovui::RecordingRenderer r;
  m.Draw(r, screenW, 480, kTheme);
}

TEST(Menu, Width) {
  bool b = false;
  const auto icon = [](kovui::Renderer&, Rect, kovui::Colour) {};
  const std::string twelve = "0123456789ab";  // 96 pixels
  const struct {
    const char* name;
    std::vector<Item> items;
    int width;
  } cases[] = {
      {"short label: the minimum", {{.Label = "a"}}, 80},
      {"separators do not widen", {{.Label = "a"}, {.Label = twelve + twelve, .Separator = true}}, 80},
      {"plain", {{.Label = twelve}}, 104},
      {"a check in another entry", {{.Label = twelve}, {.Label = "a", .Checked = &b}}, 116},
      {"an icon in another entry", {{.Label = twelve}, {.Label = "a", .Icon = icon}}, 116},
      {"icon and check on one entry", {{.Label = twelve}, {.Label = "a", .Checked = &b, .Icon = icon}}, 120},
      {"a submenu arrow", {{.Label = twelve}, {.Label = "a", .SubItems = {{.Label = "x"}}}}, 112},
      {"title at title scale", {{.Label = twelve, .Title = true}}, 104},
  };
  for (const auto& c : cases) EXPECT_EQ(drawn(c.items)->bounds.W, c.width) << c.name;
}

TEST(Menu, Placement) {
  const struct {
    const char* name;
    Rect anchor;
    int screenW;
    bool flipOK;
    int flipRight;
    int x;
  } cases[] = {
      {"below the anchor", {10, 0, 40, 20}, 640, false, 0, 10},
      {"right edges aligned near the screen edge", {600, 0, 30, 20}, 640, false, 0, 550},
      {"from the screen's right when that starts left of 0", {30, 0, 20, 20}, 100, false, 0, 20},
      {"narrow screen", {30, 0, 20, 20}, 60, false, 0, 0},
      {"submenu flips left of its parent", {596, 30, 0, 0}, 640, true, 520, 440},
      {"submenu without room on the left", {596, 30, 0, 0}, 640, true, 60, 516},
  };
  for (const auto& c : cases) {
    auto m = kovui::NewMenu({{{.Label = "a"}}, c.anchor, 1});
    m->flipOK = c.flipOK, m->flipRight = c.flipRight;
    redraw(*m, c.screenW);
    EXPECT_EQ(m->bounds, (Rect{c.x, c.anchor.Y + c.anchor.H, 80, 12})) << c.name;
  }
}

// A menu taller than the window below its anchor: smaller text first, then
// moved up; every entry stays inside the window.
TEST(Menu, ATallMenuStaysInsideTheWindow) {
  std::vector<Item> items(20, Item{.Label = "row"});
  // Scale 2: 24 high an entry, 480 in all; scale 1: 12 an entry, 240 in all.
  const struct {
    const char* name;
    int screenH, scale, shown;
    bool moved;
  } cases[] = {
      {"fits at its own scale", 600, 2, 2, false}, {"fits at scale 1", 300, 2, 1, false},
      {"moved up at scale 1", 250, 2, 1, true},    {"taller than the window: at its top", 200, 2, 1, true},
      {"scale 1 moved up", 250, 1, 1, true},
  };
  for (const auto& c : cases) {
    auto m = kovui::NewMenu({items, {10, 0, 40, 20}, c.scale});
    kovui::RecordingRenderer r;
    m->Draw(r, 640, c.screenH, kTheme);
    EXPECT_EQ(m->shown, c.shown) << c.name;
    EXPECT_EQ(m->bounds.Y, c.moved ? std::max(0, c.screenH - m->bounds.H) : 20) << c.name;
    if (m->bounds.H <= c.screenH) {
      for (const Rect& row : m->itemRects) EXPECT_LE(row.Y + row.H, c.screenH) << c.name;
    }
  }
}

// A menu wider than the window (a narrow window of stacked machines) is
// drawn with smaller text, down to scale 1, and then lies inside the window.
TEST(Menu, AWideMenuShrinksIntoANarrowWindow) {
  // "Stack Left, Main Right": 22 cells, 176 pixels at scale 1, 352 at 2.
  const std::vector<Item> items = {{.Label = "Stack Left, Main Right"}, {.Label = "View"}};
  const struct { int screenW, scale, shown; } cases[] = {{640, 2, 2}, {300, 2, 1}, {250, 3, 1}, {100, 2, 1}};
  for (const auto& c : cases) {
    auto m = kovui::NewMenu({items, {c.screenW, 0, 0, 20}, c.scale});
    kovui::RecordingRenderer r;
    m->Draw(r, c.screenW, 800, kTheme);
    EXPECT_EQ(m->shown, c.shown) << c.screenW;
    if (m->bounds.W <= c.screenW) {
      EXPECT_GE(m->bounds.X, 0) << c.screenW;
      EXPECT_LE(m->bounds.X + m->bounds.W, c.screenW) << c.screenW;
    }
  }
}

TEST(Menu, SubmenuOpensOnHoverAndFlipsLeft) {
  auto m = drawn({{.Label = "a"}, {.Label = "more", .SubItems = {{.Label = "x"}, {.Label = "y"}}}}, {560, 0, 0, 20});
  ASSERT_EQ(m->bounds, (Rect{560, 20, 80, 24}));
  m->Update(mouse(570, 40));  // rest on "more"
  ASSERT_NE(m->subMenu, nullptr);
  EXPECT_EQ(m->subOpen, 1);
  redraw(*m);
  // 636 + 80 passes 640: it ends at the parent entry's left edge instead.
  EXPECT_EQ(m->subMenu->bounds, (Rect{480, 32, 80, 24}));
  m->Update(mouse(570, 25));  // an entry without a submenu leaves it open
  EXPECT_NE(m->subMenu, nullptr);
  EXPECT_EQ(m->Update(mouse(490, 45, true)), Status::Accepted);
  EXPECT_EQ(m->Result(), 1);
  EXPECT_EQ(m->SubResult(), 1);
}

TEST(Menu, ToggleAndCheckedEntries) {
  bool grid = false, tick = false;
  auto m = drawn({{.Label = "Grid", .Checked = &grid, .Toggle = true}, {.Label = "Tick", .Checked = &tick}});
  EXPECT_EQ(m->Update(mouse(20, 25, true)), Status::MenuToggled);
  EXPECT_TRUE(grid);
  EXPECT_EQ(m->status, Status::Open);
  EXPECT_EQ(m->Result(), 0);
  EXPECT_EQ(m->Update(menuKeys({Key::Down, Key::Enter})), Status::MenuToggled);  // the keyboard too
  EXPECT_FALSE(grid);
  EXPECT_EQ(m->Update(mouse(20, 37, true)), Status::Accepted);
  EXPECT_FALSE(tick);  // a plain check entry is chosen, not flipped
  EXPECT_EQ(m->Result(), 1);
  EXPECT_EQ(m->Update(mouse(20, 25, true)), Status::Accepted);  // finished: input ignored
  EXPECT_FALSE(grid);

  // A toggle inside a submenu keeps both open.
  bool deep = false;
  auto p = drawn({{.Label = "sub", .SubItems = {{.Label = "d", .Checked = &deep, .Toggle = true}}}});
  p->Update(mouse(20, 25));
  redraw(*p);
  const Rect e = p->subMenu->itemRects[0];
  EXPECT_EQ(p->Update(mouse(e.X + 10, e.Y + 2, true)), Status::MenuToggled);
  EXPECT_TRUE(deep);
  EXPECT_NE(p->subMenu, nullptr);
  EXPECT_EQ(p->Result(), 0);
  EXPECT_EQ(p->SubResult(), 0);
}

TEST(Menu, KeyboardSelection) {
  // title, A, separator, B disabled, C
  const std::vector<Item> items = {{.Label = "T", .Title = true},
                                   {.Label = "A"},
                                   {.Separator = true},
                                   {.Label = "B", .Disabled = true},
                                   {.Label = "C"}};
  const struct {
    int from;
    std::vector<Key> keys;
    int want;
  } cases[] = {
      {-1, {Key::Down}, 1},            // the first enabled entry
      {-1, {Key::Up}, 4},              // the last enabled entry
      {1, {Key::Down}, 4},             // over separator and disabled entry
      {4, {Key::Down}, 1},             // wraps
      {1, {Key::Up}, 4},               // wraps the other way
      {1, {Key::Down, Key::Down}, 4},  // one step per frame and key
  };
  for (const auto& c : cases) {
    auto m = drawn(items);
    m->selected = c.from;
    m->Update(menuKeys(c.keys));
    EXPECT_EQ(m->selected, c.want) << c.from;
  }
  auto none = drawn({{.Label = "x", .Disabled = true}, {.Separator = true}});
  none->Update(menuKeys({Key::Up}));
  EXPECT_EQ(none->selected, 1);  // where the first step put it
  for (int sel : {0, 2, 3, -1}) {
    auto m = drawn(items);
    m->selected = sel;
    EXPECT_EQ(m->Update(menuKeys({Key::Enter})), Status::Open) << sel;
  }
  auto m = drawn(items);
  m->selected = 4;
  EXPECT_EQ(m->Update(menuKeys({Key::Enter})), Status::Accepted);
  EXPECT_EQ(m->Result(), 4);
}

TEST(Menu, EscapeAndClicksWithASubmenu) {
  const std::vector<Item> items = {{.Label = "a"},
                                   {.Label = "sub", .SubItems = {{.Label = "x"}, {.Label = "off", .Disabled = true}}},
                                   {.Label = "b", .Disabled = true}};
  const auto opened = [&] {
    auto m = drawn(items);
    m->Update(menuKeys({Key::Down}));
    m->Update(menuKeys({Key::Down}));  // "sub" selected
    m->Update(menuKeys({Key::Enter}));
    redraw(*m);
    return m;
  };

  auto m = opened();
  ASSERT_NE(m->subMenu, nullptr);
  EXPECT_EQ(m->Update(menuKeys({Key::Escape})), Status::Open);  // only the submenu closes
  EXPECT_EQ(m->subMenu, nullptr);
  EXPECT_EQ(m->Update(menuKeys({Key::Escape})), Status::Cancelled);

  m = opened();
  m->Update(menuKeys({Key::Down}));  // both levels move
  EXPECT_EQ(m->subMenu->selected, 0);
  EXPECT_EQ(m->selected, 0);  // wraps past the disabled "b"

  m = opened();
  EXPECT_EQ(m->Update(mouse(20, 25, true)), Status::Open);  // a click on the parent closes the submenu only
  EXPECT_EQ(m->subMenu, nullptr);

  m = opened();
  const Rect off = m->subMenu->itemRects[1];
  EXPECT_EQ(m->Update(mouse(off.X + 30, off.Y + 2, true)), Status::Cancelled);  // outside the parent

  // With the pointer resting on "sub": Escape closes the submenu, which
  // stays closed while the pointer stays; the next Escape closes the menu.
  m = drawn(items);
  const Rect subRow = m->itemRects[1];
  Input over = mouse(subRow.X + 5, subRow.Y + 2);
  m->Update(over);
  ASSERT_NE(m->subMenu, nullptr);
  Input overEsc = over;
  overEsc.Keys = {Key::Escape};
  EXPECT_EQ(m->Update(overEsc), Status::Open);
  EXPECT_EQ(m->subMenu, nullptr);
  EXPECT_EQ(m->Update(over), Status::Open);
  EXPECT_EQ(m->subMenu, nullptr);
  EXPECT_EQ(m->Update(overEsc), Status::Cancelled);
  // Off the row and back, it opens again.
  m = drawn(items);
  m->Update(over);
  m->Update(overEsc);
  m->Update(mouse(subRow.X + 5, m->itemRects[0].Y + 2));
  m->Update(over);
  EXPECT_NE(m->subMenu, nullptr);

  m = drawn(items);
  EXPECT_EQ(m->Update(mouse(20, 49, true)), Status::Open);  // disabled entry
  EXPECT_EQ(m->Update(mouse(300, 300, true)), Status::Cancelled);
}

TEST(Menu, DrawEntries) {
  bool on = true, off = false;
  kovui::Theme th = kovui::SpectrumTheme();  // boxes and ticks in their own colours
  auto m = kovui::NewMenu({{{.Label = "T", .Title = true},
                            {.Label = "box", .Checked = &on, .Box = true},
                            {.Label = "tick", .Checked = &on},
                            {.Label = "no", .Checked = &off},
                            {.Label = "dis", .Disabled = true}},
                           {0, 0, 0, 20},
                           1});
  m->hover = 1;
  kovui::RecordingRenderer r;
  m->Draw(r, 640, 480, th);
  const auto d = r.Draws();
  // Spectrum: padY 0, padX 6, bottom padding 6; checkGutter 12; title 8 high, entries 8 high.
  ASSERT_EQ(m->bounds, (Rect{0, 20, 80, 8 + 4 * 8 + 6}));
  const auto has = [&](const Call& c) { return std::ranges::count(d, c) > 0; };
  EXPECT_EQ(d.front(), Call::FillRect(m->bounds, th.Panel));
  EXPECT_TRUE(has(Call::DrawText("T", 6, 20, 1, th.DimText)));
  EXPECT_TRUE(has(Call::FillRect({0, 28, 80, 8}, th.SelFill)));
  EXPECT_TRUE(has(Call::DrawText("box", 18, 28, 1, th.SelText)));
  // Box of size (24 + 2) / 5 = 5 at x 6 + (12 - 5) / 2 = 9, centred in the 8-pixel row.
  EXPECT_TRUE(has(Call::StrokeRect({9, 29, 5, 5}, th.CheckboxColour, 1)));
  EXPECT_TRUE(has(Call::FillRect({9, 29, 1, 1}, th.CheckboxColour)));
  EXPECT_TRUE(has(Call::FillRect({13, 33, 1, 1}, th.CheckboxColour)));
  EXPECT_TRUE(has(Call::FillRect({9, 33, 1, 1}, th.CheckboxColour)));
  // Tick: (9, 39) to (10, 41) to (14, 37) in the check mark colour.
  EXPECT_TRUE(has(Call::DrawLine(9, 39, 10, 41, 2, th.CheckmarkColour)));
  EXPECT_TRUE(has(Call::DrawLine(10, 41, 14, 37, 2, th.CheckmarkColour)));
  EXPECT_EQ(std::ranges::count_if(d, [](const Call& c) { return c.op == kovui::Op::DrawLine; }), 2);  // "no": no tick
  EXPECT_TRUE(has(Call::DrawText("dis", 18, 52, 1, th.Disabled)));
  // The frame leaves out its top below the bar: bottom, left, right only.
  const std::vector<Call> frame(d.end() - 3, d.end());
  EXPECT_EQ(frame,
            (std::vector<Call>{Call::FillRect({0, 64, 80, 2}, th.Border), Call::FillRect({0, 20, 2, 46}, th.Border),
                               Call::FillRect({78, 20, 2, 46}, th.Border)}));
}

TEST(Menu, DrawBorder) {
  const kovui::Colour c{1, 2, 3, 255};
  const struct {
    int thickness;
    bool skipTop;
    std::vector<Call> want;
  } cases[] = {
      {0, false, {}},
      {-1, false, {}},
      {1,
       false,
       {Call::FillRect({10, 20, 30, 1}, c), Call::FillRect({10, 59, 30, 1}, c), Call::FillRect({10, 20, 1, 40}, c),
        Call::FillRect({39, 20, 1, 40}, c)}},
      {2,
       true,
       {Call::FillRect({10, 58, 30, 2}, c), Call::FillRect({10, 20, 2, 40}, c), Call::FillRect({38, 20, 2, 40}, c)}},
  };
  for (const auto& k : cases) {
    kovui::RecordingRenderer r;
    kovui::drawBorder(r, {10, 20, 30, 40}, k.thickness, k.skipTop, c);
    EXPECT_EQ(r.Draws(), k.want) << k.thickness;
  }
}

}  // namespace
