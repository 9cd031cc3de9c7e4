/*
 * Draws dialogs through a recording renderer over a fake file system, then compares rectangles,
 * columns and recorded text with exact pixel values. A typical test fills a DialogConfig, lets
 * open() supply the folder, calls Draw and reads the dialog's fields or the recorded calls. Draw
 * has to come before those reads, because the rectangles follow from the screen size and renderer
 * handed to it. The expected numbers repeat the layout arithmetic, so changing one margin or line
 * height in the layout shifts many of them together.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "kovui/dialog.hpp"
#include "kovui/dialog_fakefs_test.hpp"
#include "kovui/recording_renderer.hpp"

// With the recording renderer's 8-pixel cells and the default scale 2, the
// line height L is 16 and the scale-1 line height l is 8.
namespace kovui {
namespace {

using testing::bundleE;
using testing::dirE;
using testing::FakeFS;
using testing::fileE;

// "/home/me" is where a dialog starts when no StartDir is given. "/" has a listing of its own
// because several tests use places that point there.
std::shared_ptr<FakeFS> homeFS(std::vector<Entry> files) {
  auto fs = std::make_shared<FakeFS>();
  fs->folders["/"] = {dirE("home")};
  fs->folders["/home/me"] = std::move(files);
  return fs;
}

// The files are used only when the config brings no FS; a test that sets cfg.FS has to put its
// entries into that one itself.
std::unique_ptr<Dialog> open(DialogConfig c, std::vector<Entry> files = {}) {
  if (!c.FS) c.FS = homeFS(std::move(files));
  return NewDialog(std::move(c));
}

// The DrawText calls whose text is t.
std::vector<Call> textsNamed(const RecordingRenderer& r, const std::string& t) {
  // The match is exact, so text that is cut or upper-cased has to be looked up as drawn: the title
  // "Open" is found as "OPEN". Repeats are kept, in drawing order, so the size tells how often the
  // text appears.
  std::vector<Call> out;
  for (const Call& c : r.calls) {
    if (c.op == Op::DrawText && c.text == t) out.push_back(c);
  }
  return out;
}

// A width or height of 0 selects the default 760 x 560. On the 440-pixel screen three quarters is
// 330, the minimum lifts that to 420, and centring gives x = (440 - 420) / 2 = 10.
TEST(DialogLayout, PanelSize) {
  struct Case {
    int screenW, screenH, width, height;
    Rect want;
  } cases[] = {
      {1280, 720, 0, 0, {260, 90, 760, 540}},  // three quarters of 720 is below 560
      {440, 720, 0, 0, {10, 90, 420, 540}},    // never narrower than 420
      {400, 720, 300, 0, {50, 90, 300, 540}},  // unless asked to be
      {1280, 300, 0, 0, {260, 0, 760, 300}},   // never lower than 300
      {400, 720, 0, 0, {0, 90, 400, 540}},     // but for a screen narrower than that: cut to it
      {320, 280, 0, 0, {0, 0, 320, 280}},
  };
  for (const Case& c : cases) {
    DialogConfig cfg;
    cfg.Width = c.width, cfg.Height = c.height;
    auto d = open(cfg);
    RecordingRenderer r;
    d->Draw(r, c.screenW, c.screenH, DarkTheme());
    EXPECT_EQ(d->bounds, c.want) << c.screenW << "x" << c.screenH << " w=" << c.width;
  }
}

// Scale 2 needs 420 x 300 here, so 419 wide or 299 high is each enough alone to force scale 1,
// while 420 x 300 still just fits.
TEST(DialogLayout, OnAScreenTooSmallForItTheTextShrinksAndEveryControlIsInside) {
  struct Case {
    int w, h, scale;
  } cases[] = {{320, 280, 1}, {419, 720, 1}, {1280, 299, 1}, {420, 300, 2}, {1280, 720, 2}};
  std::vector<Place> places;
  for (int i = 0; i < 3; ++i) places.push_back({"Place" + std::to_string(i), "/"});
  for (const Case& c : cases) {
    // Several filter sets and the Details view are needed for the size checks below: filterRect
    // stays empty with fewer than two sets, and headRect stays empty without Details.
    DialogConfig cfg{.Title = "Open", .FilterSets = {{"Tapes", {"tap"}, ""}, {"Snapshots", {"z80"}, ""}}};
    cfg.View.Details = true;
    cfg.Places = places;
    auto d = open(cfg, {fileE("a.tap"), fileE("b.tap")});
    RecordingRenderer r;
    d->Draw(r, c.w, c.h, DarkTheme());
    EXPECT_EQ(d->scale(), c.scale) << c.w << "x" << c.h;
    const auto inside = [&](Rect k) { return k.X >= 0 && k.Y >= 0 && k.X + k.W <= c.w && k.Y + k.H <= c.h; };
    EXPECT_TRUE(inside(d->bounds)) << c.w << "x" << c.h;
    // hiddenRect and previewRect are left out because they are empty in this setup: the file
    // system lists no hidden entries and no container is open.
    for (Rect k : {d->okRect, d->cancRect, d->upRect, d->nameRect, d->filterRect, d->statusRect, d->listRect,
                   d->detailsRect, d->headRect, d->sideRect}) {
      EXPECT_TRUE(inside(k) && k.W > 0 && k.H > 0)
          << c.w << "x" << c.h << " {" << k.X << "," << k.Y << "," << k.W << "," << k.H << "}";
    }
    EXPECT_EQ(d->placeRects.size(), places.size()) << c.w << "x" << c.h;
    EXPECT_GE(d->visibleRows, 2) << c.w << "x" << c.h;
    EXPECT_EQ(textsNamed(r, "OPEN").size(), 2u) << c.w << "x" << c.h;  // the title and the button
    EXPECT_EQ(r.Outside(c.w, c.h), std::vector<Call>{}) << c.w << "x" << c.h;
  }
}

// At width 704 the sidebar is 176 and the content 480; 480 - 88 - 144 - 56 leaves exactly 192, so
// all four columns stay. At 690 the content is 470 and Info would leave 182, so it is dropped. At
// 624 Modified would leave 420 - 88 - 144 = 188 and is dropped, which makes room for Info again.
TEST(DialogLayout, ColumnsGiveWayToTheNameColumn) {
  struct Col {
    colKind kind;
    int w;
  };
  // The content column is the panel width less 48 and the sidebar (a quarter
  // of the panel, 110..200). Size takes 88, Modified 144, Info 8 per
  // character + 16 up to a third; Name keeps at least 12 digits (192).
  struct Case {
    int width, infoChars;
    std::vector<Col> want;
    bool recent = false;
  } cases[] = {
      {760, 5, {{colName, 234}, {colInfo, 56}, {colSize, 88}, {colModified, 144}}},
      {704, 5, {{colName, 192}, {colInfo, 56}, {colSize, 88}, {colModified, 144}}},  // Name at its least
      {690, 5, {{colName, 238}, {colSize, 88}, {colModified, 144}}},                 // Info goes first
      {624, 5, {{colName, 276}, {colInfo, 56}, {colSize, 88}}},  // then Modified; Info fits in its room
      {380, 5, {{colName, 222}}},                                // then Size
      {1200, 100, {{colName, 403}, {colInfo, 317}, {colSize, 88}, {colModified, 144}}},  // Info capped at a third
      {760, 5, {{colName, 288}, {colFolder, 234}}, true},  // the Recent view: Folder takes 45 percent
  };
  for (const Case& c : cases) {
    Entry e = fileE("a");
    // rebuild() turns the longest Detail into infoChars, which is what sizes the Info column, so
    // the table controls that width through the entry's text.
    e.Detail = std::string(static_cast<std::size_t>(c.infoChars), 'x');
    DialogConfig cfg;
    cfg.Width = c.width;
    cfg.View.Details = true;
    auto d = open(cfg, {e});
    RecordingRenderer r;
    // The view has to change before Draw, since the layout picks the Name and Folder pair from the
    // recent flag.
    if (c.recent) d->showRecent();
    // Three quarters of this screen is 1500 x 750, so none of the widths in the table is cut by
    // the screen.
    d->Draw(r, 2000, 1000, DarkTheme());
    ASSERT_EQ(d->cols.size(), c.want.size()) << c.width;
    // Columns must join without gaps: the first starts at the head's left edge and each next one
    // where the previous ends.
    int x = d->headRect.X;
    for (std::size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_EQ(d->cols[i].kind, c.want[i].kind) << c.width << " col " << i;
      EXPECT_EQ(d->cols[i].w, c.want[i].w) << c.width << " col " << i;
      EXPECT_EQ(d->cols[i].x, x) << c.width << " col " << i;
      x += d->cols[i].w;
    }
  }
}

// Row 6 needs 250 + 6 * 22 + 26 = 408, which is within 410; row 7 would need 430. The places lead
// to "/", not to the start folder, so a click that wrongly opened one would show in Dir().
TEST(DialogLayout, PlacesBeyondTheSidebarAreNeitherDrawnNorClickable) {
  std::vector<Place> places;
  for (int i = 0; i < 10; ++i) places.push_back({"P" + std::to_string(i), "/"});
  // A sidebar from y 250 and the Details switch at y 410: seven rows of 22 fit.
  const DialogConfig cfg{.Places = std::move(places), .Height = 300};
  auto d = open(cfg);
  RecordingRenderer r;
  d->Draw(r, 1280, 720, DarkTheme());
  ASSERT_EQ(d->placeRects.size(), 7u);
  EXPECT_EQ(textsNamed(r, "P6").size(), 1u);
  EXPECT_TRUE(textsNamed(r, "P7").empty());

  Input press;
  press.LeftPressed = press.LeftDown = true;
  press.MouseX = d->sideRect.X + 10;
  // This is y 408, two pixels above the Details switch, so the press lands on neither a place nor
  // the switch.
  press.MouseY = d->placeRects.back().Y + d->placeRects.back().H;  // where an eighth row would start
  EXPECT_EQ(d->Update(press), Status::Open);
  EXPECT_EQ(d->Dir(), "/home/me");
}

// A zero-byte file is the edge case: it must show "0 B", whereas a folder leaves both cells blank.
TEST(DialogDraw, SizeAndTimeCells) {
  Entry empty = fileE("empty", 0);
  empty.ModTime = Time(std::chrono::seconds(1700000000));
  DialogConfig cfg;
  cfg.View.Details = true;
  auto d = open(cfg, {empty, dirE("sub")});
  RecordingRenderer r;
  d->Draw(r, 1280, 720, DarkTheme());
  ASSERT_EQ(d->entries[0].Name, "sub");  // folders first
  const Theme t = DarkTheme();
  // Cells are recognised by small scale, dim colour and height: 8-pixel text centred in a 20-pixel
  // row starts (20 - 8) / 2 = 6 below the row's top.
  const auto cellsOfRow = [&](int row) {
    std::vector<Call> out;
    for (const Call& c : r.calls) {
      if (c.op == Op::DrawText && c.scale == 1 && c.c == t.DimText && c.y1 == d->listRect.Y + row * d->rowH + 6) {
        out.push_back(c);
      }
    }
    return out;
  };
  EXPECT_TRUE(cellsOfRow(0).empty());  // a folder shows no size and no time
  const auto cells = cellsOfRow(1);
  ASSERT_EQ(cells.size(), 2u);
  // Size is at index 1 only while no entry has a Detail; an Info column would come between it and
  // Name.
  const dlgCol& size = d->cols[1];
  ASSERT_EQ(size.kind, colSize);
  EXPECT_EQ(cells[0].text, "0 B");
  // "0 B" is 24 pixels wide at scale 1, and 8 pixels are kept free at the column's right edge.
  EXPECT_EQ(cells[0].x1, size.x + size.w - 24 - 8);  // right-aligned
  EXPECT_EQ(cells[1].text, modifiedCell(empty));
  // Sixteen characters is also the length of the sample text that sets the width of the Modified
  // column.
  EXPECT_EQ(cells[1].text.size(), 16u);
}

// The placeholder shows while the name field is empty and depends on the mode; the item count is
// drawn dim because statusLine() marks it so.
TEST(DialogDraw, StatusLineAndPlaceholder) {
  struct Case {
    Mode mode;
    int files;
    std::string status, placeholder;
  } cases[] = {
      {ModeOpen, 0, "0 items", "Type or paste a path"},
      {ModeOpen, 1, "1 item", "Type or paste a path"},
      {ModeSave, 2, "2 items", "File name"},
  };
  const Theme t = DarkTheme();
  for (const Case& c : cases) {
    std::vector<Entry> files;
    for (int i = 0; i < c.files; ++i) files.push_back(fileE("f" + std::to_string(i)));
    DialogConfig cfg;
    cfg.Mode = c.mode;
    auto d = open(cfg, files);
    RecordingRenderer r;
    d->Draw(r, 1280, 720, t);
    const auto status = textsNamed(r, c.status);
    ASSERT_EQ(status.size(), 1u) << c.status;
    EXPECT_EQ(status[0].x1, d->statusRect.X);
    EXPECT_EQ(status[0].c, t.DimText);
    const auto hint = textsNamed(r, c.placeholder);
    ASSERT_EQ(hint.size(), 1u) << c.placeholder;
    EXPECT_EQ(hint[0].c, t.Disabled);
    EXPECT_EQ(hint[0].x1, d->nameRect.X + 4 + 8);
  }
}

TEST(DialogDraw, ErrorsAndOddNames) {
  const Theme t = DarkTheme();
  {
    DialogConfig cfg;
    cfg.StartDir = "/nope";
    auto d = open(cfg);
    RecordingRenderer r;
    d->Draw(r, 1280, 720, t);
    // The failed listing ends up in err, which statusLine() prefixes with "! " and does not mark
    // as dim, hence the normal text colour below.
    const auto status = textsNamed(r, "! open /nope: no such file or directory");
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0].c, t.Text);
  }
  // A name that is not UTF-8 is drawn as it is; a long one is cut to the
  // list's width less 10 (512 pixels: 30 characters and "..").
  auto d = open({}, {fileE("bad\xFF.tap"), fileE(std::string(100, 'n'))});
  RecordingRenderer r;
  d->Draw(r, 1280, 720, t);
  EXPECT_EQ(textsNamed(r, "bad\xFF.tap").size(), 1u);
  EXPECT_EQ(textsNamed(r, std::string(30, 'n') + "..").size(), 1u);
  // The place showing the folder is marked, and only that one.
  const auto marked = [&](Rect row) { return std::ranges::count(r.calls, Call::FillRect(row, t.SelFill)); };
  ASSERT_EQ(d->placeRects.size(), 2u);
  EXPECT_EQ(marked(d->placeRects[0]), 1);  // Home, /home/me
  EXPECT_EQ(marked(d->placeRects[1]), 0);
}

// Cells are 8 pixels wide at scale 1. At 47 the two dots take 16 and the remaining 31 hold three
// characters; at 15 not even the dots fit, so nothing is left.
TEST(DialogDraw, Fit) {
  struct Case {
    const char* text;
    int width;
    const char* want;
  } cases[] = {
      {"abcdef", 48, "abcdef"},
      {"abcdef", 47, "abc.."},
      {"abcdef", 16, ".."},
      {"abcdef", 15, ""},
      {"", 0, ""},
      {"h\xC3\xA9llo", 32, "h\xC3\xA9.."},  // whole characters
  };
  RecordingRenderer r;
  for (const Case& c : cases) EXPECT_EQ(fit(r, c.text, c.width, 1), c.want) << c.text << " " << c.width;
}

// The content is 522 wide, so the pane takes 2 * 522 / 5 = 208 and starts at 1004 - 208 = 796. Its
// contents begin 8 pixels inside, at (804, 162). A picture with fewer pixels than width times
// height counts as none, and the name then moves up to the top.
TEST(DialogDraw, PreviewPane) {
  const Colour red{255, 0, 0, 255};
  struct Case {
    std::string name;
    int select;  // -1: none
    std::optional<EntryPreview> pic;
    std::vector<Rect> wantPixels;  // red squares
    int wantNameY;                 // -1: "select an entry" instead
  } cases[] = {
      // The pane is (796, 154, 208, 394): cells of min(192/2, 189/1) = 96.
      {"picture", 0, EntryPreview{2, 1, {red, Colour{0, 0, 255, 0}}}, {{804, 162, 96, 96}}, 154 + 96 + 16},
      {"too few pixels", 0, EntryPreview{2, 2, {red, red, red}}, {}, 162},
      {"no picture", 0, std::nullopt, {}, 162},
      {"no selection", -1, EntryPreview{1, 1, {red}}, {}, -1},
  };
  for (const Case& c : cases) {
    auto fs = homeFS({bundleE("pack.bun")});
    Entry member = fileE("Level1");
    member.Meta = {{"Type", "Program"}};
    fs->containers["/home/me/pack.bun"] = {member};
    DialogConfig cfg;
    cfg.FS = fs;
    cfg.StartContainer = "/home/me/pack.bun";
    // Declared before the dialog because the callback keeps a reference to it. It stays empty when
    // nothing is selected, which shows that Preview was not called.
    std::string askedFor;
    cfg.Preview = [&](std::string_view container, const Entry& e) {
      askedFor = std::string(container) + "#" + e.Name;
      return c.pic;
    };
    auto d = open(cfg);
    if (c.select >= 0) d->selectIndex(c.select);
    RecordingRenderer r;
    const Theme t = DarkTheme();
    d->Draw(r, 1280, 720, t);
    ASSERT_EQ(d->previewRect, (Rect{796, 154, 208, 394})) << c.name;
    std::vector<Rect> pixels;
    for (const Call& k : r.calls) {
      if (k.op == Op::FillRect && k.c == red) pixels.push_back(k.r);
    }
    EXPECT_EQ(pixels, c.wantPixels) << c.name;
    if (c.wantNameY < 0) {
      EXPECT_EQ(textsNamed(r, "select an entry").size(), 1u) << c.name;
      EXPECT_TRUE(askedFor.empty()) << c.name;
      continue;
    }
    EXPECT_EQ(askedFor, "/home/me/pack.bun#Level1") << c.name;
    std::vector<Call> name = textsNamed(r, "Level1");  // in the list, the pane and the name field
    // Only the pane's copy of the name starts at x 804.
    std::erase_if(name, [](const Call& k) { return k.x1 != 804; });
    ASSERT_EQ(name.size(), 1u) << c.name;
    EXPECT_EQ(name[0].y1, c.wantNameY) << c.name;
    const auto meta = textsNamed(r, "Type: Program");
    ASSERT_EQ(meta.size(), 1u) << c.name;
    // The metadata follows one 8-pixel text line and a 4-pixel gap below the name.
    EXPECT_EQ(meta[0].y1, c.wantNameY + 8 + 4) << c.name;
  }
}

TEST(DialogDraw, ButtonsAndSwitches) {
  struct Case {
    std::string name;
    Mode mode;
    bool confirm;
    std::string okLabel;
    bool okEnabled;
  } cases[] = {
      {"open, nothing chosen", ModeOpen, false, "OPEN", false},
      {"save, a name", ModeSave, false, "SAVE", true},
      {"replace question", ModeSave, true, "REPLACE", true},
  };
  const Theme t = DarkTheme();
  for (const Case& c : cases) {
    DialogConfig cfg;
    cfg.Mode = c.mode;
    cfg.Labels.Save = "save";  // drawn upper-cased
    if (c.mode == ModeSave) cfg.Name = "x";
    auto d = open(cfg, {fileE("x")});
    // Setting the confirm path directly is enough to raise the question; no save has to be
    // attempted first.
    if (c.confirm) d->confirm = "/home/me/x";
    RecordingRenderer r;
    d->Draw(r, 1280, 720, t);
    std::vector<Call> ok = textsNamed(r, c.okLabel);  // the title reads OPEN too
    // The button is L + 10 = 26 high and its text 16, so the label sits 5 below the top; the title
    // lies at another height and drops out.
    std::erase_if(ok, [&](const Call& k) { return k.y1 != d->okRect.Y + 5; });
    ASSERT_EQ(ok.size(), 1u) << c.name;
    EXPECT_EQ(ok[0].c, c.okEnabled ? t.ButtonText : t.Disabled) << c.name;
    EXPECT_EQ(ok[0].x1, d->okRect.X + (d->okRect.W - 16 * static_cast<int>(c.okLabel.size())) / 2) << c.name;
    const auto details = textsNamed(r, "[ ] Details");
    ASSERT_EQ(details.size(), 1u) << c.name;
    EXPECT_EQ(details[0].c, t.SideText) << c.name;
    EXPECT_TRUE(textsNamed(r, "[ ] Hidden").empty()) << c.name;  // this FS lists no hidden entries
    if (c.confirm) {
      // The question names just the last part of the path held in confirm.
      EXPECT_EQ(textsNamed(r, "x exists. Replace it?  Enter replaces, Esc keeps").size(), 1u);
    }
  }
}

}  // namespace
}  // namespace kovui
