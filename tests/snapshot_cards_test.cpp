// A Next's snapshot and its cards across two runs of the window's parts, put
// together as the start-up code joins them: the menu bar with the boot
// chain's own services, the deck made by the real factory, and the deck's
// snapshot opener with its card search.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/bar/menu_bar.hpp"
#include "app/card/card_records.hpp"
#include "app/card/card_testing.hpp"
#include "app/card/card_use.hpp"
#include "app/card/divmmc.hpp"
#include "app/cli/deck_options.hpp"
#include "app/deck/deck_snapshots.hpp"
#include "app/deck/deck_testing.hpp"
#include "app/deck/factory.hpp"
#include "app/deck/model_switch.hpp"
#include "app/input/files.hpp"
#include "app/input/files_testing.hpp"
#include "app/next/boot/boot_testing.hpp"
#include "app/program/machine_menu.hpp"
#include "app/program/next_services.hpp"
#include "app/program/run_gui.hpp"
#include "app/program/startup.hpp"
#include "app/snapshot/dispatch.hpp"
#include "app/snapshot/rzx_replay.hpp"
#include "app/snapshot/snapshot_files.hpp"
#include "app/tape/tape_files.hpp"
#include "pkg/snapshot/names.hpp"

namespace tarvo {
namespace {

namespace fs = std::filesystem;

// The window's parts of one run, without the window: the first machine (a
// 48K), the bar with its Next services pointed at the boot files, and the
// deck with the callbacks start-up gives it. The cards question is only
// counted: a test that expects none fails when it is asked.
struct WindowParts {
  test::FakeAudioDevice device;
  FakeDeckClock clock;
  test::FakeDeckWindow window;
  std::FILE* out = std::tmpfile();
  settingsconfig::Settings settings{.Font = "Sinclair", .FontZoom = 2};
  machineHooks hooks;
  std::unique_ptr<nextStartServices> services = newNextStartServices();
  std::unique_ptr<DisplayManager> dm;
  std::unique_ptr<appMenuBar> bar;
  PlayerTapeFiles tapeFiles;
  MachineSnapshotFiles snapshotFiles;
  MachineRecordingFiles recordingFiles;
  test::NoMedia none;
  MachineFiles files{{tapeFiles, snapshotFiles, recordingFiles, none}};
  std::unique_ptr<machineDeck> deck;
  std::vector<std::string> asked;  // the titles of the cards questions
  std::vector<cardsRequest> requests;
  std::vector<std::string> toasts;

  explicit WindowParts(const std::string& bootDir) {
    auto first = NewTarvo(kAudioBackendStream);
    installDevices(*first);
    dm = NewDisplayManager(&first->screen);
    first->SetDisplay(dm.get());
    first->audio->Engine()->SetDevice(&device);
    EXPECT_TRUE(first->audio->Engine()->Initialize().has_value());
    hooks.toast = [this](std::string_view s) { toasts.emplace_back(s); };
    installMachineHooks(hooks, *first, &files);
    auto made = newAppMenuBar(*first, "", "Dark", "48k", &settings, "", out);
    EXPECT_TRUE(made) << made.error().Message();
    bar = std::move(*made);
    bar->clock = &clock;
    bar->nextFilesDir = bootDir;
    bar->nextServices = services.get();

    appMenuBar* b = bar.get();
    machineFactoryConfig fc;
    fc.hooks = &hooks;
    fc.romDir = [b] { return b->romDir; };
    fc.noaudio = true;
    deck = newMachineDeck(std::move(first), "48k", dm.get(), &device, makeMachineFactory(std::move(fc)), files);
    machineDeck& d = *deck;
    d.clock = &clock;
    d.window = &window;
    d.devices = deckDevices();
    d.retype = [b](Tarvo& t, std::string_view model) {
      if (!switchModelLive(t, model, b->romDir)) return false;
      tickModel(*b, model);
      return true;
    };
    d.cardDirs = [b] { return b->cardDirsOf(); };
    d.mountCards = [b](Tarvo& t, const std::string& one, const std::string& two, bool approved) {
      return b->mountCards(t, one, two, approved);
    };
    d.askCards = [this](cardsRequest q) {
      asked.push_back(q.title);
      requests.push_back(std::move(q));
    };
    hooks.openSnapshot = [&d](const std::string& path, const std::string& format, bool keep) {
      return d.openSnapshot(path, format, keep);
    };
  }
  ~WindowParts() {
    for (auto& r : deck->machines)
      if (AudioEngine* e = r->zx->audio->Engine()) e->Close();
    if (deck->idle)
      if (AudioEngine* e = deck->idle->audio->Engine()) e->Close();
    deck.reset();
    bar.reset();
    std::fclose(out);
  }

