// A machine without a window, for tests and benchmarks: made for a model,
// run for a number of frames, its screen shadow read back as text.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "app/machine/machine.hpp"
#include "base/error.hpp"

namespace tarvo {

// A silent machine of the model key with its ROMs from folder (or the
// built-in set). Fails with "unknown model %q" or "%s: ROMs not loaded".
[[nodiscard]] Result<std::unique_ptr<Tarvo>> NewHeadlessMachine(std::string_view model, std::string_view folder);

// Runs n frames through RunFrame.
void RunFrames(Tarvo& m, int n);

// Text row `row` (0-23) of the screen shadow, read against the character
// set of 96 glyphs at charsetAddress of ROM bank romBank (0x3D00 in the
// Spectrum's BASIC ROM). A cell that is blank reads ' ', a cell drawn in
// inverse reads as its character, any other cell reads '?'. Character 0x7F
// (the copyright sign) reads as "©".
[[nodiscard]] std::string ScreenTextRow(const Tarvo& m, int romBank, int charsetAddress, int row);

// The BASIC ROM bank of the machine's model: 0 on 48K and TS2068, 1 on the
// 128K class, 3 on the +3 class.
[[nodiscard]] int BasicROMBank(const Tarvo& m);

}  // namespace tarvo
