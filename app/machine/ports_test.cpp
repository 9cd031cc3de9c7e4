/*
 * Drives SpectrumIO through its port reads and writes, with fakes in place of the CPU clock, sound
 * chip, floppy controller, DivMMC and Next hooks. Each Machine joins a decoder to a real
 * SpectrumMemory whose model follows from the ROM it loads. A test sets public fields or hooks,
 * touches ports, and then checks the byte returned, the decoder's fields or what a fake recorded.
 * The fakes answer with distinctive bytes, so a result shows which device replied; 0x42 means that
 * the read fell through to the floating bus.
 */
#include "app/machine/ports.hpp"

#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace tarvo {
namespace {

// The clock moves only when a test sets it, so cycle stamps can be compared exactly.
struct FakeCPU final : Z80CPU {
  u64 cycles = 0;
  u64 GetCycles() override { return cycles; }
};

// Logs calls in order, to prove that nothing extra was sent, and keeps the last value of each
// register for reading back.
struct FakeSound final : SoundSelector {
  std::vector<std::pair<bool, u64>> speaker;
  std::vector<std::pair<u8, u8>> writes;
  std::array<u8, 16> regs{};
  void UpdateSpeaker(bool level, u64 cycle) override { speaker.emplace_back(level, cycle); }
  void WriteAYRegister(u8 reg, u8 value) override {
    writes.emplace_back(reg, value);
    if (reg < 16) regs[reg] = value;
  }
  u8 ReadAYRegister(u8 reg) override { return reg < 16 ? regs[reg] : 0xFF; }
  void ResetAY() override {}
};

// Status and data answer differently, so mixing up the two ports would show.
struct FakeFloppy final : FloppyPorts {
  std::vector<u8> written;
  u8 ReadStatus() override { return 0x80; }
  u8 ReadData() override { return 0x5A; }
  void WriteData(u8 value) override { written.push_back(value); }
};

// The values index the ROM size table in Machine's constructor, so both must keep the same order.
enum class Model { M48K, M128K, Plus3, TS2068 };

struct Machine {
  SpectrumScreen screen;
  // Declared after screen and before io: members are built in this order, and io takes the
  // pointers to memory and sound as it is made.
  std::unique_ptr<SpectrumMemory> mem = std::make_unique<SpectrumMemory>(screen);
  FakeSound sound;
  FakeCPU cpu;
  SpectrumIO io{mem.get(), &sound};

