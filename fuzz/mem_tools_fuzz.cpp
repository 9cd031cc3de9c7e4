// The typed texts of the memory tools: a four-digit hex box (the width of
// every box of the tools, whose maxima are at most 0xFFFF) driven by a
// stream of frames (typed characters, keys, presses and pastes), kept in a
// range taken from the input, and the poke field's digits read into bytes and
// dumped as the window shows them.
#include "app/debugger/gui/binary_window.hpp"
#include "app/debugger/gui/hex_box.hpp"
#include "fuzz/fuzz_target.hpp"
#include "kovui/text.hpp"

TARVO_FUZZ_TARGET(mem_tools) {
  const kovui::TextWidthFn width = [](std::string_view s) { return kovui::RuneCount(s) * 8; };
  if (size < 2) return 0;
  const int maximum = (data[0] << 8 | data[1]);
  tarvo::hexBox box = tarvo::newHexBox(4, data[1]);
  for (std::size_t i = 2; i < size; ++i) {
    const std::uint8_t b = data[i];
    kovui::Input in;
    switch (b & 0x3) {
      case 0: in.Keys.push_back(kovui::Key(1 + (b >> 2) % 13)); break;
      case 1: in.Chars.push_back(char32_t(b >> 2) + 0x20); break;
      case 2:
        in.Paste = std::string(fuzz::AsText(data + i + 1, std::min<std::size_t>(b >> 2, size - i - 1)));
        i += in.Paste.size();
        break;
      default: in.LeftPressed = in.LeftDown = true, in.MouseX = (b >> 2) * 3, in.MouseY = 12; break;
    }
    box.Update(10, 10, 80, 12, 8, width, maximum, in);
    if (static_cast<int>(box.TextField.Text.size()) > box.digits) __builtin_trap();
    if (!box.Active() && box.value() > maximum) __builtin_trap();
  }
  const std::string_view text = fuzz::AsText(data + 2, size - 2);
  (void)tarvo::readHex(text);
  const tarvo::pokeDigits p = tarvo::pokeBytes(text);
  (void)tarvo::hexDump(maximum, p.bytes, 1 + data[0] % 16);
  return 0;
}
