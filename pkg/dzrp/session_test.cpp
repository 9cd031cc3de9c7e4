/*
 * Checks a session's answers byte by byte, its locking and the ways it ends. The machine is a fake
 * that records what it is asked, so a test can compare both the response and what reached the
 * machine. The Session tests put single commands to a session over an in-memory connection and
 * look at the response's payload alone. The SessionLoop tests let Serve read whole frames, from a
 * Wire or from a fixed byte stream, and look at framing, order and the final result. The fake has
 * no debug engine, so breakpoints, watches and runs play no part here.
 */
#include "pkg/dzrp/session.hpp"

#include <cstdio>
#include <map>

#include <gtest/gtest.h>

#include "base/log_writers.hpp"
#include "pkg/dzrp/dzrp_testing.hpp"
#include "pkg/dzrp/registers.hpp"

namespace dzrp {
namespace {

using test::ask;
using test::BytesConn;
using test::commandFrame;
using test::Wire;

// A machine of 64 KB of plain memory and a register set, that records what
// it is asked and whether its lock was held at the time.
class FakeMachine : public Machine, public Lockable {
 public:
  // Byte i holds the low 8 bits of i * 7. As 7 is odd, the 256 bytes of a page all differ, so a
  // read from a wrong nearby address shows up. For example mem[0xFFFF] is 0xF9, mem[0] is 0 and
  // mem[1] is 7.
  explicit FakeMachine(MachineType type = MachineType::Spectrum48K) : type(type) {
    for (size_t i = 0; i < mem.size(); i++) mem[i] = static_cast<u8>(i * 7);
  }
  debug::Engine* Engine() override { return nullptr; }
  std::string ProgramName() override { return "Fake 1.0"; }
  std::vector<u8> ReadMem(u16 address, int length) override {
    seen();
    std::vector<u8> v;
    for (int i = 0; i < length; i++) v.push_back(mem[static_cast<u16>(address + i)]);
    reads.emplace_back(address, length);
    return v;
  }
  // Answers with the port's high byte, which shows that both address bytes arrived in the right
  // order: port 0x7FFE reads as 0x7F.
  u8 ReadPort(u16 port) override { return seen(), static_cast<u8>(port >> 8); }
  debug::Regs Regs() override { return seen(), regs; }
  // Fails on every call, but only after keeping the bytes, so a test can see both that the restore
  // was tried and how its error is handled.
  tarvo::Result<void> RestoreBytes(std::span<const u8> bytes) override {
    seen();
    restored.assign(bytes.begin(), bytes.end());
    return tarvo::Fail(tarvo::Error("not a snapshot"));
  }
  bool SetReg(std::string_view name, u16 value) override {
    seen();
    setRegs.emplace_back(name, value);
    return true;
  }
  tarvo::Result<std::vector<u8>> SnapshotBytes() override { return seen(), std::vector<u8>{'T', 'V', 'S'}; }
  MachineType Type() override { return type; }
  void WriteMem(u16 address, std::span<const u8> bytes) override {
    seen();
    for (size_t i = 0; i < bytes.size(); i++) mem[static_cast<u16>(address + i)] = bytes[i];
  }
  void WritePort(u16 port, u8 value) override { seen(), ports.emplace_back(port, value); }
  // A plain counter and not a mutex: taking the lock twice does not block the test but leaves
  // locked at 2, which seen() counts as wrong just like 0.
  void lock() override { locked++; }
  void unlock() override { locked--; }

  // Called first by the methods whose locking is checked. Exactly one hold is right, so a missing
  // lock and a nested one both raise unlockedCalls. Engine, ProgramName, Type and the overrides in
  // LoadingMachine do not call it and so are not counted.
  void seen() {
    calls++;
    if (locked != 1) unlockedCalls++;
  }

