// The line editor: clamping, word moves, keys, clipboard, typing and paste,
// the horizontal view, pointer placement and drawing.
#include "kovui/line_edit.hpp"

#include <array>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include <utf8proc.h>

#include "kovui/text.hpp"

namespace kovui {

namespace {

int count(Chars c) { return static_cast<int>(c.size()); }

// Width of the characters a..b.
int widthOf(Chars chars, int a, int b, const TextWidthFn& tw) {
  // An empty or reversed range ends here, because a negative length turned into std::size_t would
  // become a huge count for subspan.
  if (b <= a) return 0;
  return tw(joinChars(chars.subspan(std::size_t(a), std::size_t(b - a))));
}

// cleanPaste and edit's insert share this test, so typed and pasted text are filtered alike.
bool typeable(char32_t c) { return c > 31 && c != 127; }

// The widths of single characters, each measured once. A text's width is the
// sum of its characters' widths (every face of the kit is a cell font), so the
// view and the pointer walk the text once instead of measuring every prefix,
// and a long pasted line stays cheap.
class charWidths {
 public:
  // -1 marks a width not measured yet; 0 could not, since it may be a real width.
  explicit charWidths(const TextWidthFn& tw) : tw_(tw) { ascii_.fill(-1); }

  int operator()(char32_t c) {
    if (c < ascii_.size()) {
      int& w = ascii_[c];
      // Below 128 a code point is its own single UTF-8 byte, so no encoding is needed.
      if (w < 0) w = tw_(std::string(1, char(c)));
      return w;
    }
    // Finds or inserts with one lookup; the 0 is replaced at once when the entry is fresh.
    auto [it, fresh] = other_.try_emplace(c, 0);
    if (fresh) it->second = tw_(EncodeRune(c));
    return it->second;
  }

  // Width of the characters a..b.
  int span(Chars chars, int a, int b) {
    int w = 0;
    for (int i = a; i < b; ++i) w += (*this)(chars[std::size_t(i)]);
    return w;
  }

 private:
  // Held by reference, so the function must outlive this object; view and caretAtX each build one
  // for the length of a call.
  const TextWidthFn& tw_;
  std::array<int, 128> ascii_;
  std::unordered_map<char32_t, int> other_;
};

}  // namespace

bool isWordRune(char32_t c) {
  if (c == '_') return true;
  if (c > 0x10FFFF) return false;
  // Combining marks are not among these categories, so a letter followed by a separate accent ends
  // the word there.
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND: return true;
    default: return false;
  }
}

int wordLeft(Chars chars, int i) {
  // In "foo bar" from 7 there is no gap to skip and the second loop stops at 4; from 4 the first
  // loop passes the space and the second reaches 0.
  i = std::clamp(i, 0, count(chars));
  while (i > 0 && !isWordRune(chars[std::size_t(i - 1)])) --i;
  while (i > 0 && isWordRune(chars[std::size_t(i - 1)])) --i;
  return i;
}

int wordRight(Chars chars, int i) {
  const int n = count(chars);
  i = std::clamp(i, 0, n);
  while (i < n && !isWordRune(chars[std::size_t(i)])) ++i;
  while (i < n && isWordRune(chars[std::size_t(i)])) ++i;
  return i;
}

std::string cleanPaste(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : Runes(text)) {
    // The tab is tested first because typeable would drop it as a character below 32.
    if (c == '\t') {
      out += ' ';
    } else if (typeable(c)) {
      out += EncodeRune(c);
    }
  }
  return out;
}

std::string joinChars(Chars chars) {
  std::string out;
  out.reserve(chars.size());
  for (char32_t c : chars) out += EncodeRune(c);
  return out;
}

void lineEdit::clamp(int n) {
  if (!set) {
    caret = anchor = last = n;
    set = true;
    return;
  }
  // Must run before last is overwritten, as last is the record of the old end. With last 5 and an
  // unselected caret at 5, a count of 8 moves the caret to 8; a selection or a caret elsewhere is
  // left to the clamping below.
  if (caret == anchor && caret == last && n != last) caret = anchor = n;
  last = n;
  caret = std::clamp(caret, 0, n);
  anchor = std::clamp(anchor, 0, n);
}

