/*
 * Builds the register file's reset state and parses the trace selection, two jobs that share no
 * state. The reset state comes from a table of values and access kinds, followed by the slot
 * registers and clip windows, which are filled in separately.
 */
#include "app/next/registers.hpp"

#include <algorithm>

#include "base/quote.hpp"
#include "base/text.hpp"

namespace tarvo {

namespace {

// A row with value 0 still counts when it sets the access kind, as for 0x0E and 0x0F.
struct ResetRow {
  u8 reg, value;
  nextRegAccess access;
};

constexpr nextRegAccess RO = nextRegAccess::ReadOnly;
constexpr nextRegAccess RW = nextRegAccess::ReadWrite;

// Machine id 0x0A, core 3.03 (the first with the DMA+ commands), then the
// registers whose power-on value is not zero.
constexpr ResetRow kResetTable[] = {
    {0x00, 0x0A, RO}, {0x01, 0x33, RO}, {0x0E, 0x00, RO}, {0x0F, 0x00, RO}, {0x0A, 0x01, RW}, {0x10, 0x04, RW},
    {0x02, 0x00, RW}, {0x03, 0x00, RW}, {0x07, 0x00, RW}, {0x08, 0x10, RW}, {0x09, 0x00, RW}, {0x15, 0x00, RW},
    {0x18, 0x00, RW}, {0x12, 0x08, RW}, {0x13, 0x0B, RW}, {0x70, 0x00, RW}, {0x34, 0x00, RW}, {0x35, 0x00, RW},
    {0x36, 0x00, RW}, {0x37, 0x00, RW}, {0x38, 0x00, RW}, {0x39, 0x00, RW}, {0x40, 0x00, RW}, {0x41, 0x00, RW},
    {0x43, 0x00, RW}, {0x14, 0xE3, RW}, {0x4A, 0xE3, RW}, {0x4C, 0x0F, RW}, {0x6E, 0x6C, RW}, {0x6F, 0x4C, RW},
    {0x4B, 0xE3, RW}, {0x44, 0x00, RW},
};

}  // namespace

NextRegisterFile newNextRegisterFile() {
  NextRegisterFile f;
  // Registers without a row keep 0 and ReadWrite, the enum's zero value.
  for (const ResetRow& r : kResetTable) {
    f.regs[r.reg] = r.value;
    f.access[r.reg] = r.access;
  }
  for (int s = 0; s < 8; s++) {
    f.regs[0x50 + s] = kNextResetSlots[s];
    f.access[0x50 + s] = RW;
  }
  // The slots are held twice, so both copies start equal: regs[0x52] and mmuSlots[2] are 0x0A.
  f.mmuSlots = kNextResetSlots;
  f.clip[0].bytes = {0, 255, 0, 191};
  f.clip[1].bytes = {0, 255, 0, 191};
  f.clip[2].bytes = {0, 255, 0, 191};
  f.clip[3].bytes = {0, 159, 0, 255};
  return f;
}

Result<void> setNextRegLog(nextRegLog& log, std::string_view text) {
  // Clearing first makes the text replace the former selection; empty text leaves tracing off.
  log.on = false;
  log.watch.fill(false);
  while (true) {
    const size_t comma = text.find(',');
    const std::string_view piece = TrimSpace(text.substr(0, comma));
    // Blank pieces are skipped, so "07,,15" selects 0x07 and 0x15.
    if (!piece.empty()) {
      std::string low = ToLower(piece);
      if (low == "all") {
        log.watch.fill(true);
      } else {
        std::string_view digits = low;
        if (digits.starts_with("0x")) digits.remove_prefix(2);
        // The limit 0xFF keeps the index within the 256 flags.
        auto n = ParseDigits(digits, 16, 0xFF);
        if (!n) return Failf("-nextreg-log: {} is not a register number in hex", Quote(piece));
        log.watch[*n] = true;
      }
      log.on = true;
    }
    // This test must precede the removal below: npos + 1 wraps to 0, so nothing would be removed
    // and the loop would not end.
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return {};
}

}  // namespace tarvo
