/*
 * Checks how dzrpMachine maps DZRP's registers, memory, banks and slots onto each machine model.
 * Some tests send commands through a real session over bytes in memory, compare the answer byte
 * for byte and then look into the machine; others call the adapter directly, where the exact error
 * text or return value matters. The tables build a fresh machine for each case, so no case sees
 * what another wrote. The last test uses a session that runs beside the test's own thread, to show
 * which commands wait for the machine's lock.
 */
#include "app/remote/adapter.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include <gtest/gtest.h>
#include <poll.h>

#include "app/machine/machine_test_util.hpp"
#include "base/log_writers.hpp"
#include "pkg/dzrp/dzrp_testing.hpp"
#include "pkg/dzrp/registers.hpp"

namespace tarvo {
namespace {

using dzrp::MachineType;
using dzrp::test::ask;
using dzrp::test::BytesConn;

// RomFolder with the files of every model, the variants' included.
struct AllRoms : RomFolder {
  AllRoms() {
    for (const char* name : {"plus2-0.rom", "plus2-1.rom", "48-spanish.rom", "128-spanish-0.rom", "128-spanish-1.rom",
                             "plus2-spanish-0.rom", "plus2-spanish-1.rom", "plus3-spanish-0.rom", "plus3-spanish-1.rom",
                             "plus3-spanish-2.rom", "plus3-spanish-3.rom"}) {
      // The zeros after the first byte are the jump's target, so C3 00 00 loops at address 0.
      // Tests also use the 0xC3 to recognise the start of the ROM.
      std::vector<u8> rom(16384, 0);
      rom[0] = 0xC3;  // JP 0
      write(name, rom);
    }
  }
};

// One machine of a model served by a session over bytes in memory.
struct Served {
  // The order of the members matters: the adapter takes its pointer from m, and the session takes
  // the addresses of conn and adapter, so each must be declared after what it uses. Destruction
  // runs the other way, the session first.
  Served(const RomFolder& roms, std::string_view model) : m(ModelMachine(roms, model)), adapter(m.get()) {}
  std::vector<u8> operator()(u8 id, const std::vector<u8>& payload = {}) { return ask(*s, conn, id, payload); }
  std::unique_ptr<Tarvo> m;
  dzrpMachine adapter;
  BytesConn conn{{}};
  std::unique_ptr<dzrp::Session> s = dzrp::NewSession(conn, &adapter, nullptr);
};

// An empty text still gives two bytes, the code and the zero; answerText(1, "no") gives {1, 'n',
// 'o', 0}.
std::vector<u8> answerText(u8 code, std::string_view text) {
  std::vector<u8> v(text.size() + 2, 0);  // the code, the text and its terminating zero
  v[0] = code;
  std::copy(text.begin(), text.end(), v.begin() + 1);
  return v;
}

// A WRITE_BANK payload: the bank number, then size data bytes, so the byte at offset k of the bank
// is p[k + 1]. Neighbouring bytes differ, which shows a copy that is off by one; the pattern
// repeats every 256 bytes.
std::vector<u8> bankCommand(u8 bank, size_t size, u8 fill) {
  std::vector<u8> p(1 + size, fill);
  p[0] = bank;
  for (size_t i = 1; i < p.size(); i++) p[i] = static_cast<u8>(fill + i);
  return p;
}

TEST(Adapter, TypeOfEveryModel) {
  AllRoms roms;
  const std::pair<const char*, MachineType> cases[] = {
      {"48k", MachineType::Spectrum48K},
      {"spanish48k", MachineType::Spectrum48K},
      {"ts2068", MachineType::Spectrum48K},
      {"128k", MachineType::Spectrum128K},
      {"plus2", MachineType::Spectrum128K},
      {"plus2a", MachineType::Spectrum128K},
      {"plus3", MachineType::Spectrum128K},
      {"spanish128k", MachineType::Spectrum128K},
      {"spanishplus2", MachineType::Spectrum128K},
      {"spanishplus3", MachineType::Spectrum128K},
      {"next", MachineType::Next},
  };
  for (const auto& [model, type] : cases) {
    auto m = ModelMachine(roms, model);
    dzrpMachine a(m.get());
    EXPECT_EQ(a.Type(), type) << model;
  }
}

TEST(Adapter, InitNamesTheProgram) {
  RomFolder roms;
  // The variable hides the function dzrp::test::ask, so ask(...) in these tests calls Served's
  // operator().
  Served ask(roms, "128k");
  // The fifth byte, 3, is the machine type of a 128K; the program's name and its closing zero
  // follow. The name is spelled out, so this expectation has to change along with the version
  // line.
  EXPECT_EQ(ask(dzrp::CMD_INIT, {3, 0, 0}),
            (std::vector<u8>{1,   2,   2,   0,   3,   'T', 'a', 'r', 'v', 'o', ' ', '0', '.', '5', '1',
                             '.', '1', ' ', '(', 'b', 'u', 'i', 'l', 'd', ' ', '2', '2', ')', 0}));
}

TEST(Adapter, RegistersAndSlotsByModel) {
  RomFolder roms;
  struct Case {
    const char* model;
    std::function<void(Tarvo&)> setup;
    std::vector<u8> slots;
  };
  // 0x13 puts page 3 at the top and, through bit 4, ROM 1 at the bottom, given as 8 + 1 = 9. The
  // +3 values have bit 0 set for special paging and the mode in the bits above: 0x01 is mode 0,
  // 0x03 is mode 1. In the last row 0xE0 is 224, the lowest value taken for ROM, while 0x20 stays
  // a RAM page even in slot 1.
  const Case cases[] = {
      {"48k", nullptr, {0, 1}},
      {"128k", [](Tarvo& m) { m.memory.SetPaging(0x13); }, {9, 5, 2, 3}},
      {"plus3", [](Tarvo& m) { m.memory.SetPlus3Paging(0x01); }, {0, 1, 2, 3}},
      {"plus3", [](Tarvo& m) { m.memory.SetPlus3Paging(0x03); }, {4, 5, 6, 7}},
      {"next", [](Tarvo& m) { m.memory.nextSlots = {0xFF, 0xFF, 10, 11, 4, 5, 0, 1}; }, {254, 255, 10, 11, 4, 5, 0, 1}},
      {"next",
       [](Tarvo& m) { m.memory.nextSlots = {0xE0, 0x20, 10, 11, 4, 5, 30, 31}; },
       {254, 0x20, 10, 11, 4, 5, 30, 31}},
  };
  for (const Case& c : cases) {
    Served ask(roms, c.model);
    if (c.setup) c.setup(*ask.m);
    ask.m->cpu.PC = 0xBEEF;
    const std::vector<u8> r = ask(dzrp::CMD_GET_REGISTERS);
    // 28 bytes of registers, one byte with the number of slots, then one byte per slot. The
    // assertion stops the test before the fixed indexes below could run past a short answer.
    ASSERT_EQ(r.size(), 29 + c.slots.size()) << c.model;
    EXPECT_EQ(r[0], 0xEF) << c.model;
    EXPECT_EQ(r[1], 0xBE) << c.model;
    EXPECT_EQ(r[28], c.slots.size()) << c.model;
    EXPECT_EQ(std::vector<u8>(r.begin() + 29, r.end()), c.slots) << c.model;
  }
}

TEST(Adapter, BankBytes) {
  RomFolder roms;
  auto m48 = ModelMachine(roms, "48k");
  dzrpMachine a48(m48.get());
  // The expected bytes are the bank plus one, cut to eight bits: the 48K's RAM counts as bank 1
  // and gives 2. On the Next, slot 0 gives 254 + 1 = 255, and slot 1 gives 255 + 1, which wraps to
  // 0.
  EXPECT_EQ(dzrp::bankByteFor(&a48, 0x8000), 2);
  auto next = ModelMachine(roms, "next");
  dzrpMachine an(next.get());
  next->memory.nextSlots = {0xFF, 0xFF, 10, 11, 4, 5, 0, 1};
  EXPECT_EQ(dzrp::bankByteFor(&an, 0x2000), 0) << "slot 1 holds the ROM";
  EXPECT_EQ(dzrp::bankByteFor(&an, 0x0000), 255);
  EXPECT_EQ(dzrp::bankByteFor(&an, 0xC000), 1);
}

TEST(Adapter, RegistersAndMemoryGoThroughTheEngine) {
  RomFolder roms;
  Served ask(roms, "48k");
  // The value follows the register number low byte first, so 0x34 goes to E and 0x12 to D.
  EXPECT_TRUE(ask(dzrp::CMD_SET_REGISTER, {4, 0x34, 0x12}).empty());  // DE
  EXPECT_EQ(ask.m->cpu.D, 0x12);
  EXPECT_EQ(ask.m->cpu.E, 0x34);
  // The write starts at 0x3FFF, the last ROM byte: the 1 is dropped there, and 2 and 3 land at
  // 0x4000 and 0x4001.
  EXPECT_TRUE(ask(dzrp::CMD_WRITE_MEM, {0, 0xFF, 0x3F, 1, 2, 3}).empty()) << "from ROM into RAM";
  EXPECT_EQ(ask.m->memory.Read(0x4000), 2);
  EXPECT_EQ(ask.m->memory.Read(0x4001), 3);
  EXPECT_EQ(ask.m->memory.Read(0x3FFF), 0) << "ROM is not written";
  EXPECT_EQ(ask.m->screen.bitmap[0], 2) << "the picture sees processor writes";
  // Two bytes from 0xFFFF: the second address wraps to 0x0000 and reads the ROM's first byte.
  EXPECT_EQ(ask(dzrp::CMD_READ_MEM, {0, 0xFF, 0xFF, 2, 0}), (std::vector<u8>{0, 0xC3}));
  // Cleared first, so that the check cannot pass on flags that were already set.
  ask.m->cpu.IFF1 = ask.m->cpu.IFF2 = false;
  EXPECT_TRUE(ask(dzrp::CMD_INTERRUPT_ON_OFF, {1}).empty());
  EXPECT_TRUE(ask.m->cpu.IFF1 && ask.m->cpu.IFF2);
  EXPECT_TRUE(ask(dzrp::CMD_SET_BORDER, {0x0D}).empty());
  // Only the low three bits are the colour: 0x0D & 7 = 5.
  EXPECT_EQ(ask.m->io.borderColor, 5);
}

TEST(Adapter, BanksAndSlots) {
  RomFolder roms;
  // WRITE_BANK's success: code 0 and an empty text. SET_SLOT answers with the code alone.
  const std::vector<u8> ok = {0, 0};
  struct Case {
    const char* name;
    const char* model;
    u8 id;
    std::vector<u8> payload;
    std::vector<u8> answer;
    std::function<void(Tarvo&, const std::vector<u8>& payload)> check;
  };
  // Looks at the first byte of bank 10 and of bank 255, which a refused write must leave at zero.
  auto unchanged48 = [](Tarvo& m, const std::vector<u8>&) {
    EXPECT_EQ(m.memory.Read(0x4000), 0);
    EXPECT_EQ(m.memory.Read(0x2000), 0);
  };
  const Case cases[] = {
      {"WRITE_BANK of 8,191 bytes", "48k", dzrp::CMD_WRITE_BANK, bankCommand(10, 8191, 1),
       answerText(1, "Bank size incorrect!"), unchanged48},
      {"WRITE_BANK 255 on a 48K", "48k", dzrp::CMD_WRITE_BANK, bankCommand(255, 8192, 1), ok,
       [](Tarvo& m, const std::vector<u8>& p) {
         // p[1] is the first data byte and p[8192] the last, so both ends of the upper ROM half
         // are checked.
         EXPECT_EQ(m.memory.Read(0x2000), p[1]);
         EXPECT_EQ(m.memory.Read(0x3FFF), p[8192]);
         EXPECT_EQ(m.memory.Read(0x0000), 0xC3) << "the first half stays";
       }},
      {"WRITE_BANK 10 on a 48K", "48k", dzrp::CMD_WRITE_BANK, bankCommand(10, 8192, 3), ok,
       [](Tarvo& m, const std::vector<u8>& p) {
         EXPECT_EQ(m.memory.Read(0x4000), p[1]);
         EXPECT_EQ(m.memory.Read(0x5FFF), p[8192]);
         EXPECT_EQ(m.screen.bitmap[100], p[101]) << "the picture follows at once";
         // Skips the bank number and the 6144 bitmap bytes in front of the attributes.
         EXPECT_EQ(m.screen.attributes[0], p[1 + 6144]);
       }},
      {"WRITE_BANK 16 on a 48K", "48k", dzrp::CMD_WRITE_BANK, bankCommand(16, 8192, 1),
       answerText(1, "no RAM bank 8 on this machine"), unchanged48},
      {"WRITE_BANK 230 on a Next", "next", dzrp::CMD_WRITE_BANK, bankCommand(230, 8192, 1), ok,
       [](Tarvo& m, const std::vector<u8>&) {
         // Bank 230 is answered with success yet stored nowhere: the extra RAM is not even
         // allocated, and no main page has changed its first byte.
         EXPECT_TRUE(m.memory.nextExtraRAM.empty());
         for (const auto& bank : m.memory.ram) EXPECT_EQ(bank[0], 0);
       }},
      {"WRITE_BANK 20 on a Next", "next", dzrp::CMD_WRITE_BANK, bankCommand(20, 8192, 9), ok,
       [](Tarvo& m, const std::vector<u8>& p) {
         // 224 - 16 = 208 banks are allocated at once, and bank 20 is the fifth of them, at index
         // 4.
         ASSERT_EQ(m.memory.nextExtraRAM.size(), 208u * 8192);
         EXPECT_EQ(m.memory.nextExtraRAM[4 * 8192], p[1]);
       }},
      {"WRITE_BANK 7 on a 128K", "128k", dzrp::CMD_WRITE_BANK, bankCommand(7, 8192, 5), ok,
       [](Tarvo& m, const std::vector<u8>& p) { EXPECT_EQ(m.memory.ram[3][8192], p[1]); }},
      {"SET_SLOT 7, 7 on a 128K",
       "128k",
       dzrp::CMD_SET_SLOT,
       {7, 7},
       {0},
       [](Tarvo& m, const std::vector<u8>&) {
         EXPECT_EQ(m.memory.ramBankTop(), 3);
         // Written straight into page 3 and read back at 0xC000, which proves the paging itself
         // and not just the number reported.
         m.memory.ram[3][0] = 0x77;
         EXPECT_EQ(m.memory.Read(0xC000), 0x77);
       }},
      {"SET_SLOT 3, 4 on a 128K",
       "128k",
       dzrp::CMD_SET_SLOT,
       {3, 4},
       {1},
       [](Tarvo& m, const std::vector<u8>&) { EXPECT_EQ(m.memory.ramBankTop(), 0); }},
      {"SET_SLOT 0, 254 on a 128K", "128k", dzrp::CMD_SET_SLOT, {0, 254}, {0}, nullptr},
      {"SET_SLOT 2, 10 on a 48K", "48k", dzrp::CMD_SET_SLOT, {2, 10}, {0}, nullptr},
      {"SET_SLOT 2, 4 on a 48K", "48k", dzrp::CMD_SET_SLOT, {2, 4}, {1}, nullptr},
      {"SET_SLOT 4, 20 on a Next",
       "next",
       dzrp::CMD_SET_SLOT,
       {4, 20},
       {0},
       [](Tarvo& m, const std::vector<u8>&) { EXPECT_EQ(m.memory.nextSlots[4], 20); }},
  };
  for (const Case& c : cases) {
    Served ask(roms, c.model);
    EXPECT_EQ(ask(c.id, c.payload), c.answer) << c.name;
    // Cases without a check are about the answer alone.
    if (c.check) c.check(*ask.m, c.payload);
  }
}

TEST(Adapter, SlotRefusals) {
  RomFolder roms;
  struct Case {
    const char* model;
    u8 slot, bank;
    std::string error;
  };
  // The adapter is called without a session because SET_SLOT's answer carries no text. The
  // messages mix two counts: slots and fixed banks are in 8 KB units, but "no RAM bank 8" is the
  // 16 KB page, 16 / 2.
  const Case cases[] = {
      {"128k", 3, 4, "slot 3 is fixed to bank 11 on a 128K"},
      {"128k", 1, 3, "slot 1 bank 3 not pageable"},
      {"plus3", 6, 16, "no RAM bank 8"},
      {"128k", 8, 0, "no such slot"},
      {"48k", 2, 4, "slot 2 is fixed to bank 10 on this machine"},
      {"48k", 0, 254, "slot 0 is fixed to bank 255 on this machine"},
      {"next", 9, 0, "no such slot"},
  };
  for (const Case& c : cases) {
    auto m = ModelMachine(roms, c.model);
    dzrpMachine a(m.get());
    auto r = a.SetSlot(c.slot, c.bank);
    // Stops here if the call succeeded, since there would be no error to read on the next line.
    ASSERT_FALSE(r.has_value()) << c.error;
    EXPECT_EQ(r.error().Message(), c.error);
  }
  auto m = ModelMachine(roms, "48k");
  dzrpMachine a(m.get());
  // Bank 0 exists on a 48K, so the size is the only thing that can be refused.
  std::vector<u8> shortBank(100);
  auto r = a.WriteBank(0, shortBank);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "bank size incorrect: 100 bytes, want 8192");
}

TEST(Adapter, StateRoundTripAndARefusedRestore) {
  RomFolder roms;
  Served ask(roms, "128k");
  ask.m->memory.Write(0x8000, 0x42);
  const std::vector<u8> state = ask(dzrp::CMD_READ_STATE);
  ASSERT_FALSE(state.empty());
  // Changes the byte after the state was taken, so that 0x42 can only come back through the
  // restore.
  ask.m->memory.Write(0x8000, 0x00);
  EXPECT_TRUE(ask(dzrp::CMD_WRITE_STATE, state).empty());
  EXPECT_EQ(ask.m->memory.Read(0x8000), 0x42);

  // WRITE_STATE gives the same empty answer whether it worked or not, so the failure has to be
  // read from the log, caught here in a temporary file.
  std::FILE* err = std::tmpfile();
  pointLogWriters(nullptr, err);
  EXPECT_TRUE(ask(dzrp::CMD_WRITE_STATE, {'n', 'o', 't', ' ', 'a', ' ', 's', 'n', 'a', 'p'}).empty());
  // The log must let go of the file before it is closed below.
  pointLogWriters(nullptr, nullptr);
  std::rewind(err);
  std::string text;
  // c is an int so that EOF stays distinct from a 0xFF byte.
  for (int c; (c = std::fgetc(err)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(err);
  EXPECT_TRUE(text.starts_with("dzrp: WRITE_STATE failed: ")) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  EXPECT_EQ(ask.m->memory.Read(0x8000), 0x42) << "the machine as it was";
  EXPECT_EQ(ask(dzrp::CMD_LOOPBACK, {1}), (std::vector<u8>{1})) << "the session goes on";
}

// A command waits for the machine's lock: while another thread holds it,
// no answer comes.
TEST(Adapter, CommandsWaitForTheMachinesLock) {
  RomFolder roms;
  auto m = ModelMachine(roms, "48k");
  dzrpMachine a(m.get());
  dzrp::test::Wire w(&a);
  // Taken before the command is sent, so the answer cannot slip out first. A unique_lock, because
  // it is released and taken again below.
  std::unique_lock lock(m->mu);
  w.send(1, dzrp::CMD_READ_MEM, std::vector<u8>{0, 0, 0, 1, 0});
  // Waiting for something not to happen: a slow computer can make this check miss an early answer
  // but cannot make it fail wrongly.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(w.pending()) << "no answer while the frame thread holds the machine";
  lock.unlock();
  auto f = w.read();
  ASSERT_TRUE(f);
  // The one byte asked for at address 0, the ROM's 0xC3, arrives once the lock is free.
  EXPECT_EQ(f->payload(), (std::vector<u8>{0xC3}));
  w.send(2, dzrp::CMD_LOOPBACK, std::vector<u8>{});
  lock.lock();
  EXPECT_TRUE(w.read()) << "LOOPBACK does not touch the machine";
  lock.unlock();
  EXPECT_TRUE(w.finish().has_value());
}

}  // namespace
}  // namespace tarvo