  explicit Machine(Model model) {
    // The ROM size picks the model: 16K a 48K, 32K a 128K, 64K a +3. The TS2068 entry is 16K as
    // well, so it needs its flag set afterwards.
    const size_t sizes[] = {16384, 32768, 65536, 16384};
    mem->LoadROM(std::vector<u8>(sizes[int(model)]));
    if (model == Model::TS2068) mem->SetTS2068(true);
    io.cpu = &cpu;
    io.floatingBusFn = Callback<u8()>::Of(&floating);
  }
  // Static, so its address stays valid for the callbacks of every Machine.
  static inline auto floating = [] { return u8{0x42}; };
};

TEST(Ports, ULAByteBitSix) {
  struct Case {
    const char* name;
    Model model;
    bool issue2;
    u8 out;
    u8 expected;
  };
  // With no key down the byte is 0x1F | 0xA0 = 0xBF, and bit 6 makes it 0xFF. The +3 ignores the
  // written bits even with issue2 set. The TS2068 gives 0x1F | 0x80 = 0x9F.
  const Case cases[] = {
      {"48K issue 3 after 0x10", Model::M48K, false, 0x10, 0xFF},
      {"48K issue 3 after 0x08", Model::M48K, false, 0x08, 0xBF},
      {"48K issue 2 after 0x08", Model::M48K, true, 0x08, 0xFF},
      {"48K issue 3 after 0x00", Model::M48K, false, 0x00, 0xBF},
      {"+3 after 0x10", Model::Plus3, false, 0x10, 0xBF},
      {"+3 issue 2 after 0x18", Model::Plus3, true, 0x18, 0xBF},
      {"TS2068 bit 5 clear", Model::TS2068, false, 0x10, 0x9F},
  };
  for (const Case& c : cases) {
    Machine m(c.model);
    m.io.issue2 = c.issue2;
    m.io.WritePort(0x00FE, c.out);
    EXPECT_EQ(m.io.ReadPort(0x00FE), c.expected) << c.name;
  }
}

TEST(Ports, TapeEarWhilePlaying) {
  // On a +3 bit 6 reads 0 when no tape plays, so a high bit here can only come from tapeEar.
  Machine m(Model::Plus3);
  bool playing = true;
  auto isPlaying = [&] { return playing; };
  m.io.tapePlayingFn = Callback<bool()>::Of(&isPlaying);
  m.io.tapeEar = true;
  EXPECT_EQ(m.io.ReadPort(0xFEFE), 0xFF);
  m.io.tapeEar = false;
  EXPECT_EQ(m.io.ReadPort(0xFEFE), 0xBF);
}

TEST(Ports, KeyboardRows) {
  Machine m(Model::M48K);
  // Holds bit 6 high, so an idle row reads 0xFF and any difference comes from the keys.
  m.io.WritePort(0xFE, 0x10);
  m.io.keyboard[7] = 0x1E;  // space
  m.io.keyboard[0] = 0x1D;  // Z
  // Unlike keyboard, these two arrays hold 1 for pressed.
  m.io.joyPressed[3] = 0x01;
  m.io.typistKeys[4] = 0x10;
  struct Case {
    u16 port;
    u8 expected;
  };
  // 0x7EFE selects rows 0 and 7: 0x1D & 0x1E = 0x1C, read as 0xFC. 0x00FE selects every row, so
  // the joystick's bit 0 and the typist's bit 4 join in: 0x0C, read as 0xEC.
  const Case cases[] = {
      {0x7FFE, 0xFE}, {0xFEFE, 0xFD}, {0xBFFE, 0xFF}, {0xF7FE, 0xFE}, {0xEFFE, 0xEF}, {0x00FE, 0xEC}, {0x7EFE, 0xFC},
  };
  for (const Case& c : cases) EXPECT_EQ(m.io.ReadPort(c.port), c.expected) << std::hex << c.port;
}

TEST(Ports, PortugueseSwitchClearsBitSevenOn48KClassOnly) {
  // The switch is shared by the whole process. Both bytes are read first and the switch put back
  // before the checks, so later tests find it off.
  microdigitalPortuguese = true;
  Machine m48(Model::M48K), m128(Model::M128K);
  m48.io.WritePort(0xFE, 0x10);
  m128.io.WritePort(0xFE, 0x10);
  const u8 b48 = m48.io.ReadPort(0xFE), b128 = m128.io.ReadPort(0xFE);
  microdigitalPortuguese = false;
  EXPECT_EQ(b48, 0x7F);
  EXPECT_EQ(b128, 0xFF);
}

TEST(Ports, AYPorts) {
  struct Case {
    const char* name;
    Model model;
    bool reachesAY;
  };
  const Case cases[] = {{"48K", Model::M48K, false}, {"128K", Model::M128K, true}, {"+3", Model::Plus3, true}};
  for (const Case& c : cases) {
    Machine m(c.model);
    // Only the low four bits count: 0x17 & 0x0F = 7.
    m.io.WritePort(0xFFFD, 0x17);  // selects register 7
    m.io.WritePort(0xBFFD, 0x3E);
    if (c.reachesAY) {
      EXPECT_EQ(m.io.ayRegister, 7) << c.name;
      EXPECT_EQ(m.sound.writes, (std::vector<std::pair<u8, u8>>{{7, 0x3E}})) << c.name;
      EXPECT_EQ(m.io.ayRegisters[7], 0x3E) << c.name;
      EXPECT_EQ(m.io.ReadPort(0xFFFD), 0x3E) << c.name;
    } else {
      EXPECT_TRUE(m.sound.writes.empty()) << c.name;
      EXPECT_EQ(m.io.ayRegisters[7], 0) << c.name;
      EXPECT_EQ(m.io.ReadPort(0xFFFD), 0x42) << c.name;  // the floating bus
    }
  }
}

TEST(Ports, AYWithoutSoundSelector) {
  Machine m(Model::M128K);
  m.io.audio = nullptr;
  m.io.WritePort(0xFFFD, 0x01);
  m.io.WritePort(0xBFFD, 0x0F);
  EXPECT_EQ(m.io.ayRegisters[1], 0x0F);
  // Reading needs the sound chip: without it the answer is 0xFF, not the 0x0F held in the shadow.
  EXPECT_EQ(m.io.ReadPort(0xFFFD), 0xFF);
}

TEST(Ports, SetAYRegisters) {
  Machine m(Model::M128K);
  std::array<u8, 16> values{};
  // Each register gets its own value, so a swapped or shifted register would be noticed.
  for (int i = 0; i < 16; i++) values[i] = static_cast<u8>(0xA0 + i);
  m.io.SetAYRegisters(values);
  EXPECT_EQ(m.io.ayRegisters, values);
  ASSERT_EQ(m.sound.writes.size(), 16u);
  for (int i = 0; i < 16; i++) EXPECT_EQ(m.sound.writes[i], (std::pair<u8, u8>{u8(i), values[i]}));
}

TEST(Ports, BorderHistoryKeepsTheFirst256) {
  Machine m(Model::M48K);
  // Makes 2 the current colour before the frame. StartFrame then drops this change and records
  // colour 2 at cycle 1000.
  m.io.WritePort(0xFE, 0x02);
  m.cpu.cycles = 1000;
  m.io.StartFrame();
  // Odd steps write 5 and even steps 2, so each write is a change. Entry 0 is the frame's start,
  // so step 255 fills the last place, at cycle 3550 with colour 5, and steps 256 to 300 are
  // dropped.
  for (int i = 1; i <= 300; i++) {
    m.cpu.cycles = 1000 + 10 * i;
    m.io.WritePort(0xFE, static_cast<u8>(i % 2 ? 0x05 : 0x02));
  }
  // A reference, not a copy: the last check sees the list as the second StartFrame leaves it.
  const auto& h = m.io.borderHistory.changes;
  ASSERT_EQ(h.size(), 256u);
  EXPECT_EQ(h[0], (BorderChange{1000, 2}));
  EXPECT_EQ(h[1], (BorderChange{1010, 5}));
  EXPECT_EQ(h[255], (BorderChange{1000 + 10 * 255, 5}));
  EXPECT_EQ(m.io.borderColor, 2);  // the colour itself still follows
  m.cpu.cycles = 9000;
  m.io.StartFrame();
  EXPECT_EQ(h, (std::vector<BorderChange>{{9000, 2}}));
}

TEST(Ports, UnchangedBorderAndSpeakerRecordNothing) {
  Machine m(Model::M48K);
  m.io.StartFrame();
  m.cpu.cycles = 50;
  m.io.WritePort(0xFE, 0x10);  // speaker up, border still 0
  m.cpu.cycles = 60;
  // Bit 4 is still set, so the speaker level does not change and the sound chip gets no call at
  // cycle 60.
  m.io.WritePort(0xFE, 0x18);  // MIC only
  m.cpu.cycles = 70;
  m.io.WritePort(0xFE, 0x03);  // speaker down, border 3
  EXPECT_EQ(m.sound.speaker, (std::vector<std::pair<bool, u64>>{{true, 50}, {false, 70}}));
  EXPECT_EQ(m.io.borderHistory.changes, (std::vector<BorderChange>{{0, 0}, {70, 3}}));
}

TEST(Ports, PagingPorts) {
  Machine m(Model::Plus3);
  // 0x0B is binary 1011: the low three bits put bank 3 at the top, and bit 3 shows the screen in
  // bank 7.
  m.io.WritePort(0x7FFD, 0x0B);
  EXPECT_EQ(m.mem->ramBankTop(), 3);
  EXPECT_EQ(m.mem->screenBank(), 7);
  // Bit 0 turns on all-RAM paging, and bits 1 and 2 choose its fourth layout, which has bank 7 at
  // 0x4000.
  m.io.WritePort(0x1FFD, 0x07);
  EXPECT_TRUE(m.mem->specialPaging());
  EXPECT_EQ(m.mem->ramBankLow(), 7);
  // Bit 2 is the high bit of the ROM number. Bit 4 of 0x0B, the low bit, is clear, which gives ROM
  // 2.
  m.io.WritePort(0x1FFD, 0x04);
  EXPECT_EQ(m.mem->romBank(), 2);
  m.io.WritePort(0xFFFD, 0x08);  // neither paging port
  EXPECT_EQ(m.mem->port7FFD(), 0x0B);
  EXPECT_EQ(m.mem->port1FFD(), 0x04);
}

TEST(Ports, FloppyPorts) {
  Machine m(Model::Plus3);
  EXPECT_EQ(m.io.ReadPort(0x2FFD), 0xFF);  // no controller
  auto fdc = std::make_unique<FakeFloppy>();
  // The decoder takes ownership on the next line, so this plain pointer is the test's way to the
  // log and is valid only while io.fdc holds the fake.
  FakeFloppy* f = fdc.get();
  m.io.fdc = std::move(fdc);
  m.io.hasFDC = true;
  EXPECT_EQ(m.io.ReadPort(0x2FFD), 0x80);
  EXPECT_EQ(m.io.ReadPort(0x3FFD), 0x5A);
  m.io.WritePort(0x3FFD, 0x07);
  EXPECT_EQ(f->written, std::vector<u8>{0x07});
  // The flag alone hides the controller: the port reads 0xFF while the object stays in place.
  m.io.hasFDC = false;  // detached, kept
  EXPECT_EQ(m.io.ReadPort(0x3FFD), 0xFF);
  Machine m128(Model::M128K);
  m128.io.fdc = std::make_unique<FakeFloppy>();
  m128.io.hasFDC = true;
  // The flag and the controller are both there, but the floppy decode asks for a +3, so the read
  // falls through.
  EXPECT_EQ(m128.io.ReadPort(0x2FFD), 0x42);  // a 128K has no floppy ports
}

TEST(Ports, FloppyTrace) {
  Machine m(Model::Plus3);
  m.io.fdc = std::make_unique<FakeFloppy>();
  m.io.hasFDC = true;
  m.io.fdcDebug = true;
  ::testing::internal::CaptureStdout();
  // Each read prints two lines, one for the port and one for the device's byte, and the write
  // prints one. For 0x2FFD, bits 12 and 13 print as 10.
  m.io.ReadPort(0x2FFD);
  m.io.ReadPort(0x3FFD);
  m.io.WritePort(0x3FFD, 0x0A);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Port read: 0x2FFD (A0=1, A7=1, A10=1, bits 12-13=10)\n"
            "FDC Status Read: port=0x2FFD status=0x80\n"
            "Port read: 0x3FFD (A0=1, A7=1, A10=1, bits 12-13=11)\n"
            "FDC Data Read: port=0x3FFD data=0x5A\n"
            "FDC Data Write: port=3FFD value=0A\n");
}

