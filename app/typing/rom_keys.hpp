// What the machine's BASIC ROM shows of its keyboard reading, read at a
// frame's end: whether its editor waits for a key, and which keys the ROM
// still remembers.
//
// The ROM's interrupt scans the keyboard every frame. A key struck alone (or
// with a shift) goes into one of two slots of KSTATE (0x5C00 and 0x5C04,
// each its main code first, 0xFF while free) and into LAST_K, and sets bit 5
// of FLAGS. A slot keeps its key until the key has been up for five scans:
// the same key struck again before then counts as still held, and a third
// key struck while both slots are taken is not seen at all. The editor takes
// the key from LAST_K and clears the bit; while it works on a key (a line it
// checks and stores, a command it runs, a screen it lists) it reads none, and
// the 128K editors throw away a key that waited meanwhile.
//
// Every model's editor waits for a key in one of two loops, found by their
// code so that the same test serves each ROM that carries them:
//   - the 48K BASIC ROM's WAIT-KEY (also in the 128K's, +2's and +3's
//     48 BASIC and in the TS2068), which calls the input routine until a key
//     comes: FD CB 02 6E 20 04 FD CB 02 DE CD nn nn D8 28 FA;
//   - the 128K, +2 and +2A/+3 editors' loop on FLAGS with HL pointing at it:
//     CB 6E 28 FC (BIT 5,(HL); JR Z,$-2).
//
// HOWTO:
//   RomKeyboard rom = ReadRomKeyboard(m);   // after a frame
//   if (rom.editorWaits && rom.CanTake('A')) ...
//
// Reads the machine without changing it; call it with the machine's lock held.
#pragma once

#include <array>

#include "app/machine/machine.hpp"
#include "app/typing/matrix_pos.hpp"
#include "base/types.hpp"

namespace tarvo {

struct RomKeyboard {
  // The ROM's editor waits in its loop for a key, and no key waits for it.
  bool editorWaits = false;
  // KSTATE's eight bytes (what a program keeps there, when the ROM's
  // interrupt is not the one that runs).
  std::array<u8, 8> kstate{0xFF, 0, 0, 0, 0xFF, 0, 0, 0};
  // REPDEL: the scans a key stays down after the ROM took it before the ROM
  // repeats it; a key let go sooner gives the ROM that one key, however long
  // it was down.
  u8 repeatDelay = 35;

  // Whether the ROM remembers the key of this main code in a slot.
  [[nodiscard]] bool Remembers(u8 code) const { return kstate[0] == code || kstate[4] == code; }
  // Whether the ROM's next scan takes a key of this main code struck now,
  // alone: a slot is free, or frees itself in that scan (the slot's second
  // byte counts the scans left; the scan counts the last before it looks at
  // the keys), and no slot that stays taken remembers the key.
  [[nodiscard]] bool CanTake(u8 code) const {
    bool free = false, remembered = false;
    for (const std::size_t slot : {std::size_t(0), std::size_t(4)}) {
      const bool frees = (kstate[slot] & 0x80) || kstate[slot + 1] <= 1;
      free = free || frees;
      remembered = remembered || (!frees && kstate[slot] == code);
    }
    return free && !remembered;
  }
};

// The keyboard reading of m's ROM, read through the memory as the processor
// sees it (a Next's through its memory map, at whichever of its speeds);
// editorWaits false with the interrupts off or in mode 2, and wherever
// neither loop is running.
[[nodiscard]] RomKeyboard ReadRomKeyboard(Tarvo& m);

// The ROM's main code of the key at a matrix position: the upper-case letter
// or the digit, 0x0D for ENTER, 0x20 for SPACE, 0x0E for SYMBOL SHIFT; 0 for
// CAPS SHIFT, which has none.
[[nodiscard]] u8 RomKeyCode(matrixPos k);

}  // namespace tarvo
