// A Next on the headless runner running a program that counts the interrupts
// of CTC channel 0 in hardware IM2 mode.
#include "app/machine/headless.hpp"

#include <cstdlib>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/machine/machine_test_util.hpp"
#include "app/next/devices.hpp"
#include "base/file.hpp"

namespace tarvo {
namespace {

// The program: a vector table at 0xA000, the speed of register 0x07,
// hardware IM2 with the ULA's interrupt off, channel 0 a timer with
// prescaler 16 and time constant 256 (512 T-states); each interrupt counts
// in the word at 0x9100.
constexpr const char* kProgram = R"(
count   equ 0x9100
        org 0x8000
        di
        ld sp, 0x9000
        ld hl, 0
        ld (count), hl
        ld hl, 0xA000
        ld b, 129
fill:   ld (hl), handler % 256
        inc hl
        ld (hl), handler / 256
        inc hl
        djnz fill
        ld a, 0xA0
        ld i, a
        im 2
        db 0xED, 0x91, 0x07, {speed}
        db 0xED, 0x91, 0xC0, 0x01
        db 0xED, 0x91, 0xC4, 0x00
        db 0xED, 0x91, 0xC5, 0x01
        ld bc, 0x183B
        ld a, 0x05
        out (c), a
        xor a
        out (c), a
        ei
loop:   jr loop
handler:
        push hl
        ld hl, (count)
        inc hl
        ld (count), hl
        pop hl
        ei
        reti
)";

TEST(NextHeadless, CTCInterruptsKeepTheirRateAtEverySpeed) {
  if (std::system("command -v pasmo >/dev/null 2>&1") != 0) GTEST_SKIP() << "pasmo is not installed";
  RomFolder roms;
  for (int speed : {0, 3}) {
    SCOPED_TRACE(testing::Message() << "speed " << speed);
    const std::string src = roms.path + fmt::format("/ctc{}.asm", speed);
    const std::string bin = roms.path + fmt::format("/ctc{}.bin", speed);
    roms.write(fmt::format("ctc{}.asm", speed), [&] {
      const std::string text = fmt::format(fmt::runtime(kProgram), fmt::arg("speed", speed));
      return std::vector<u8>(text.begin(), text.end());
    }());
    ASSERT_EQ(std::system(fmt::format("pasmo --bin {} {} >/dev/null", src, bin).c_str()), 0);
    auto code = ReadFile(bin, 4096);
    ASSERT_TRUE(code) << code.error().Message();

    auto made = NewHeadlessMachine("next", roms.path);
    ASSERT_TRUE(made) << made.error().Message();
    Tarvo& m = **made;
    AttachNext(m);
    m.memory.Load(0x8000, *code);
    m.cpu.PC = 0x8000;
    RunFrames(m, 1);
    auto count = [&] { return m.memory.Read(0x9100) | m.memory.Read(0x9101) << 8; };
    const int before = count();
    ASSERT_GT(before, 0);
    RunFrames(m, 100);
    const double expected = 100.0 * kFrameNext / 512;
    EXPECT_NEAR((count() - before + 0x10000) % 0x10000, expected, 1.0);
  }
}

// Interrupts taken over ten frames by a program in IM 2 that counts them,
// with the frame and line interrupts as registers 0x22 and 0x23 set them.
TEST(NextFrame, FrameAndLineInterruptsFollowRegister22) {
  struct Case {
    u8 reg22, reg23;
    int taken;
  };
  const Case cases[] = {
      {0x00, 0, 10},    // the ULA's frame interrupt
      {0x04, 0, 0},     // switched off
      {0x06, 100, 10},  // the line interrupt alone
      {0x02, 100, 20},  // both
  };
  const u8 code[] = {0x31, 0x00, 0x90,  // LD SP,0x9000
                     0x3E, 0xA0,        // LD A,0xA0
                     0xED, 0x47,        // LD I,A
                     0xED, 0x5E,        // IM 2
                     0xFB,              // EI
                     0x18, 0xFE,        // JR $
                     0x34,              // 0x800C: INC (HL)
                     0xFB,              // EI
                     0xED, 0x4D};       // RETI
  RomFolder roms;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "0x22 " << int(c.reg22) << " 0x23 " << int(c.reg23));
    auto m = ModelMachine(roms, "next");
    NextDevices& nx = AttachNext(*m);
    m->memory.Load(0x8000, code);
    m->memory.Write(0xA0FF, 0x0C);  // the bus reads 0xFF: the word at 0xA0FF
    m->memory.Write(0xA100, 0x80);
    m->cpu.PC = 0x8000;
    m->cpu.SetHL(0x9100);
    nx.nextRegWriteDirect(0x23, c.reg23);
    nx.nextRegWriteDirect(0x22, c.reg22);
    RunFrames(*m, 1);
    const u8 before = m->memory.Read(0x9100);
    RunFrames(*m, 10);
    EXPECT_EQ(m->memory.Read(0x9100) - before, c.taken);
  }
}

}  // namespace
}  // namespace tarvo
