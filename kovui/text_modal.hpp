// kovui::TextModal: a titled panel centred over the dimmed screen showing
// lines of text with light markup (see linked_text.hpp), a scrollbar when
// they do not fit, and, once a link handler is set, clickable links.
//
//   auto w = kovui::NewTextModal("Help", text, false);
//   w->WithLinks(opener);                 // the back end's web opener
//   if (!w->Update(in)) drop(w);          // false: close
//   w->Draw(r, screenW, screenH, theme);
//
// The kit never opens an address itself: the handler does, and markdown or
// bare links are only ever http:// or https:// addresses. Layout, links and
// the scrollbar are rebuilt by Draw and used by the next Update.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kovui/linked_text.hpp"
#include "kovui/renderer.hpp"
#include "kovui/theme.hpp"
#include "kovui/types.hpp"

namespace kovui {

// A drawn link: its rectangle and address.
struct linkRect {
  Rect r;
  std::string url;
};

class TextModal {
 public:
  // Sets the handler called with a clicked link's address; gives this window.
  TextModal& WithLinks(std::function<void(std::string_view)> handler);
  // Gives false when the window is to close (Escape, the close box, a click
  // outside the panel), true while it stays open.
  bool Update(const Input& in);
  void Draw(Renderer& r, int screenWidth, int screenHeight, const Theme& th);

  [[nodiscard]] const std::string& Title() const { return title; }
  [[nodiscard]] const std::vector<std::string>& Lines() const { return lines; }
  [[nodiscard]] bool AutoHeight() const { return autoHeight; }
  // The mouse seen by the last Update lies over a link of the last Draw.
  [[nodiscard]] bool OverLink() const;

  std::string title;
  std::vector<std::string> lines;
  // The lines wrapped to the body's width by the last layout: what is shown,
  // scrolled and counted (total, visible and scroll are in rows).
  std::vector<std::string> rows;
  int scroll = 0;  // first visible row
  bool autoHeight = false;
  Rect panel, body, closeBx;
  int visible = 1, total = 0, bodyLH = 1, effScale = 1;
  Rect track, thumb;  // all zero without a scrollbar
  bool dragging = false;
  int dragOffset = 0;
  int mouseX = 0, mouseY = 0;
  std::function<void(std::string_view)> openLink;  // absent: links are plain text
  std::vector<linkRect> links;

  void layout(Renderer& r, int screenWidth, int screenHeight);
  void clampScroll();
  // Wraps lines into rows for the body's width and scale, unless the rows
  // of the last call already are of these lines, width and scale.
  void wrapRows(Renderer& r, int width, int scale);
  // Whether the press at the mouse hits a link; calls the handler if so.
  bool linkAt(int x, int y);

 private:
  std::vector<std::string> wrappedLines_;  // the lines rows was made from
  int wrappedWidth_ = -1, wrappedScale_ = 0;
};

// A line cut into rows no wider than width pixels at scale, each row written
// as a line of the same kind: a heading's rows are headings, and the rows
// after the first keep the line's indentation (a dim line's rows stay dim),
// and on a list item ("- " after the indentation) start under its text.
// On a dim line laid out as label and value, they start under the value.
// Rows end at a space where one is in reach, else inside the word; a
// markdown link is never cut, and its markup does not count towards the
// width. A line that fits, or one of spaces only, is its own one row.
[[nodiscard]] std::vector<std::string> WrapTextLine(Renderer& r, std::string_view line, int width, int scale);

// A window over text split at every "\n" after trailing newlines are cut (an
// empty text gives one empty line), scrolled to the top, without links.
[[nodiscard]] std::unique_ptr<TextModal> NewTextModal(std::string_view title, std::string_view text, bool autoHeight);

// TextWidth of 70 "M" at scale + 2 x LineHeight(1) + 12.
[[nodiscard]] int TextPanelWidth(Renderer& r, int scale);
// 2 when the scale-2 panel and a line height each side fit screenWidth, else 1.
[[nodiscard]] int TextBodyScale(Renderer& r, int screenWidth);
// One line by its kind: headings bold in DirText, two-space lines in DimText,
// others in Text. Bold is the text drawn twice, one pixel apart.
void DrawTextLine(Renderer& r, std::string_view line, int x, int y, int scale, const Theme& th);
// One line with its links (markdown and bare) drawn in DirText, underlined,
// bold under the mouse; the links' rectangles (lineHeight high) are added to out.
void drawLinkedLine(Renderer& r, std::string_view line, int x, int y, int scale, int lineHeight, int mouseX, int mouseY,
                    const Theme& th, std::vector<linkRect>& out);

}  // namespace kovui