TEST(Ports, DivMMCPorts) {
  struct FakeDivMMC final : DivMMCPorts {
    std::vector<std::pair<char, u8>> writes;
    std::optional<u8> control;
    std::optional<u8> ReadControl() override { return control; }
    u8 ReadData() override { return 0xDA; }
    void WriteControl(u8 v) override { writes.emplace_back('c', v); }
    void WriteCS(u8 v) override { writes.emplace_back('s', v); }
    void WriteData(u8 v) override { writes.emplace_back('d', v); }
  } div;
  Machine m(Model::M48K);
  m.io.divMMC = &div;
  // The pointer alone is not enough; without hasDivMMC the port stays unclaimed.
  EXPECT_EQ(m.io.ReadPort(0x00EB), 0x42);  // not present yet
  m.io.hasDivMMC = true;
  EXPECT_EQ(m.io.ReadPort(0x00EB), 0xDA);
  // An empty control answer reads as 0xFF, and the read does not pass on to the floating bus.
  EXPECT_EQ(m.io.ReadPort(0x00E3), 0xFF);  // control not readable
  div.control = 0x83;
  EXPECT_EQ(m.io.ReadPort(0x00E3), 0x83);
  m.io.WritePort(0x00E3, 1);
  m.io.WritePort(0x00E7, 2);
  m.io.WritePort(0x00EB, 3);
  EXPECT_EQ(div.writes, (std::vector<std::pair<char, u8>>{{'c', 1}, {'s', 2}, {'d', 3}}));
}