  MachineType type;
  std::array<u8, 0x10000> mem{};
  debug::Regs regs;
  std::vector<std::pair<u16, int>> reads;
  std::vector<std::pair<std::string, u16>> setRegs;
  std::vector<std::pair<u16, u8>> ports;
  std::vector<u8> restored;
  int locked = 0, calls = 0, unlockedCalls = 0;
};

// With a loader and live slots.
class LoadingMachine final : public FakeMachine, public Loader, public liveSlots {
 public:
  using FakeMachine::FakeMachine;
  void SetInterrupts(bool on) override { interrupts = on; }
  // The call is recorded before it is refused, so slotCalls also holds the slots above 7 that were
  // asked for. WriteBank does the same with bank 99.
  tarvo::Result<void> SetSlot(u8 slot, u8 bank) override {
    slotCalls.emplace_back(slot, bank);
    if (slot > 7) return tarvo::Fail(tarvo::Error("no such slot"));
    return {};
  }
  tarvo::Result<void> WriteBank(u8 bank, std::span<const u8> data) override {
    banks.emplace_back(bank, data.size());
    if (bank == 99) return tarvo::Fail(tarvo::Error("no RAM bank 49 on this machine"));
    return {};
  }
  std::optional<std::vector<u16>> Slots() override { return live; }

