// The processor step with the Next's additions (Multiface NMI and its RETN
// exit, the DMA's bus time, the CPU speed, paced DMA, the CTC clock and the
// hardware-IM2 INT line), and the frame interrupt through the controller.
#include "app/next/devices.hpp"

namespace tarvo {

int NextDevices::StepCPU() {
  z80::Z80& cpu = m_.cpu;
  if (mf.request) [[unlikely]]
    return multifaceNMI();
  if (mf.active) [[unlikely]]
    mf.retn = multifaceAtRETN();
  int t = cpu.Step();
  if (cpu.LastStep.IM2Accepted) [[unlikely]]
    m_.im2Accepted();
  if (mf.retn && cpu.LastStep.RETNExecuted) [[unlikely]] {
    if (mf.stackless) {
      const u16 pc = static_cast<u16>(nextRegs.regs[0xC2] | nextRegs.regs[0xC3] << 8);
      cpu.PC = pc;
      cpu.WZ = pc;
    }
    mf = nextMultiface{.lastEFF7 = mf.lastEFF7};
    m_.memory.SetMultifacePaged(false);
  }
  if (dma.stolen) [[unlikely]] {
    t += static_cast<int>(dma.stolen);
    cpu.Cycles += static_cast<u64>(dma.stolen);
    dma.stolen = 0;
  }
  if (nextSpeed.shift) {
    // More instructions run per 3.5 MHz T-state; the remainder carries over.
    const int a = t + nextSpeed.frac;
    nextSpeed.frac = a & ((1 << nextSpeed.shift) - 1);
    const int scaled = a >> nextSpeed.shift;
    cpu.Cycles -= static_cast<u64>(t - scaled);
    t = scaled;
  }
  if (dma.enabled && dma.prescaler) dmaTick(t);
  if (nextInt.ctcOn) ctcTick(static_cast<i64>(t) * 8);
  if (nextInt.hw) cpu.INT = nextInt.pending != 0;
  return t;
}

bool NextDevices::FrameInterrupt() {
  if (nextIntRaise(kIntULA)) return false;
  return !(isNext() && (nextRegs.regs[0x22] & 4));
}

int NextDevices::multifaceNMI() {
  z80::Z80& cpu = m_.cpu;
  mf.request = false;
  mf.active = true;
  mf.visible = true;
  cpu.Halted = false;
  cpu.IFF1 = false;
  cpu.SP = static_cast<u16>(cpu.SP - 2);
  mf.stackless = nextRegs.regs[0xC0] & 8;
  if (mf.stackless) {
    nextRegs.regs[0xC2] = cpu.PC & 0xFF;
    nextRegs.regs[0xC3] = cpu.PC >> 8;
  } else {
    m_.memory.Write(static_cast<u16>(cpu.SP + 1), cpu.PC >> 8);
    m_.memory.Write(cpu.SP, cpu.PC & 0xFF);
  }
  cpu.PC = 0x0066;
  cpu.WZ = 0x0066;
  cpu.R = static_cast<u8>((cpu.R & 0x80) | ((cpu.R + 1) & 0x7F));
  m_.memory.SetMultifacePaged(true);
  cpu.Cycles += 11;
  return 11;
}

bool NextDevices::multifaceAtRETN() {
  const u16 pc = m_.cpu.PC;
  const bool paged = m_.memory.mfPaged();
  if (paged && pc >= 0x4000) return false;
  auto byteAt = [&](u16 a) { return paged && a < 0x4000 ? memory.multifaceRead(a) : m_.memory.Read(a); };
  const u8 b = byteAt(static_cast<u16>(pc + 1));
  return byteAt(pc) == 0xED && (b & 0xC7) == 0x45 && b != 0x4D;
}

}  // namespace tarvo
