// Test helpers: a Next machine with its core devices attached, running the
// test ROMs of RomFolder, with register access through the two NextREG
// ports, a tape that only plays or not, and a capture of the log writers.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "app/machine/machine_test_util.hpp"
#include "app/machine/tape.hpp"
#include "app/next/devices.hpp"
#include "base/log_writers.hpp"

namespace tarvo {

struct NextRig {
  RomFolder roms;
  std::unique_ptr<Tarvo> m = ModelMachine(roms, "next");
  NextDevices& nx = AttachNext(*m);
  // The Next's frame length, which each frame sets before it runs.
  NextRig() { m->cyclesPerFrame = kFrameNext; }

  // A register write and read through ports 0x243B and 0x253B.
  void reg(u8 r, u8 v) {
    m->io.WritePort(0x243B, r);
    m->io.WritePort(0x253B, v);
  }
  u8 readReg(u8 r) {
    m->io.WritePort(0x243B, r);
    return m->io.ReadPort(0x253B);
  }
  // Code placed at 0x8000 (RAM page 4) with PC and SP set to run it.
  void code(std::span<const u8> bytes, u16 sp = 0x9000) {
    m->memory.Load(0x8000, bytes);
    m->cpu.PC = 0x8000;
    m->cpu.SP = sp;
  }
};

// A tape that only says whether it plays.
class FakeTape final : public Tape {
 public:
  void Tick(int) override {}
  bool Playing() const override { return playing; }
  void Stop() override { playing = false; }
  bool Moved() const override { return false; }
  std::string firstProgramName() const override { return ""; }
  bool playing = false;
};

// What the log writers print while f runs: {standard output, standard error}.
inline std::pair<std::string, std::string> capturedLog(const std::function<void()>& f) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  pointLogWriters(out, err);
  f();
  pointLogWriters(nullptr, nullptr);
  auto slurp = [](std::FILE* file) {
    std::string s;
    std::rewind(file);
    for (int c; (c = std::fgetc(file)) != EOF;) s.push_back(static_cast<char>(c));
    std::fclose(file);
    return s;
  };
  return {slurp(out), slurp(err)};
}

}  // namespace tarvo