TEST(Ports, JoystickAndMousePorts) {
  struct Case {
    const char* name;
    MouseMode mode;
    u16 port;
    u8 expected;
  };
  // Every case fills all the fields with different bytes, so a wrong choice of device shows. The
  // AMX row for 0x1F expects 0x01 although the joystick holds 0x11, which proves that AMX comes
  // first.
  const Case cases[] = {
      {"kempston", MouseMode::None, 0x001F, 0x11},
      {"kempston 2", MouseMode::None, 0x0037, 0x22},
      {"mouse X", MouseMode::Kempston, 0xFBDF, 0x33},
      {"mouse Y", MouseMode::Kempston, 0xFFDF, 0x44},
      {"mouse buttons", MouseMode::Kempston, 0xFADF, 0xFD},
      {"AMX 0x1F", MouseMode::AMX, 0x001F, 0x01},
      {"AMX 0x3F", MouseMode::AMX, 0x003F, 0x01},
      {"AMX buttons", MouseMode::AMX, 0x00DF, 0x80},
      {"unclaimed odd port", MouseMode::None, 0x00FF, 0x42},
  };
  for (const Case& c : cases) {
    Machine m(Model::M48K);
    m.io.mouseMode = c.mode;
    m.io.kempstonState = 0x11;
    m.io.kempston2State = 0x22;
    m.io.kempstonMouseX = 0x33;
    m.io.kempstonMouseY = 0x44;
    m.io.kempstonMouseButtons = 0xFD;
    m.io.amxPortValue = 0x01;
    m.io.amxMouseButtons = 0x80;
    EXPECT_EQ(m.io.ReadPort(c.port), c.expected) << c.name;
  }
}