  // The paths of the front machine's cards, slot 1 first.
  std::vector<std::string> frontCards() {
    std::vector<std::string> out;
    for (const mountedCard& c : mountedCards(deck->Front())) out.push_back(c.path);
    return out;
  }
};

bool haveROMs() { return fs::exists(fs::path(TARVO_SHARED_DIR) / "roms" / "48.rom"); }

// A Next with its boot card and a stand-in card in slot 2 is saved; the
// second card's file then moves. Opened again in a new run, the snapshot
// finds the card by its identity wherever the search looks (here the boot
// files' folder) and reopens without the cards question; moved where no
// search looks, the question is asked.
TEST(SnapshotCards, AMovedCardIsFoundInTheSearchedFoldersWithoutAsking) {
  if (!haveROMs()) GTEST_SKIP() << "no ROM images in ../shared/roms";
  struct Case {
    std::string name;
    std::string movedTo;  // folder under the test's, where the card goes
    bool asks;
  };
  const Case cases[] = {
      {"into the boot files' folder", "boot", false},
      {"into a folder no search looks at", "elsewhere", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::EmptySearch search;
    const fs::path root = search.dir().Path();
    const std::string boot = (root / "boot").string();
    test::writeBootFiles(boot);
    fs::create_directories(root / "cards");
    fs::create_directories(root / "snaps");
    fs::create_directories(root / c.movedTo);
    // A stand-in card with no signature yet: saving gives it one.
    const std::string card = test::writeCardFile((root / "cards" / "game.img").string(), 1 << 20, 0);
    const std::string snap = (root / "snaps" / "next.tvs").string();

    {
      WindowParts first(boot);
      (void)first.deck->add("next");
      Tarvo* next = first.deck->machines.back()->zx.get();
      ASSERT_TRUE(next->memory.isNext());
      auto mounted = first.bar->mountCards(*next, boot + "/next-card.img", card, false);
      ASSERT_TRUE(mounted) << mounted.error().Message();
      // The deck knows which machine holds the card, and in which slot.
      EXPECT_EQ(first.deck->cardUse(card), (cardUse{first.deck->numberOf(next), 2}));
      // The machine has read the card: it belongs to the snapshot.
      DivMMCOf(*next)->sd2->served = true;
      testing::internal::CaptureStdout();
      auto saved = SaveSnapshotFormat(*next, snap, "tvs");
      const std::string said = testing::internal::GetCapturedStdout();
      ASSERT_TRUE(saved) << saved.error().Message();
      EXPECT_NE(said.find("Card game.img given the identity "), std::string::npos) << said;
    }
    auto recs = readSnapshotCards(snap, "");
    ASSERT_TRUE(recs) << recs.error().Message();
    ASSERT_EQ(recs->size(), 2u);
    EXPECT_EQ((*recs)[1].Slot, 2);
    EXPECT_EQ((*recs)[1].Name, "game.img");
    EXPECT_NE((*recs)[1].Sig, 0u);

    const fs::path moved = root / c.movedTo / "game.img";
    fs::rename(card, moved);

    WindowParts second(boot);
    auto opened = second.deck->openSnapshot(snap, "", false);
    if (c.asks) {
      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.error().Message(), "the cards of the snapshot are being asked for");
      EXPECT_EQ(second.asked, std::vector<std::string>{"next.tvs"});
      // The user's paths to the same snapshot: F10 on its quick save, and
      // Snapshot > Load Snapshot... Each asks for the cards and says no more;
      // a suspended open is not a failure.
      Tarvo& front = second.deck->Front();
      second.files.snapshotsDir = (root / "snaps").string();
      fs::copy_file(snap, root / "snaps" / snapshot::quickSaveName("tvs"));
      second.toasts.clear();
      handleQuickLoad(front, second.files);
      second.bar->loadDropped = [&](Tarvo& t, const std::string& p) { return loadDroppedFile(t, second.files, p); };
      EXPECT_FALSE(second.bar->loadSnapshotAt(front, snap));
      EXPECT_EQ(second.asked, (std::vector<std::string>{"next.tvs", "quicksave.tvs", "next.tvs"}));
      EXPECT_TRUE(second.toasts.empty()) << second.toasts.front();
      EXPECT_FALSE(second.deck->Front().memory.isNext());
      // The cards chosen, the open completes.
      second.requests.back().done({{0, cardSlots{.one = boot + "/next-card.img", .two = moved.string()}}});
      EXPECT_TRUE(second.deck->Front().memory.isNext());
      EXPECT_EQ(second.frontCards(), (std::vector<std::string>{boot + "/next-card.img", moved.string()}));
      ASSERT_FALSE(second.toasts.empty());
      EXPECT_EQ(second.toasts.back(), "The snapshot next.tvs has been restored");
      continue;
    }
    ASSERT_TRUE(opened) << opened.error().Message();
    EXPECT_TRUE(second.asked.empty());
    ASSERT_FALSE(second.deck->machines.empty());
    EXPECT_TRUE(second.deck->Front().memory.isNext());
    EXPECT_EQ(second.frontCards(), (std::vector<std::string>{boot + "/next-card.img", moved.string()}));
  }
}

// A Next's snapshot opened where the Next's boot files are gone (their
// folder moved): the cards question is asked, and the cards chosen in it are
// refused with the reason, the missing boot files and how to get them.
TEST(SnapshotCards, ACardChosenForANextWithoutItsBootFilesSaysWhy) {
  if (!haveROMs()) GTEST_SKIP() << "no ROM images in ../shared/roms";
  test::EmptySearch search;
  const fs::path root = search.dir().Path();
  const std::string boot = (root / "boot").string();
  test::writeBootFiles(boot);
  const std::string card = test::writeCardFile((root / "game.img").string(), 1 << 20, 0);
  const std::string snap = (root / "nc_game.tvs").string();
  {
    WindowParts first(boot);
    (void)first.deck->add("next");
    Tarvo* next = first.deck->machines.back()->zx.get();
    auto mounted = first.bar->mountCards(*next, boot + "/next-card.img", card, false);
    ASSERT_TRUE(mounted) << mounted.error().Message();
    DivMMCOf(*next)->sd2->served = true;
    testing::internal::CaptureStdout();
    auto saved = SaveSnapshotFormat(*next, snap, "tvs");
    (void)testing::internal::GetCapturedStdout();
    ASSERT_TRUE(saved) << saved.error().Message();
  }
  fs::rename(boot, root / "moved");

  WindowParts second(boot);
  auto opened = second.deck->openSnapshot(snap, "", false);
  ASSERT_FALSE(opened);
  ASSERT_EQ(second.asked, std::vector<std::string>{"nc_game.tvs"});
  second.toasts.clear();
  second.requests.back().done(
      {{0, cardSlots{.one = (root / "moved" / "next-card.img").string(), .two = card, .approved = false}}});
  ASSERT_FALSE(second.toasts.empty());
  EXPECT_EQ(second.toasts.back(),
            "nc_game.tvs cannot be loaded: the Next's boot files are not in place (none were found); start a Next "
            "on its own once, or run with -next-firmware setup, and they are fetched");
  EXPECT_TRUE(mountedCards(second.deck->Front()).empty());
}

// -multi next/card-01,48k: the primary Next boots from card-01, found in the
// boot files' folder by its name; with no card named for it, from the
// standard card.
TEST(StartCards, ThePrimaryNextBootsFromTheCardNamedForIt) {
  if (!haveROMs()) GTEST_SKIP() << "no ROM images in ../shared/roms";
  test::EmptySearch search;
  const fs::path root = search.dir().Path();
  const std::string boot = (root / "boot").string();
  test::writeBootFiles(boot);
  test::writeBootFiles((root / "other").string());
  fs::rename(root / "other" / "next-card.img", fs::path(boot) / "card-01.img");
  struct Case {
    std::string multi, card;
  };
  const Case cases[] = {
      {"next/card-01,48k", boot + "/card-01.img"},
      {"next,48k", boot + "/next-card.img"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.multi);
    auto places = parseMulti(c.multi, "48k");
    ASSERT_TRUE(places) << places.error().Message();
    StartPlan plan;
    plan.places = *places;
    plan.primary = primaryMachine(plan.places.models, plan.places.cards);
    ASSERT_EQ(plan.primary, 0u);
    auto cards = nextCardsOf(plan.places.models, plan.places.cards, boot, builtinCardChecks());
    ASSERT_TRUE(cards) << cards.error().Message();
    plan.cards = *cards;
    WindowParts parts(boot);
    (void)parts.deck->add("next");
    Tarvo& next = *parts.deck->machines.back()->zx;
    ASSERT_TRUE(startPrimaryNext(*parts.bar, next, plan));
    const std::vector<mountedCard> in = mountedCards(next);
    ASSERT_FALSE(in.empty());
    EXPECT_EQ(in[0].slot, 1);
    EXPECT_EQ(fs::path(in[0].path).lexically_normal(), fs::path(c.card).lexically_normal());

    // A run without a menu bar boots it from the named card too; without a
    // named card the media step's own search of the boot files is left to do it.
    (void)parts.deck->add("next");
    Tarvo& bare = *parts.deck->machines.back()->zx;
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    const std::function<bool()> start = startNextAtStart(nullptr, bare, plan, out);
    const bool named = c.multi != "next,48k";
    EXPECT_EQ(bool(start), named);
    const bool started = start && start();
    std::fclose(out);
    if (!named) continue;
    EXPECT_TRUE(started);
    const std::vector<mountedCard> bareIn = mountedCards(bare);
    ASSERT_FALSE(bareIn.empty());
    EXPECT_EQ(bareIn[0].slot, 1);
    EXPECT_EQ(fs::path(bareIn[0].path).lexically_normal(), fs::path(c.card).lexically_normal());
  }
}

}  // namespace
}  // namespace tarvo
