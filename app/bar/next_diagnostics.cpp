// What the Next's ROM area holds, and the Next's three sections of the
// diagnostics report: its processor and memory slots, its picture layers,
// and its DMA, copper and DivMMC.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/bar/diagnostics_report.hpp"
#include "app/bar/info_reports.hpp"
#include "app/card/divmmc.hpp"
#include "app/next/devices.hpp"
#include "app/next/video.hpp"

namespace tarvo {

namespace {

// Indexed by the low two bits of the copper's mode, so it needs exactly four entries in this
// order.
constexpr std::string_view kCopperModes[] = {"stopped", "running from the start", "running from where it was",
                                             "running from the start, again every frame"};

void heading(std::vector<std::string>& lines, std::string_view text) {
  lines.insert(lines.end(), {"", std::string(text), ""});
}

std::string layer2Word(Tarvo& m, const NextDevices& nx) {
  const auto& r = nx.nextRegs.regs;
  // Bit 1 of the last access port value decides whether the layer is shown; while it is clear,
  // size and bank are not reported.
  const bool shown = m.io.layer2AccessPort & 0x02;
  if (!shown) return "off";
  int w = 256, h = 192;
  // Bits 5 and 4 of register 0x70 choose the size. A value of 0x10 gives 320x256, while 0 and the
  // unused 3 keep 256x192.
  switch (r[0x70] >> 4 & 3) {
    case 1: w = 320, h = 256; break;
    case 2: w = 640, h = 256; break;
    default: break;
  }
  return fmt::format("on, {}x{}, from bank {}", w, h, r[0x12] & 0x7F);
}

std::string divMMCWord(Tarvo& m) {
  const DivMMC* div = DivMMCOf(m);
  if (!m.io.divMMC || !div) return "absent";
  std::vector<std::string> items;
  // CONMEM, bit 7, is tested before the automap because it pages the memory in by itself; with
  // both active only CONMEM is named.
  if (div->ctrl & 0x80)
    items.push_back("paged by CONMEM");
  else if (div->paged)
    items.push_back("paged by the automap");
  else
    items.push_back("not paged");
  if (div->ctrl & 0x40) items.push_back("MAPRAM");
  items.push_back(fmt::format("SRAM page {}", div->ctrl & 0x0F));
  return fmt::format("{}", fmt::join(items, ", "));
}

}  // namespace

std::optional<std::string> nextROMWhat(Tarvo& m) {
  // NextOf is asked only when the memory is a Next's; on any other machine the answer is nullopt.
  NextDevices* nx = m.memory.isNext() ? NextOf(m) : nullptr;
  if (!nx) return std::nullopt;
  // The checks go from what covers the ROM area first to what lies beneath, and the first that
  // holds returns. Changing their order would name something that is itself covered.
  if (m.memory.bootROMEnabled()) return "the boot ROM (config mode before the firmware has chosen the machine)";
  const NextMemory& mem = nx->memory;
  if (mem.nextCfg.active) return fmt::format("the config window on SRAM bank {} (config mode)", mem.nextCfg.bank);
  if (const DivMMC* div = m.io.divMMC ? DivMMCOf(m) : nullptr; div && div->paged)
    return "the DivMMC's ROM, paged over the ROM by the automap, for 0x0000-0x1FFF";
  const auto& mmu = nx->nextRegs.mmuSlots;
  // 0xFF in a slot means ROM, so the MMU counts as covering the area as soon as one of the two
  // slots holds anything else.
  if (mmu[0] != 0xFF || mmu[1] != 0xFF)
    return fmt::format("RAM pages {} and {}, paged over the ROM by the MMU", mmu[0], mmu[1]);
  const u8 alt = mem.nextAltROM;
  // The alternate ROM counts only with bit 7 set, which enables it, and bit 6 clear, as bit 6
  // makes it apply to writes instead of reads.
  if ((alt & 0xC0) == 0x80) {
    // Bit 5 fixes bank 7 and bit 4 bank 6. With neither, bit 4 of port 0x7FFD picks: alt 0x80 with
    // 0x10 in the port gives 6 + 1 = 7.
    const int bank = alt & 0x20 ? 7 : alt & 0x10 ? 6 : 6 + (m.memory.port7FFD() >> 4 & 1);
    return fmt::format("the alternate ROM, SRAM bank {}", bank);
  }
  // A nonzero lock in bits 5 and 4 overrides the paging ports: alt 0x20 gives ROM 2 whatever they
  // say. Otherwise the paged ROM number is used, cut to 0 to 3.
  const int rom = alt >> 4 & 3 ? alt >> 4 & 3 : m.memory.romBank() & 3;
  return fmt::format("ROM {}, SRAM bank {}", rom, rom);
}

std::vector<std::string> nextDiagnosticsLines(Tarvo& m) {
  NextDevices* nx = m.memory.isNext() ? NextOf(m) : nullptr;
  // An empty list lets a caller append the result for any machine without checking its kind.
  if (!nx) return {};
  const auto& r = nx->nextRegs.regs;
  const auto& mmu = nx->nextRegs.mmuSlots;
  std::vector<std::string> lines;

  heading(lines, "## Next: CPU and memory");
  lines.push_back(infoLine("Speed", nextCPUSpeedWord(u8(nx->nextSpeed.shift))));
  lines.push_back(infoLine("Timing", nextTimingWord(r[0x03])));
  lines.push_back(
      infoLine("MMU 0 to 3", fmt::format("{:02X} {:02X} {:02X} {:02X}  (FF is ROM)", mmu[0], mmu[1], mmu[2], mmu[3])));
  lines.push_back(infoLine("MMU 4 to 7", fmt::format("{:02X} {:02X} {:02X} {:02X}", mmu[4], mmu[5], mmu[6], mmu[7])));
  lines.push_back(infoLine("Interrupts", nx->nextInt.hw ? "hardware, IM 2 mode" : "as a Spectrum's"));
  lines.push_back(infoLine("Pending", fmt::format("{:03X}", nx->nextInt.pending)));
  // The line number has nine bits, the top one in bit 0 of register 0x22: with that set and 0x20
  // in register 0x23 the line is 256 + 32 = 288.
  lines.push_back(infoLine("Line interrupt", nx->lineInt.on
                                                 ? fmt::format("on, at line {}", (r[0x22] & 1) * 256 + r[0x23])
                                                 : std::string("off")));
  int counting = 0;
  for (const ctcChannel& c : nx->nextInt.ctc) counting += c.running ? 1 : 0;
  lines.push_back(infoLine("CTC", fmt::format("{} of 4 channels counting", counting)));

  heading(lines, "## Next: picture");
  lines.push_back(infoLine("Layer order", nextLayerOrderWord(r[0x15])));
  // With no video device the mode is given as 0, so the report can still be made.
  lines.push_back(infoLine("ULA mode", nextTimexWord(nx->video ? nx->video->timex & 7 : 0)));
  lines.push_back(infoLine("LoRes", r[0x15] & 0x80 ? "on" : "off"));
  lines.push_back(infoLine("Layer 2", layer2Word(m, *nx)));
  // Bit 7 turns the tilemap on and bit 6 doubles its columns, so 0x40 alone still reads as off.
  lines.push_back(infoLine("Tilemap", !(r[0x6B] & 0x80) ? "off" : r[0x6B] & 0x40 ? "on, 80x32" : "on, 40x32"));
  // Bit 0 shows the sprites and bit 1 lets them over the border. Bit 1 alone shows nothing, so a
  // value of 2 is reported as off.
  lines.push_back(infoLine("Sprites", (r[0x15] & 3) == 3 ? "on, over the border too" : r[0x15] & 1 ? "on" : "off"));

  heading(lines, "## Next: devices");
  const nextDMA& dma = nx->dma;
  lines.push_back(infoLine("DMA", fmt::format("{}, {} mode, {}", dma.enabled ? "enabled" : "disabled",
                                              dma.z80Mode ? "Z80" : "zxn", dma.aToB ? "A to B" : "B to A")));
  lines.push_back(infoLine("DMA A, B", fmt::format("{:04X}, {:04X}, length {}", dma.aStart, dma.bStart, dma.length)));
  // The copper belongs to the video device; without one it is reported as stopped at instruction
  // 0.
  const nextCopper* copper = nx->video ? &nx->video->copper : nullptr;
  lines.push_back(infoLine("Copper", kCopperModes[copper ? copper->mode & 3 : 0]));
  lines.push_back(infoLine("Copper at", fmt::format("instruction {} of {}", copper ? copper->pc : 0, 1024)));
  // Uses the same DivMMC state as nextROMWhat, but also tells CONMEM from the automap and gives
  // the SRAM page.
  lines.push_back(infoLine("DivMMC", divMMCWord(m)));
  return lines;
}

}  // namespace tarvo
