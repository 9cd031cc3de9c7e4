/*
 * Turns the decoded blocks of a TAP or TZX image into lines of text and picks out the first
 * loading screen. summariseTape feeds the blocks in tape order to a summariser, TAP-style ones
 * through block and the rest through other. The header last seen is the state they share: data
 * takes it, other lines drop it, and it decides whether the data counts as a screen. Order
 * therefore matters.
 */
#include "app/tape/summary.hpp"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "base/text.hpp"
#include "pkg/tzx/tzx.hpp"

namespace tarvo {

namespace {

constexpr std::size_t kScreenBytes = 6912;
constexpr u16 kScreenStart = 16384;
constexpr u8 kCodeHeader = 3;

}  // namespace

bool namesAScreen(std::string_view name) {
  std::string lower(name);
  // Taken as unsigned char because tolower is undefined for negative values, which bytes from 0x80
  // up can be as plain char.
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower.find("scr") != std::string::npos;
}

tapeLine headerLine(const tap::Block& b) {
  tapeLine l{.Name = b.Name};
  switch (b.Type) {
    case 0:
      l.Kind = "Program";
      l.Detail = CountOf(b.DataLength, "byte");
      // A parameter of 32768 or more means that the program has no auto-start line.
      if (b.Param1 < 32768) l.Detail += fmt::format(", runs from line {}", b.Param1);
      break;
    case 1:
      l.Kind = "Numbers";
      l.Detail = CountOf(b.DataLength, "byte");
      break;
    case 2:
      l.Kind = "Characters";
      l.Detail = CountOf(b.DataLength, "byte");
      break;
    case 3:
      l.Kind = "Bytes";
      l.Detail = fmt::format("{} at {}", CountOf(b.DataLength, "byte"), b.Param1);
      break;
    default:
      l.Kind = "Header";
      l.Detail = fmt::format("type {}, {}", b.Type, CountOf(b.DataLength, "byte"));
      break;
  }
  return l;
}

void summariser::block(const tap::Block& b) {
  if (b.IsHeader) {
    // A second header in a row replaces the first, so data pairs with the nearest one.
    pending = b;
    sum.Lines.push_back(headerLine(b));
    return;
  }
  tapeLine l{.Kind = "Data", .Detail = CountOf(b.Data.size(), "byte")};
  if (!pending) l.Detail += ", no header";
  if (b.Flag != 0xFF) l.Detail += fmt::format(", flag {}", b.Flag);
  if (!b.ChecksumOK) l.Detail += ", checksum wrong";
  // Data without a header may be a screen. After a header it must be code of 6912 bytes, placed at
  // 16384 or named like a screen: "SCREEN$" at 32768 passes, "loader" at 32768 does not.
  const bool screenHeader = !pending || (pending->Type == kCodeHeader && pending->DataLength == kScreenBytes &&
                                         (pending->Param1 == kScreenStart || namesAScreen(pending->Name)));
  if (sum.Screen.empty() && b.Data.size() == kScreenBytes && b.Flag == 0xFF && screenHeader) {
    sum.Screen = b.Data;
    // This line is not in the list yet: after one header line the size is 1 and the screen is at
    // 2.
    sum.ScreenAt = static_cast<int>(sum.Lines.size()) + 1;
    l.Detail += ", the screen shown";
  }
  pending.reset();
  sum.Lines.push_back(std::move(l));
}

void summariser::other(tapeLine line) {
  pending.reset();
  sum.Lines.push_back(std::move(line));
}

tapeSummary summariseTape(std::span<const u8> bytes, bool isTZX) {
  summariser s;
  if (!isTZX) {
    s.sum.Format = "TAP";
    tap::Decoded d = tap::Decode(bytes);
    for (const tap::Block& b : d.blocks) s.block(b);
    // The blocks decoded before the error keep their lines.
    if (d.error) s.sum.Partial = d.error->Message();
    // A member is not moved implicitly on return; without the move the lines and the screen would
    // be copied.
    return std::move(s.sum);
  }
  s.sum.Format = "TZX";
  tzx::Decoded d = tzx::Decode(bytes);
  for (const tzx::Block& b : d.blocks) {
    switch (b.ID) {
      case 0x10:
      case 0x11:
      case 0x14: {
        auto tb = tap::DecodeBlock(b.Data);
        if (tb)
          s.block(*tb);
        else
          s.other({.Kind = "Data", .Detail = CountOf(b.Data.size(), "byte") + ", too short"});
        break;
      }
      case 0x12: s.other({.Kind = "Tone", .Detail = CountOf(b.PilotLength, "pulse")}); break;
      case 0x13: s.other({.Kind = "Pulses", .Detail = CountOf(b.Pulses.size(), "pulse")}); break;
      case 0x15: s.other({.Kind = "Recording", .Detail = CountOf(b.Data.size(), "byte")}); break;
      case 0x18: s.other({.Kind = "Recording", .Detail = CountOf(b.Pulses.size(), "pulse")}); break;
      case 0x19: s.other({.Kind = "Special", .Detail = "generalized data"}); break;
      case 0x20:
        if (b.Pause != 0)
          s.other({.Kind = "Pause", .Detail = fmt::format("{} ms", b.Pause)});
        else
          s.other({.Kind = "Stop", .Detail = "the tape stops here"});
        break;
      case 0x2A: s.other({.Kind = "Stop", .Detail = "in 48K mode"}); break;
      // Blocks such as text add no line and leave the header pending, so data after them still
      // pairs with it.
      default: break;
    }
  }
  if (d.error) s.sum.Partial = d.error->Message();
  return std::move(s.sum);
}

}  // namespace tarvo
