// The Next's state policy around a stand-in state holder that saves real
// parts of the machine (AY registers, a stretch of RAM, whether slot 2 holds
// a card) and, like the serializer, writes what it decoded into the machine
// even when the stream fails part-way.
#include "app/next/state.hpp"

#include <gtest/gtest.h>

#include "app/card/card_testing.hpp"
#include "app/card/divmmc.hpp"
#include "app/machine/tape.hpp"
#include "app/next/devices_testing.hpp"
#include "app/sound/audio_wrapper.hpp"
#include "base/temp_dir_testing.hpp"

namespace tarvo {
namespace {

// The initialisers matter: Check decodes into a fresh graph, and a graph whose card members were
// never decoded says that slot 2 is empty.
struct StandInGraph {
  std::array<u8, 16> ay{};
  std::array<u8, 4096> ram{};
  bool card = false;
  u8 cardByte = 0;
};
// Argument-dependent lookup finds this overload, so it must stay in the same namespace as
// StandInGraph.
constexpr auto StateRecord(const StandInGraph*) {
  using machinestate::Field;
  return machinestate::Record("test.StandInGraph", Field("ay", &StandInGraph::ay), Field("ram", &StandInGraph::ram),
                              Field("card", &StandInGraph::card), Field("cardByte", &StandInGraph::cardByte));
}

// The stretch saved is 4096 bytes, 0x8000 to 0x8FFF, so u16(kRAM + i) does not wrap.
constexpr u16 kRAM = 0x8000;

class StandInHolder final : public NextStateStream {
 public:
  explicit StandInHolder(Tarvo& m) : m_(m) {}
  Result<std::vector<u8>> StateBytes() override {
    StandInGraph g;
    g.ay = m_.io.ayRegisters;
    for (size_t i = 0; i < g.ram.size(); i++) g.ram[i] = m_.memory.Read(u16(kRAM + i));
    // A machine without a DivMMC and one with an empty slot 2 save the same thing: card false,
    // cardByte 0.
    if (DivMMC* div = DivMMCOf(m_); div && div->sd2) {
      g.card = true;
      g.cardByte = div->sd2->lastByte;
    }
    std::vector<u8> out;
    if (auto ok = policy_.Encode(out, &g); !ok) return Fail(ok.error());
    return out;
  }
  Result<void> Restore(std::span<const u8> stream) override {
    StandInGraph g;
    g.ay = m_.io.ayRegisters;
    // The graph starts from the machine's present values, so after a decode that stops part-way
    // the write-back below changes only what was decoded. card and cardByte are not preloaded.
    for (size_t i = 0; i < g.ram.size(); i++) g.ram[i] = m_.memory.Read(u16(kRAM + i));
    auto ok = policy_.Decode(stream, &g);
    // Only a layout error returns before the machine is touched. Other errors fall through to the
    // writes, which is what makes the Check before Restore necessary.
    if (!ok && Is(ok.error(), machinestate::ErrLayout)) return ok;
    m_.io.ayRegisters = g.ay;
    for (size_t i = 0; i < g.ram.size(); i++) m_.memory.Write(u16(kRAM + i), g.ram[i]);
    if (DivMMC* div = DivMMCOf(m_)) {
      if (!g.card) {
        div->sd2.reset();
      } else if (!div->sd2) {
        // RestoreNextState has already taken the real card out of the slot, so this branch makes
        // one without an image that only brings lastByte. followSlotTwo then copies that onto the
        // card over the file.
        div->sd2 = std::make_unique<SDCard>(static_cast<SDCardImage*>(nullptr), 0);
      }
      if (div->sd2) div->sd2->lastByte = g.cardByte;
    }
    return ok;
  }
  // Decodes into a local graph, so a bad stream is refused with the machine unwritten.
  Result<void> Check(std::span<const u8> stream) override {
    StandInGraph g;
    return policy_.Decode(stream, &g);
  }
  std::string Layout() override { return "stand-in"; }