// Keys run first, then shortcuts, typed characters and paste, each on the result of the step
// before. So Shift+Right and a typed letter in one frame replace the character just selected.
lineEdit::Edited lineEdit::edit(std::string_view text, int maxLen, const AcceptFn& accept, const Input& in) {
  std::vector<char32_t> cs = Runes(text);
  const auto n = [&] { return count(cs); };
  clamp(n());
  bool changed = false;
  const bool word = in.Cmd || in.Alt;

  // Needs 0 <= a <= b <= n(). Both ends of the selection land on a, so neither is left past the
  // shortened text.
  const auto erase = [&](int a, int b) {
    cs.erase(cs.begin() + a, cs.begin() + b);
    caret = anchor = a;
    changed = true;
  };
  const auto deleteSel = [&] {
    const auto [a, b] = sel();
    erase(a, b);
  };

  for (Key k : in.Keys) {
    // Worked out anew for each key: with a selection, a first Left just collapses it and a second
    // one moves the caret.
    const bool collapse = hasSel() && !in.Shift;
    switch (k) {
      case Key::Left:
        if (collapse) {
          caret = anchor = sel().first;
        } else {
          caret = std::clamp(word ? wordLeft(cs, caret) : caret - 1, 0, n());
          if (!in.Shift) anchor = caret;
        }
        break;
      case Key::Right:
        if (collapse) {
          caret = anchor = sel().second;
        } else {
          caret = std::clamp(word ? wordRight(cs, caret) : caret + 1, 0, n());
          if (!in.Shift) anchor = caret;
        }
        break;
      case Key::Home:
        caret = 0;
        if (!in.Shift) anchor = 0;
        break;
      case Key::End:
        caret = n();
        if (!in.Shift) anchor = caret;
        break;
      case Key::Backspace:
        if (hasSel()) {
          deleteSel();
        } else if (word) {
          // At the start wordLeft gives the caret itself, so nothing is erased and changed stays
          // false.
          if (const int s = wordLeft(cs, caret); s < caret) erase(s, caret);
        } else if (caret > 0) {
          erase(caret - 1, caret);
        }
        break;
      case Key::Delete:
        if (hasSel()) {
          deleteSel();
        } else if (word) {
          if (const int e = wordRight(cs, caret); e > caret) erase(caret, e);
        } else if (caret < n()) {
          erase(caret, caret + 1);
        }
        break;
      default: break;  // Enter, Escape, Tab and the vertical keys belong to the owner
    }
  }

  for (char32_t s : in.Shortcuts) {
    if (s == 'a') {
      selectAll(n());
      last = n();
    } else if (s == 'c' || s == 'x') {
      if (hasSel() && in.SetClipboard) {
        const auto [a, b] = sel();
        in.SetClipboard(joinChars(Chars(cs).subspan(std::size_t(a), std::size_t(b - a))));
      }
      // Stands outside the clipboard test, so a cut removes the selection even when SetClipboard
      // is unset.
      if (s == 'x' && hasSel()) deleteSel();
    }
  }

  // Typed and pasted characters: filter, replace the selection (even when
  // nothing passed the filter), cut to the room left, insert at the caret.
  const auto insert = [&](std::span<const char32_t> add) {
    std::vector<char32_t> keep;
    for (char32_t c : add) {
      if (typeable(c) && (!accept || accept(c))) keep.push_back(c);
    }
    if (hasSel()) deleteSel();
    if (maxLen > 0) {
      // The room is counted after the selection is gone: "ab" with "b" selected and a limit of 3
      // has room for 2. A text already over the limit gives a negative room and takes nothing, but
      // is not shortened.
      const int room = maxLen - n();
      keep.resize(room < 1 ? 0 : std::min(keep.size(), std::size_t(room)));
    }
    if (keep.empty()) return;
    cs.insert(cs.begin() + caret, keep.begin(), keep.end());
    caret = anchor = caret + count(keep);
    changed = true;
  };
  // Cmd keeps typed characters out but not a paste, which may arrive while Cmd is held.
  if (!in.Cmd && !in.Chars.empty()) insert(in.Chars);
  if (!in.Paste.empty()) insert(Runes(cleanPaste(in.Paste)));

  // The next clamp compares with this count, so the editor's own edits are not taken for a change
  // from outside.
  last = n();
  return {joinChars(cs), changed};
}