  // Empty until the first call, which tells "never asked" from "asked to switch off".
  std::optional<bool> interrupts;
  std::vector<std::pair<u8, u8>> slotCalls;
  std::vector<std::pair<u8, size_t>> banks;
  // What Slots() gives: no value stands for a machine without a live list, while an empty vector
  // is a list with no slots. The bank byte test uses both.
  std::optional<std::vector<u16>> live;
};

// A session over a connection with no input, called like a function: id and payload in, response
// payload out, without the sequence number. conn must stay declared before s: members are built in
// that order and destroyed in reverse, so the connection exists before the session takes it and
// outlives it.
struct SessionRig {
  explicit SessionRig(Machine* m) : s(NewSession(conn, m, nullptr)) {}
  std::vector<u8> operator()(u8 id, std::vector<u8> payload = {}) { return ask(*s, conn, id, payload); }
  BytesConn conn{{}};
  std::unique_ptr<Session> s;
};

// Gives the characters without a closing zero; a test that expects a zero-terminated text adds the
// 0 itself.
std::vector<u8> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Session, InitAnswersVersionTypeAndNameAndGoesOn) {
  FakeMachine m(MachineType::Spectrum128K);
  SessionRig ask(&m);
  // The first byte is the error flag, then come the version 2, 2, 0 and the machine type 3,
  // followed by the zero-terminated name. Only the flag depends on the client's major version: 1
  // for major 3, 0 for major 2. The LOOPBACK at the end shows that the refused INIT did not end
  // the session.
  std::vector<u8> want = {1, 2, 2, 0, 3};
  for (u8 c : bytesOf("Fake 1.0")) want.push_back(c);
  want.push_back(0);
  EXPECT_EQ(ask(CMD_INIT, {3, 0, 0}), want) << "a client of major 3";
  want[0] = 0;
  EXPECT_EQ(ask(CMD_INIT, {2, 1, 0}), want) << "a client of major 2";
  EXPECT_EQ(ask(CMD_LOOPBACK, {5}), (std::vector<u8>{5}));
}

TEST(Session, RegisterBlockAndSlotsByType) {
  struct Case {
    MachineType type;
    size_t size;
    std::vector<u8> slots;
  };
  // The size is 28 register bytes, one count byte and one byte per slot: 28 + 1 + 2 = 31 for the
  // first row, 28 + 1 + 8 = 37 for the Next. Type 9 is not in the default table and gets the
  // single slot 0, hence 30.
  const Case cases[] = {
      {MachineType::Spectrum48K, 31, {0, 1}},
      {MachineType::Spectrum128K, 33, {8, 5, 2, 0}},
      {MachineType::Next, 37, {254, 255, 10, 11, 4, 5, 0, 1}},
      {MachineType(9), 30, {0}},
  };
  for (const Case& c : cases) {
    FakeMachine m(c.type);
    m.regs.PC = 0x1234;
    m.regs.A = 0xAA, m.regs.F = 0xFF;
    m.regs.IXH = 0x12, m.regs.IXL = 0x34;
    m.regs.Hp = 0x56, m.regs.Lp = 0x78;
    m.regs.R = 0x11, m.regs.I = 0x22, m.regs.IM = 2;
    SessionRig ask(&m);
    const std::vector<u8> r = ask(CMD_GET_REGISTERS);
    ASSERT_EQ(r.size(), c.size);
    EXPECT_EQ(r[0], 0x34) << "PC low first";
    EXPECT_EQ(r[1], 0x12);
    EXPECT_EQ(r[4], 0xFF) << "F before A";
    EXPECT_EQ(r[5], 0xAA);
    EXPECT_EQ(r[12], 0x34) << "IXL before IXH";
    EXPECT_EQ(r[22], 0x78) << "L' before H'";
    EXPECT_EQ(r[23], 0x56);
    EXPECT_EQ((std::vector<u8>(r.begin() + 24, r.begin() + 28)), (std::vector<u8>{0x11, 0x22, 2, 0}));
    EXPECT_EQ(r[28], c.slots.size());
    EXPECT_EQ(std::vector<u8>(r.begin() + 29, r.end()), c.slots);
  }
}

TEST(Session, LiveSlotsOverTheDefaultTable) {
  LoadingMachine m(MachineType::Spectrum128K);
  SessionRig ask(&m);
  m.live = std::vector<u16>{9, 5, 2, 7};
  const std::vector<u8> r = ask(CMD_GET_REGISTERS);
  EXPECT_EQ(std::vector<u8>(r.begin() + 28, r.end()), (std::vector<u8>{4, 9, 5, 2, 7}));
  // With no live list, the 128K row of the default table has to come back.
  m.live.reset();
  EXPECT_EQ(slotsFor(MachineType::Spectrum128K, &m), (std::vector<u16>{8, 5, 2, 0}));
}

TEST(Session, BankByteOfAnAddress) {
  struct Case {
    MachineType type;
    std::optional<std::vector<u16>> live;
    u16 address;
    u8 byte;
  };
  // The byte is the slot's bank + 1, cut to 8 bits. On the Next each of the eight slots covers
  // 0x2000 bytes: 0x1FFF is in slot 0, 254 + 1 = 255; 0x2000 is in slot 1, 255 + 1 = 256, which
  // becomes 0; 0xE000 is in slot 7, 20 + 1 = 21.
  const Case cases[] = {
      {MachineType::Spectrum48K, std::nullopt, 0x8000, 2},  // past the two slots: the last
      {MachineType::Spectrum48K, std::nullopt, 0x0000, 1},
      {MachineType::Spectrum128K, std::nullopt, 0xC000, 1},                            // bank 0
      {MachineType::Next, std::vector<u16>{254, 255, 10, 11, 4, 5, 0, 1}, 0x2000, 0},  // ROM half: 0
      {MachineType::Next, std::vector<u16>{254, 255, 10, 11, 4, 5, 0, 1}, 0x1FFF, 255},
      {MachineType::Next, std::vector<u16>{254, 255, 10, 11, 4, 5, 0, 20}, 0xE000, 21},
      {MachineType::Next, std::vector<u16>{}, 0xE000, 0},  // an empty list
  };
  for (const Case& c : cases) {
    LoadingMachine m(c.type);
    m.live = c.live;
    EXPECT_EQ(bankByteFor(&m, c.address), c.byte) << int(c.type) << " " << c.address;
  }
  EXPECT_EQ(bankByteFor(nullptr, 0x8000), 0);
}

TEST(Session, SetRegisterByNumber) {
  // The payload is the register's number and then the value, low byte first, so 0x34, 0x12 sets
  // 0x1234. Numbers that stand for no register, in a gap such as 12 or past the end such as 36,
  // are still answered, with an empty payload, and must not reach SetReg.
  const std::pair<u8, std::optional<std::string>> cases[] = {
      {0, "PC"}, {8, "AF'"}, {15, "A"}, {35, "I"}, {12, std::nullopt}, {36, std::nullopt}, {200, std::nullopt}};
  for (const auto& [number, name] : cases) {
    FakeMachine m;
    SessionRig ask(&m);
    EXPECT_TRUE(ask(CMD_SET_REGISTER, {number, 0x34, 0x12}).empty());
    if (name) {
      ASSERT_EQ(m.setRegs.size(), 1u) << int(number);
      EXPECT_EQ(m.setRegs[0], (std::pair<std::string, u16>{*name, 0x1234}));
    } else {
      EXPECT_TRUE(m.setRegs.empty()) << int(number) << " changes nothing";
    }
  }
}

TEST(Session, MemoryPortsAndBorder) {
  FakeMachine m;
  SessionRig ask(&m);
  // After one leading byte come the address and the length, both low byte first: here 3 bytes from
  // 0xFFFF, which are 0xF9, 0 and 7.
  EXPECT_EQ(ask(CMD_READ_MEM, {0, 0xFF, 0xFF, 3, 0}), (std::vector<u8>{m.mem[0xFFFF], m.mem[0], m.mem[1]}))
      << "wrapping past 0xFFFF";
  EXPECT_TRUE(ask(CMD_READ_MEM, {0, 0, 0x80, 0, 0}).empty());
  EXPECT_TRUE(ask(CMD_WRITE_MEM, {0, 0x00, 0x90, 1, 2, 3}).empty());
  EXPECT_EQ((std::vector<u8>{m.mem[0x9000], m.mem[0x9001], m.mem[0x9002]}), (std::vector<u8>{1, 2, 3}));
  EXPECT_EQ(ask(CMD_READ_PORT, {0xFE, 0x7F}), (std::vector<u8>{0x7F}));
  EXPECT_TRUE(ask(CMD_WRITE_PORT, {0xFD, 0x7F, 0x11}).empty());
  EXPECT_TRUE(ask(CMD_SET_BORDER, {0xFA}).empty());
  // The border colour goes out through port 0xFE with only its low three bits: 0xFA & 7 is 2.
  EXPECT_EQ(m.ports, (std::vector<std::pair<u16, u8>>{{0x7FFD, 0x11}, {0x00FE, 2}}));
}

TEST(Session, ReadMemBlocksIgnoresATrailingPiece) {
  FakeMachine m;
  SessionRig ask(&m);
  // The u32, one pair (0x4000, 2), then 2 bytes that make no pair.
  EXPECT_EQ(ask(CMD_READ_MEM_BLOCKS, {1, 2, 3, 4, 0x00, 0x40, 2, 0, 0x00, 0x50}),
            (std::vector<u8>{m.mem[0x4000], m.mem[0x4001]}));
  // The fake's record shows that the incomplete piece was not even tried as a read at 0x5000.
  EXPECT_EQ(m.reads, (std::vector<std::pair<u16, int>>{{0x4000, 2}}));
  // Two blocks in order, an empty one skipped.
  m.reads.clear();
  EXPECT_EQ(ask(CMD_READ_MEM_BLOCKS, {0, 0, 0, 0, 0x10, 0, 1, 0, 0x20, 0, 0, 0, 0x05, 0, 1, 0}),
            (std::vector<u8>{m.mem[0x10], m.mem[5]}));
  // Three pairs were sent but only two reads were made: the block of length 0 does not reach the
  // machine.
  EXPECT_EQ(m.reads.size(), 2u);
}

TEST(Session, ReadMemBlocksAnswerIsBounded) {
  FakeMachine m;
  SessionRig ask(&m);
  std::vector<u8> p(4, 0);
  // Each pair asks for 0xFFFF bytes from address 0, about 65 MB in all. The bound of 16777216
  // bytes holds 256 such blocks, 16776960 bytes; the 257th would pass it, so the answer stops
  // there and no block is cut short.
  for (int i = 0; i < 1000; i++) p.insert(p.end(), {0, 0, 0xFF, 0xFF});
  const std::vector<u8> r = ask(CMD_READ_MEM_BLOCKS, p);
  EXPECT_EQ(r.size(), (kMaxBlocksAnswer / 0xFFFF) * 0xFFFF) << "whole blocks up to the bound";
}

TEST(Session, BanksSlotsAndInterrupts) {
  LoadingMachine m;
  SessionRig ask(&m);
  // The bank number and 8191 bytes of data, one short of a bank. The size is checked before the
  // machine is asked, so banks stays empty; the push_back further down makes it exactly 8192.
  std::vector<u8> bank(1 + 8191, 0);
  bank[0] = 10;
  std::vector<u8> sizeWrong = {1};
  for (u8 c : bytesOf("Bank size incorrect!")) sizeWrong.push_back(c);
  sizeWrong.push_back(0);
  EXPECT_EQ(ask(CMD_WRITE_BANK, bank), sizeWrong);
  EXPECT_TRUE(m.banks.empty()) << "nothing written";
  bank.push_back(0);
  // Success is the flag 0 and an empty text, which is just its closing zero.
  EXPECT_EQ(ask(CMD_WRITE_BANK, bank), (std::vector<u8>{0, 0}));
  bank[0] = 99;
  // A refusal by the machine carries the machine's own error text after the flag 1.
  std::vector<u8> refused = {1};
  for (u8 c : bytesOf("no RAM bank 49 on this machine")) refused.push_back(c);
  refused.push_back(0);
  EXPECT_EQ(ask(CMD_WRITE_BANK, bank), refused);
  EXPECT_EQ(m.banks, (std::vector<std::pair<u8, size_t>>{{10, 8192}, {99, 8192}}));

  EXPECT_EQ(ask(CMD_SET_SLOT, {0, 254}), (std::vector<u8>{0}));
  EXPECT_EQ(ask(CMD_SET_SLOT, {9, 3}), (std::vector<u8>{1}));
  EXPECT_EQ(m.slotCalls, (std::vector<std::pair<u8, u8>>{{0, 255}, {9, 3}})) << "254 is asked for as 255";

  // Any value but 0 switches interrupts on, not only 1.
  EXPECT_TRUE(ask(CMD_INTERRUPT_ON_OFF, {7}).empty());
  EXPECT_EQ(m.interrupts, true);
  EXPECT_TRUE(ask(CMD_INTERRUPT_ON_OFF, {0}).empty());
  EXPECT_EQ(m.interrupts, false);
}

TEST(Session, WithoutALoader) {
  FakeMachine m;
  SessionRig ask(&m);
  std::vector<u8> want = {1};
  for (u8 c : bytesOf("no machine to load into")) want.push_back(c);
  want.push_back(0);
  // A bank of the right size, so that the refusal comes from the missing Loader and not from the
  // size check.
  std::vector<u8> bank(1 + 8192, 0);
  EXPECT_EQ(ask(CMD_WRITE_BANK, bank), want);
  EXPECT_EQ(ask(CMD_SET_SLOT, {7, 7}), (std::vector<u8>{1}));
  EXPECT_TRUE(ask(CMD_INTERRUPT_ON_OFF, {1}).empty());
}

TEST(Session, StateCommands) {
  FakeMachine m;
  SessionRig ask(&m);
  EXPECT_EQ(ask(CMD_READ_STATE), bytesOf("TVS"));

  // The failure of WRITE_STATE is told only in the error log, so that log is pointed at a
  // temporary file. It is pointed away again before the file is read and closed, so nothing is
  // logged to a closed file.
  std::FILE* err = std::tmpfile();
  tarvo::pointLogWriters(nullptr, err);
  EXPECT_TRUE(ask(CMD_WRITE_STATE, {}).empty());
  EXPECT_TRUE(m.restored.empty()) << "an empty payload restores nothing";
  EXPECT_TRUE(ask(CMD_WRITE_STATE, {1, 2, 3}).empty()) << "the answer stays empty on failure";
  tarvo::pointLogWriters(nullptr, nullptr);
  std::rewind(err);
  char line[128] = {};
  ASSERT_NE(std::fgets(line, sizeof line, err), nullptr);
  std::fclose(err);
  // This is the first line in the file, which also proves that the WRITE_STATE with an empty
  // payload logged nothing.
  EXPECT_STREQ(line, "dzrp: WRITE_STATE failed: not a snapshot\n");
  EXPECT_EQ(m.restored, (std::vector<u8>{1, 2, 3}));
  EXPECT_EQ(ask(CMD_LOOPBACK, {1}), (std::vector<u8>{1})) << "the session goes on";
}

TEST(Session, EveryMachineCommandHoldsTheLock) {
  LoadingMachine m;
  SessionRig ask(&m);
  const std::vector<std::pair<u8, std::vector<u8>>> commands = {{CMD_INIT, {2}},
                                                                {CMD_GET_REGISTERS, {}},
                                                                {CMD_SET_REGISTER, {0, 1, 0}},
                                                                {CMD_WRITE_BANK, std::vector<u8>(8193)},
                                                                {CMD_READ_MEM, {0, 0, 0, 4, 0}},
                                                                {CMD_WRITE_MEM, {0, 0, 0x80, 1}},
                                                                {CMD_SET_SLOT, {2, 10}},
                                                                {CMD_SET_BORDER, {1}},
                                                                {CMD_READ_PORT, {0xFE, 0}},
                                                                {CMD_WRITE_PORT, {0xFE, 0, 1}},
                                                                {CMD_INTERRUPT_ON_OFF, {1}},
                                                                {CMD_READ_MEM_BLOCKS, {0, 0, 0, 0, 0, 0, 1, 0}},
                                                                {CMD_READ_STATE, {}},
                                                                {CMD_WRITE_STATE, {1}}};
  // The fake refuses the WRITE_STATE in the list, and this file takes the log line that follows.
  std::FILE* err = std::tmpfile();
  tarvo::pointLogWriters(nullptr, err);
  for (const auto& [id, payload] : commands) (void)ask(id, payload);
  tarvo::pointLogWriters(nullptr, nullptr);
  std::fclose(err);
  // Keeps the next check from passing because nothing was counted. Ten of the commands reach a
  // method that calls seen(); INIT, WRITE_BANK, SET_SLOT and INTERRUPT_ON_OFF use only methods
  // that do not.
  EXPECT_GE(m.calls, 10);
  EXPECT_EQ(m.unlockedCalls, 0) << "every machine call inside the lock";
  EXPECT_EQ(m.locked, 0) << "and the lock let go after each";
}

TEST(Session, UnservedIdsAndTheExtensionGate) {
  FakeMachine m;
  SessionRig ask(&m);
  for (u8 id : {u8(0), CMD_GET_TBBLUE_REG, CMD_EXEC_ASM, u8(29), CMD_SET_BREAKPOINTS, u8(56), u8(255)})
    EXPECT_TRUE(ask(id, {1, 2, 3}).empty()) << int(id);
  // A bit map of the served ids: bit n of byte k stands for id 8 * k + n. 0xFE in byte 0 is ids 1
  // to 7, and 0xFC in byte 6 is ids 50 to 55.
  EXPECT_EQ(ask(CMD_GET_SUPPORTED_COMMANDS), (std::vector<u8>{0xFE, 0x97, 0xB0, 0x11, 0x00, 0x0F, 0xFC}));
  ask.s->extensionsOn = false;
  // With the extension off its commands are answered with the single byte 2, unlike unknown ids,
  // whose answer is empty. In the bit map the last byte falls from 0xFC to 0x0C: bits 4 to 7, ids
  // 52 to 55, are gone, while 50 and 51 stay.
  for (u8 id = CMD_GET_MACHINES; id <= CMD_GET_SYMBOLS; id++) EXPECT_EQ(ask(id), (std::vector<u8>{2})) << int(id);
  EXPECT_EQ(ask(CMD_GET_SUPPORTED_COMMANDS), (std::vector<u8>{0xFE, 0x97, 0xB0, 0x11, 0x00, 0x0F, 0x0C}));
  EXPECT_EQ(m.calls, 0) << "none of them touches the machine";
}

TEST(Session, WithoutAMachine) {
  // Each command still gets its response, so a client's count of answers stays right. INIT reports
  // no error, the version 2, 2, 0, type 0 and an empty name.
  SessionRig ask(nullptr);
  EXPECT_TRUE(ask(CMD_GET_REGISTERS).empty());
  EXPECT_TRUE(ask(CMD_READ_MEM, {0, 0, 0, 4, 0}).empty());
  EXPECT_TRUE(ask(CMD_READ_MEM_BLOCKS, {0, 0, 0, 0, 0, 0, 4, 0}).empty());
  EXPECT_EQ(ask(CMD_READ_PORT, {0xFE, 0}), (std::vector<u8>{0}));
  EXPECT_EQ(ask(CMD_SET_SLOT, {7, 7}), (std::vector<u8>{1}));
  EXPECT_TRUE(ask(CMD_WRITE_STATE, {1}).empty());
  EXPECT_EQ(ask(CMD_INIT, {2}), (std::vector<u8>{0, 2, 2, 0, 0, 0}));
}

// Over a socket: the loop, its ends and the wire log.
TEST(SessionLoop, AnswersInOrderAndEndsQuietlyWhenTheClientHangsUp) {
  FakeMachine m;
  Wire w(&m);
  // Id 99 is not served, yet it is answered: the length counts the sequence number, so an empty
  // response has length 1. Both commands are sent before either answer is read, which makes the
  // order of the answers part of the check.
  w.send(1, 99);
  const std::vector<u8> payload = {10, 20, 30, 40};
  w.send(2, CMD_LOOPBACK, payload);
  auto a = w.read();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->length, 1u);
  EXPECT_EQ(a->body, (std::vector<u8>{1})) << "01 00 00 00 and the sequence number";
  auto b = w.read();
  ASSERT_TRUE(b);
  EXPECT_EQ(b->length, payload.size() + 1);
  EXPECT_EQ(b->payload(), payload);
  EXPECT_EQ(b->body[0], 2);
  EXPECT_TRUE(w.finish().has_value());
}

