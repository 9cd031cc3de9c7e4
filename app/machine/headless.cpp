/*
 * Makes a machine with silent audio, steps it by frames and reads its picture back as text. A
 * machine whose model is unknown or whose ROMs did not load is not handed out. ScreenTextRow
 * compares pixels with ROM glyphs, in a bank that BasicROMBank can supply.
 */
#include "app/machine/headless.hpp"

#include <fmt/format.h>

#include "base/quote.hpp"

namespace tarvo {

Result<std::unique_ptr<Tarvo>> NewHeadlessMachine(std::string_view model, std::string_view folder) {
  auto m = NewTarvo(kAudioBackendSilent);
  const ModelLoad r = loadModelROMs(*m, model, folder);
  if (!r.known) return Failf("unknown model {}", Quote(model));
  if (!r.loaded) return Failf("{}: ROMs not loaded", r.label);
  return m;
}

void RunFrames(Tarvo& m, int n) {
  for (int i = 0; i < n; i++) m.RunFrame();
}

int BasicROMBank(const Tarvo& m) {
  if (m.memory.isPlus3()) return 3;
  if (m.memory.is128K()) return 1;
  return 0;
}

std::string ScreenTextRow(const Tarvo& m, int romBank, int charsetAddress, int row) {
  const auto& rom = m.memory.rom[static_cast<size_t>(romBank)];
  std::string out;
  for (int col = 0; col < 32; col++) {
    std::array<u8, 8> cell{};
    for (int k = 0; k < 8; k++) cell[k] = m.screen.bitmap[screenBitmapOffset(row * 8 + k, col)];
    char found = '?';
    for (int c = 0x20; c < 0x80 && found == '?'; c++) {
      bool plain = true, inverse = true;
      for (int k = 0; k < 8; k++) {
        // For 'A' (0x41) with the set at 0x3D00, the glyph starts at 0x3D00 + 0x21 * 8 = 0x3E08.
        const u8 g = rom[static_cast<size_t>(charsetAddress + (c - 0x20) * 8 + k)];
        plain = plain && cell[k] == g;
        // ~g is an int with its upper bits set, so without the cast no cell would match in
        // inverse.
        inverse = inverse && cell[k] == static_cast<u8>(~g);
      }
      if (plain || inverse) found = static_cast<char>(c);
    }
    if (found == 0x7F)
      out += "©";
    else
      out += found;
  }
  return out;
}

}  // namespace tarvo