TEST(Ports, InterruptVector) {
  Machine m(Model::M48K);
  EXPECT_EQ(m.io.GetInterruptVector(), 0xFF);
  m.io.amxPendingVector = 0xD2;
  m.io.amxVectorPending = true;
  EXPECT_EQ(m.io.GetInterruptVector(), 0xD2);
  EXPECT_EQ(m.io.intVector, 0xD2);
  EXPECT_FALSE(m.io.amxVectorPending);
  // The acknowledge before used up the pending vector, so this one gets the idle 0xFF, although
  // amxPendingVector still holds 0xD2.
  EXPECT_EQ(m.io.GetInterruptVector(), 0xFF);
  EXPECT_EQ(m.io.intVector, 0xFF);
  // The processor finds the controller on its IO object.
  z80::IOInterface& bus = m.io;
  // The two interfaces are unrelated bases, so getting from one to the other takes a dynamic_cast;
  // it works because SpectrumIO derives publicly from both.
  auto* ic = dynamic_cast<z80::InterruptController*>(&bus);
  ASSERT_NE(ic, nullptr);
  EXPECT_EQ(ic->GetMode0Instruction(), std::vector<u8>{0x00});
}

TEST(Ports, HooksAnswerFirst) {
  Machine m(Model::TS2068);
  struct TS {
    std::optional<u8> read(u16 port) { return (port & 0xFF) == 0xF4 ? std::optional<u8>(0x99) : std::nullopt; }
    bool write(u16 port, u8) { return (port & 0xFF) == 0xFF; }
  } ts;
  m.io.ts2068ReadPort = Callback<std::optional<u8>(u16)>::Member<&TS::read>(&ts);
  m.io.ts2068WritePort = Callback<bool(u16, u8)>::Member<&TS::write>(&ts);
  EXPECT_EQ(m.io.ReadPort(0x00F4), 0x99);
  // The hook gives no answer for this port, so decoding goes on to the floating bus.
  EXPECT_EQ(m.io.ReadPort(0x00F5), 0x42);

  struct Replay {
    std::optional<u8> in() { return 0x3C; }
  } replay;
  m.io.replayIn = Callback<std::optional<u8>()>::Member<&Replay::in>(&replay);
  EXPECT_EQ(m.io.In(0x00FE), 0x3C);
  // The replay is asked by In only; ReadPort still gives the decoded byte.
  EXPECT_NE(m.io.ReadPort(0x00FE), 0x3C);

  // The same hook is not asked off the TS2068.
  Machine m48(Model::M48K);
  m48.io.ts2068ReadPort = Callback<std::optional<u8>(u16)>::Member<&TS::read>(&ts);
  // An even port unclaimed by the hook goes to the ULA: no key down and nothing written gives
  // 0xBF.
  EXPECT_EQ(m48.io.ReadPort(0x00F4), 0xBF);
}