TEST(SessionLoop, CloseIsAnsweredThenEnds) {
  FakeMachine m;
  Wire w(&m);
  w.send(4, CMD_CLOSE);
  auto a = w.read();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->body, (std::vector<u8>{4}));
  // Serve has to return without an error although this frame is left unanswered.
  w.send(5, CMD_LOOPBACK);  // after CLOSE nobody answers
  EXPECT_TRUE(w.finish().has_value());
}

TEST(SessionLoop, StreamEndsAndOversizedFrames) {
  struct Case {
    const char* name;
    std::vector<u8> stream;
    std::string end;  // empty: a quiet end
    int answers = 0;  // responses read before the client hangs up
  };
  // The length field is little-endian: 01 00 10 00 is 0x100001, or 1048577, one more than the
  // largest length allowed.
  std::vector<u8> tooLong = {0x01, 0x00, 0x10, 0x00, 1, CMD_LOOPBACK};
  // The client may hang up only between frames for a quiet end. Two of the four length bytes, or 2
  // of 9 promised payload bytes, make the end an error. An oversized length is refused from the
  // length itself, with no need for the payload to arrive.
  const Case cases[] = {
      {"between frames", commandFrame(1, CMD_LOOPBACK), "", 1},
      {"inside a length", {2, 0}, "dzrp: unexpected end of stream"},
      {"inside a payload", {9, 0, 0, 0, 1, CMD_LOOPBACK, 1, 2}, "dzrp: unexpected end of stream"},
      {"a length of 1048577", tooLong, "dzrp: frame length 1048577 exceeds 1048576"},
  };
  for (const Case& c : cases) {
    FakeMachine m;
    Wire w(&m);
    w.sendRaw(c.stream);
    for (int i = 0; i < c.answers; i++) EXPECT_TRUE(w.read()) << c.name;
    auto end = w.finish();
    if (c.end.empty()) {
      EXPECT_TRUE(end.has_value()) << c.name;
    } else {
      ASSERT_FALSE(end.has_value()) << c.name;
      EXPECT_EQ(end.error().Message(), c.end) << c.name;
    }
  }
}