 private:
  Tarvo& m_;
  machinestate::Policy policy_;
};

struct StateRig : NextRig {
  StateRig() {
    m->nextState = std::make_unique<StandInHolder>(*m);
    for (int i = 0; i < 4096; i++) m->memory.Write(u16(kRAM + i), u8(i * 7));
  }
  DivMMC& withDivMMC() {
    auto img = std::make_unique<test::MemoryCardImage>(test::patternImage(4));
    // Read before the call, because img may already be moved from when the other arguments are
    // evaluated.
    const u64 size = img->data.size();
    return EnableDivMMC(*m, std::move(img), size, std::vector<u8>(kDivMMCROMSize, 0xD1));
  }
  std::vector<u8> bytes() {
    auto b = NextStateBytes(*m);
    EXPECT_TRUE(b) << b.error().Message();
    return b ? *b : std::vector<u8>{};
  }
};

std::string stateMessage(const Result<void>& r) { return r ? "" : r.error().Message(); }

TEST(NextState, AnotherMachineIsRefusedBothWays) {
  RomFolder roms;
  auto m = ModelMachine(roms, "48k");
  std::vector<u8> out;
  EXPECT_EQ(stateMessage(SaveNextState(*m, out)), "the state is the Next's; this machine is not one");
  EXPECT_TRUE(out.empty());
  // The content does not matter: holderOf refuses the machine before the stream is looked at.
  const std::vector<u8> stream(64, 0);
  EXPECT_EQ(stateMessage(RestoreNextState(*m, stream)), "the state is the Next's; this machine is not one");
}

TEST(NextState, NotSavedWhileATapeLoads) {
  StateRig r;
  auto tape = std::make_unique<FakeTape>();
  FakeTape& t = *tape;
  r.m->tape = std::move(tape);
  struct Case {
    bool playing, turbo, refused;
  };
  // Either condition alone refuses the save; the last case shows that a tape merely present does
  // not.
  for (Case c : {Case{true, false, true}, Case{false, true, true}, Case{false, false, false}}) {
    t.playing = c.playing;
    r.m->turboActive = c.turbo;
    std::vector<u8> out;
    auto ok = SaveNextState(*r.m, out);
    if (c.refused) {
      EXPECT_EQ(stateMessage(ok), "the machine is not at rest (a tape is loading)");
      EXPECT_TRUE(out.empty());
    } else {
      EXPECT_TRUE(ok) << stateMessage(ok);
      EXPECT_FALSE(out.empty());
    }
  }
}

TEST(NextState, RestoreWritesTheAYRegistersBackIntoTheChip) {
  RomFolder roms;
  auto m = ModelMachine(roms, "next", kAudioBackendStream);
  AttachNext(*m);
  m->nextState = std::make_unique<StandInHolder>(*m);
  ASSERT_NE(m->audio->Engine(), nullptr);
  std::array<u8, 16> saved{};
  // Register 0 gets 15 and register 15 gets 0. The holder's Restore writes only io.ayRegisters, so
  // the values reach the chip through SetAYRegisters in RestoreNextState.
  for (u8 i = 0; i < 16; i++) saved[i] = u8(15 - i);  // within every register's mask
  m->io.SetAYRegisters(saved);
  auto state = NextStateBytes(*m);
  ASSERT_TRUE(state) << state.error().Message();
  const std::array<u8, 16> zero{};
  m->io.SetAYRegisters(zero);
  ASSERT_TRUE(RestoreNextState(*m, *state));
  for (u8 i = 0; i < 16; i++) EXPECT_EQ(m->audio->ReadAYRegister(i), saved[i]) << int(i);
}

TEST(NextState, AStreamCutShortLeavesTheMachineAsItWas) {
  StateRig r;
  const auto state = r.bytes();
  // RAM and one AY register now differ from the saved stream, so a partial write would show: byte
  // 0 was saved as 0 and is now 0x5A.
  for (int i = 0; i < 4096; i++) r.m->memory.Write(u16(kRAM + i), u8(i ^ 0x5A));
  r.m->io.ayRegisters[3] = 0x77;
  const auto before = r.bytes();
  for (size_t cut : {state.size() - 1, state.size() / 2, machinestate::kHeaderSize + 3}) {
    std::span<const u8> part(state.data(), cut);
    auto ok = RestoreNextState(*r.m, part);
    EXPECT_FALSE(ok) << cut;
    EXPECT_EQ(r.bytes(), before) << cut;
  }
}

TEST(NextState, SaveRestoreSaveGivesTheSameBytes) {
  StateRig r;
  r.m->cpu.PC = 0x8000;
  // The jump's 0xFA is -6: from 0x8006, after the instruction, back to 0x8000. The counter at
  // 0x8100 lies inside the saved stretch, so the stream covers memory the program changes.
  r.m->memory.Load(0x8000, std::vector<u8>{0x3C, 0x32, 0x00, 0x81, 0x18, 0xFA});  // inc a / ld (0x8100),a / jr
  for (int i = 0; i < 100; i++) r.m->RunFrame();
  const auto first = r.bytes();
  ASSERT_TRUE(RestoreNextState(*r.m, first));
  EXPECT_EQ(r.bytes(), first);
}

TEST(NextState, KeepsTheMachinesOwnSwitches) {
  StateRig r;
  DivMMC& div = r.withDivMMC();
  const auto state = r.bytes();
  div.Debug = true;
  div.sd->Debug = true;
  r.m->paused = true;
  ASSERT_TRUE(RestoreNextState(*r.m, state));
  EXPECT_TRUE(div.Debug);
  EXPECT_TRUE(div.sd->Debug);
  EXPECT_TRUE(r.m->paused);
}

TEST(NextState, SlotTwoFollowsTheMachinesFile) {
  test::TempDir dir("slot-two");
  const std::string card = dir.Path() + "/two.img";
  {
    std::vector<u8> bytes = test::patternImage(8);
    std::FILE* f = std::fopen(card.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  struct Case {
    bool savedWithCard, holdsFile;
  };
  // A card saved but since removed must not return; a file inserted after saving must stay, with
  // no card state to carry; with both, the card over the file takes the saved lastByte, 0x42.
  for (Case c : {Case{true, false}, Case{false, true}, Case{true, true}}) {
    StateRig r;
    DivMMC& div = r.withDivMMC();
    if (c.savedWithCard) {
      ASSERT_TRUE(InsertSecondCard(*r.m, card, true));
      div.sd2->lastByte = 0x42;
    }
    const auto state = r.bytes();
    if (c.holdsFile && !c.savedWithCard) {
      ASSERT_TRUE(InsertSecondCard(*r.m, card, true));
    }
    if (!c.holdsFile) RemoveSecondCard(*r.m);
    div.Debug = true;
    ASSERT_TRUE(RestoreNextState(*r.m, state));
    if (!c.holdsFile) {
      EXPECT_EQ(div.sd2, nullptr);
      continue;
    }
    ASSERT_NE(div.sd2, nullptr);
    ASSERT_NE(div.sd2->image, nullptr);
    EXPECT_EQ(div.sd2->sizeBytes, 8u * 512);
    EXPECT_TRUE(div.sd2->wr.WriteProtected);
    EXPECT_TRUE(div.sd2->Debug);
    if (c.savedWithCard) {
      EXPECT_EQ(div.sd2->lastByte, 0x42);
    }
    std::array<u8, 4> first{};
    // Offset 512 is the start of the second sector; reading it shows that the card's file is still
    // open after the restore.
    ASSERT_TRUE(div.sd2->image->ReadAt(first, 512));
    EXPECT_EQ(first[0], test::patternImage(8)[512]);
  }
}

}  // namespace
}  // namespace tarvo