struct FakeNext final : NextPortHooks {
  u8 selected = 0;
  std::vector<std::pair<u8, u8>> regWrites;
  std::vector<u16> rasterPorts;
  std::optional<u8> readPortEarly(u16 port) override {
    return (port & 0xFF) == 0x6B ? std::optional<u8>(0x6B) : std::nullopt;
  }
  bool writePortEarly(u16 port, u8) override { return (port & 0xFF) == 0xFF; }
  u8 nextRegSelected() override { return selected; }
  void nextRegSelect(u8 reg) override { selected = reg; }
  // One more than the selected number, so a read of 0x253B cannot be mistaken for one of 0x243B.
  u8 nextRegReadSelected() override { return static_cast<u8>(selected + 1); }
  void nextRegWriteDirect(u8 reg, u8 value) override { regWrites.emplace_back(reg, value); }
  void rasterBeforePortWrite(u16 port, u8) override { rasterPorts.push_back(port); }
  void rasterFrameStart() override {}
  void nextLineIntFrameStart() override {}
  std::optional<u8> interruptVector() override { return 0x16; }
};

TEST(Ports, NextHooks) {
  // Starts as a +3 with the hooks attached: the two register ports and the raster hook work there,
  // while the early ports and the vector wait for a Next.
  Machine m(Model::Plus3);
  FakeNext next;
  m.io.next = &next;
  m.io.WritePort(0x243B, 0x07);
  m.io.WritePort(0x253B, 0x03);
  EXPECT_EQ(m.io.ReadPort(0x243B), 0x07);
  EXPECT_EQ(m.io.ReadPort(0x253B), 0x08);
  EXPECT_EQ(next.regWrites, (std::vector<std::pair<u8, u8>>{{7, 3}}));
  // Off the Next the Next-only ports and the controller's vector are not asked.
  EXPECT_EQ(m.io.ReadPort(0x006B), 0x42);
  EXPECT_EQ(m.io.GetInterruptVector(), 0xFF);
  m.io.WritePort(0x00FE, 0x05);
  // The writes to 0x243B and 0x253B are absent because they end before the raster hook is called.
  EXPECT_EQ(next.rasterPorts, std::vector<u16>{0x00FE});

  // The same decoder now answers as a Next without being rebuilt, as it asks the memory for the
  // model on each access.
  m.mem->SetNext(true);
  EXPECT_EQ(m.io.ReadPort(0x006B), 0x6B);
  EXPECT_EQ(m.io.GetInterruptVector(), 0x16);
  m.io.WritePort(0x00FF, 0x02);  // taken by the Next
  m.io.WritePort(0xDFFD, 0x03);  // the Next's 0xDFFD is not an AY select
  // 0xDFFD fits the AY select mask, so without its exception register 3 would now be selected.
  EXPECT_EQ(m.io.ayRegister, 0);
  EXPECT_EQ(m.mem->nextLegacyPortDFFD, 0x03);
}

TEST(Ports, NextPortsWithoutNextHooks) {
  Machine m(Model::M48K);
  EXPECT_EQ(m.io.ReadPort(0x243B), 0xFF);
  EXPECT_EQ(m.io.ReadPort(0x253B), 0xFF);
  // This byte is held by the decoder itself, so it reads back on a 48K with no hooks, unlike the
  // register ports above.
  m.io.WritePort(0x123B, 0x03);
  EXPECT_EQ(m.io.ReadPort(0x123B), 0x03);
}

}  // namespace
}  // namespace tarvo