TEST(SessionLoop, WireLogSeesCommandsAndFrames) {
  std::vector<std::string> lines;
  std::mutex mu;
  // The logger holds references to lines and mu, so it must not stay set for sessions made by
  // later tests. That is why it is taken back as soon as the Wire has made its session.
  SetSessionLogger([&](std::string_view l) {
    std::lock_guard lock(mu);
    lines.emplace_back(l);
  });
  FakeMachine m;
  {
    Wire w(&m);
    SetSessionLogger(nullptr);  // the session keeps the logger it was made with
    w.send(7, CMD_READ_PORT, std::vector<u8>{0xFE, 0x12});
    ASSERT_TRUE(w.read());
    EXPECT_TRUE(w.finish().has_value());
  }
  // Read without mu, which is fine only because the Wire, and the session with it, ended with the
  // block above. In the log len counts the payload alone: the response shows len=1, though on the
  // wire its length also counts the sequence number and is 2.
  EXPECT_EQ(lines, (std::vector<std::string>{"dzrp <- READ_PORT                seq= 7 len=2    FE 12",
                                             "dzrp -> RESP                     seq= 7 len=1    12"}));
}

// Hostile streams end the session and nothing else.
TEST(SessionLoop, MalformedStreamsEndOnlyTheSession) {
  // The first length, 0xFFFFFFFF, is over the limit. The second, 0x100000, is exactly 1048576 and
  // so within it; that stream ends for want of payload bytes instead. The whole frames after them
  // carry payloads too short for the fields of their commands.
  std::vector<std::vector<u8>> streams = {
      {0xFF, 0xFF, 0xFF, 0xFF},
      {0x00, 0x00, 0x10, 0x00, 1, CMD_WRITE_MEM, 0, 0, 0},  // a payload of 1 MB promised, 3 bytes sent
      commandFrame(1, CMD_READ_MEM_BLOCKS, std::vector<u8>{1, 2}),
      commandFrame(1, CMD_WRITE_BANK, std::vector<u8>{}),
      commandFrame(1, CMD_SET_REGISTER, std::vector<u8>{0}),
      commandFrame(1, CMD_READ_MEM, std::vector<u8>{0, 0xFF}),
      commandFrame(1, CMD_INIT, std::vector<u8>{}),
  };
  // A fixed seed and unsigned arithmetic that wraps make the same junk on every run, so a failure
  // can be repeated. The sizes run from 0 to 195 bytes, which includes an empty stream and ones
  // too short for a frame's header.
  u32 seed = 12345;
  for (int n = 0; n < 20; n++) {
    std::vector<u8> junk(static_cast<size_t>(n * 13 % 200));
    for (u8& b : junk) b = static_cast<u8>((seed = seed * 1103515245 + 12345) >> 16);
    if (junk.size() >= 4) junk[3] = 0;  // keep most lengths small enough to be read
    streams.push_back(junk);
  }
  for (const auto& s : streams) {
    // A fresh machine and session for every stream, so that what one stream did cannot affect the
    // next.
    LoadingMachine m(MachineType::Next);
    BytesConn conn(s);
    auto session = NewSession(conn, &m, nullptr);
    (void)session->Serve();  // any end will do, without a crash or a hang
    // Each frame takes 4 length bytes plus the length they state. If the sum equals all that was
    // written, no response was cut off and no stray bytes lie between or after them.
    size_t framed = 0;
    for (const auto& f : test::framesOf(conn.out)) framed += 4 + f.length;
    EXPECT_EQ(framed, conn.out.size()) << "only whole responses were written";
  }
}

}  // namespace
}  // namespace dzrp