int lineEdit::view(Chars chars, int width, const TextWidthFn& textWidth) {
  const int n = count(chars);
  clamp(n);
  int first = std::clamp(scroll, 0, n);
  // A caret left of the view pulls the view back to it; the loop below handles a caret too far
  // right.
  first = std::min(first, caret);
  charWidths cw(textWidth);
  int toCaret = cw.span(chars, first, caret);  // width of first..caret
  while (first < caret && toCaret > width) toCaret -= cw(chars[std::size_t(first++)]);
  int toEnd = toCaret + cw.span(chars, caret, n);  // width of first..n
  // Takes in characters on the left while everything up to the end still fits. Ten characters of 8
  // pixels, width 44, caret 10 and scroll 9 start at width 8 and grow to 40 at first 5; 48 would
  // be too wide.
  while (first > 0) {
    const int wider = toEnd + cw(chars[std::size_t(first - 1)]);
    if (wider > width) break;
    toEnd = wider;
    --first;
  }
  scroll = first;
  return first;
}

int lineEdit::caretAtX(Chars chars, int first, int x, int originX, const TextWidthFn& textWidth) const {
  const int n = count(chars);
  first = std::clamp(first, 0, n);
  const int want = x - originX;
  int best = first;
  int bestDist = std::abs(want);
  charWidths cw(textWidth);
  int at = 0;  // width of first..i
  // Stops at the first boundary at or past the pointer, since later ones are further away. With
  // 8-pixel characters and want 12, boundary 1 is 4 away and boundary 2 also 4, so the strict
  // comparison keeps 1.
  for (int i = first + 1; i <= n && at < want; ++i) {
    at += cw(chars[std::size_t(i - 1)]);
    const int d = std::abs(want - at);
    if (d < bestDist) best = i, bestDist = d;
  }
  return best;
}

bool lineEdit::pointer(Chars chars, Rect hitRect, const TextWidthFn& textWidth, const Input& in, Rect textRect) {
  clamp(count(chars));
  // The view is brought up to date first, so that the pointer is measured against the same first
  // character that view gives for drawing.
  const int first = view(chars, textRect.W, textWidth);
  if (in.LeftPressed) {
    if (!hitRect.Contains(in.MouseX, in.MouseY)) {
      drag = false;
      return false;
    }
    caret = caretAtX(chars, first, in.MouseX, textRect.X, textWidth);
    if (!in.Shift) anchor = caret;
    drag = true;
    return true;
  }
  // hitRect is not tested here, so a drag goes on when the pointer leaves the field.
  if (drag && in.LeftDown) {
    caret = caretAtX(chars, first, in.MouseX, textRect.X, textWidth);
  } else if (!in.LeftDown) {
    drag = false;
  }
  return false;
}

void lineEdit::drawText(Renderer& r, int x, int y, int w, int h, int first, int scale, const Theme& theme, Chars chars,
                        Colour colour, bool focused) {
  const int n = count(chars);
  const int lh = r.LineHeight(scale);
  first = std::clamp(first, 0, n);
  const auto [a, b] = sel();
  // Cuts the selection to the visible part: selection 0..3 with first 2 gives 2..3, and one wholly
  // before first becomes empty.
  const int s0 = std::clamp(a, first, n), s1 = std::clamp(b, first, n);
  const int ty = y + (h - lh) / 2;
  const TextWidthFn tw = WidthAt(r, scale);
  // Empty runs are not drawn.
  const auto text = [&](int from, int to, int at, Colour c) {
    if (from < to) r.DrawText(joinChars(chars.subspan(std::size_t(from), std::size_t(to - from))), at, ty, scale, c);
  };

  r.Clip({x, y, w, h});
  if (focused && s0 < s1) {
    const int x0 = x + widthOf(chars, first, s0, tw);
    const int x1 = x + widthOf(chars, first, s1, tw);
    r.FillRect({x0, ty, widthOf(chars, s0, s1, tw), lh}, theme.SelFill);
    text(first, s0, x, colour);
    text(s0, s1, x0, theme.SelText);
    text(s1, n, x1, colour);
  } else {
    text(first, n, x, colour);
  }
  r.ClipEnd();
  if (focused) {
    // Drawn after ClipEnd, so a caret at the right edge of a full field is not cut off. A caret
    // before first is drawn at x.
    const int cx = x + widthOf(chars, first, std::max(first, std::clamp(caret, 0, n)), tw);
    r.FillRect({cx, ty, CaretWidth(lh), lh}, colour);
  }
}

}  // namespace kovui
