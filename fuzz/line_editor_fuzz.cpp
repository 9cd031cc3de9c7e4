// The line editor driven by a stream of frames: each byte picks a key, a
// typed character, a shortcut, a pointer press or a paste of the bytes after
// it, and every frame is viewed and placed as a text field does.
#include "fuzz/fuzz_target.hpp"
#include "kovui/line_edit.hpp"
#include "kovui/text.hpp"

TARVO_FUZZ_TARGET(line_editor) {
  const kovui::TextWidthFn width = [](std::string_view s) { return kovui::RuneCount(s) * 8; };
  kovui::lineEdit ed;
  std::string text;
  const int maxLen = size > 0 && (data[0] & 1) ? 64 : 0;
  for (std::size_t i = 1; i < size; ++i) {
    const std::uint8_t b = data[i];
    kovui::Input in;
    in.Shift = b & 0x40;
    switch (b & 0x7) {
      case 0: in.Keys.push_back(kovui::Key(1 + (b >> 3) % 13)); break;
      case 1: in.Chars.push_back(char32_t(b >> 3) + 0x20); break;
      case 2: in.Cmd = true, in.Shortcuts.push_back("acx"[(b >> 3) % 3]); break;
      case 3: in.Alt = true, in.Keys.push_back(kovui::Key(1 + (b >> 3) % 13)); break;
      case 4:
        in.Paste = std::string(fuzz::AsText(data + i + 1, std::min<std::size_t>(b >> 3, size - i - 1)));
        i += in.Paste.size();
        break;
      default: in.LeftPressed = in.LeftDown = true, in.MouseX = (b >> 3) * 7; break;
    }
    auto e = ed.edit(text, maxLen, nullptr, in);
    if (e.changed) text = std::move(e.text);
    const std::vector<char32_t> chars = kovui::Runes(text);
    const int first = ed.view(chars, 80, width);
    if (in.LeftPressed) ed.caret = ed.caretAtX(chars, first, in.MouseX, 3, width);
  }
  return 0;
}
