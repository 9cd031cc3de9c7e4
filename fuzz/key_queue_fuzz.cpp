// Text for the phantom typist: decoded, queued as key presses and typed.
#include "app/typing/key_queue.hpp"
#include "fuzz/fuzz_target.hpp"
#include "kovui/text.hpp"

TARVO_FUZZ_TARGET(key_queue) {
  // Text that decodes without a replacement character is valid UTF-8, which
  // encodes back to the same bytes (no overlong forms, no surrogates).
  const std::u32string chars = tarvo::decodeUTF8(fuzz::AsText(data, size));
  if (chars.find(char32_t(0xFFFD)) == std::u32string::npos) {
    std::string again;
    for (char32_t c : chars) again += kovui::EncodeRune(c);
    if (again != fuzz::AsText(data, size)) __builtin_trap();
  }
  tarvo::KeyQueue q(2, 1);
  (void)q.EnqueueText(fuzz::AsText(data, size));
  std::array<u8, 8> keyboard{};
  for (std::size_t frames = 0; frames < 16 * size + 16 && q.Step(keyboard); ++frames) {
  }
  return 0;
}
