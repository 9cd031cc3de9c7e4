/*
 * Tests the options for console jobs in turn and returns the exit code of the first that matches,
 * so a later option has no effect. The firmware word is parsed ahead of the card jobs and
 * -version, so a bad word ends the run with 2 even when one of those is given too. A card job that
 * fails gives 1.
 */
#include "app/program/cli_actions.hpp"

#include <fmt/format.h>

#include "app/cli/deck_options.hpp"
#include "app/cli/option_text.hpp"
#include "app/next/boot/chain.hpp"
#include "app/program/fetch_command.hpp"
#include "app/program/firmware_actions.hpp"
#include "base/quote.hpp"
#include "base/version.hpp"

namespace tarvo {
namespace {

// The actions on cards, the first given: its exit code, or none.
std::optional<int> runCardAction(const CommandLine& o, std::FILE* err) {
  auto failed = [err](const Error& e) {
    fmt::print(err, "Error: {}\n", e);
    return 1;
  };
  if (!o.nextNewCard.empty()) {
    auto made = newEmptyCard(o.nextNewCard, static_cast<i64>(nextcard::kOwnCardBytes));
    if (!made) return failed(made.error());
    fmt::print(err, "Made {}: an empty FAT32 card, {} MB\n", *made, nextcard::kOwnCardBytes >> 20);
    return 0;
  }
  if (!o.nextBootable.empty()) {
    if (auto r = runNextBootable(o.nextFiles, o.nextBootable, err, findCardFile); !r) return failed(r.error());
    return 0;
  }
  if (o.nextExamples || !o.nextAdd.empty()) {
    if (auto r = runNextAdd(o.nextFiles, o.nextExamples, o.nextAdd, err); !r) return failed(r.error());
    return 0;
  }
  return std::nullopt;
}

}  // namespace

Result<std::string> nextFirmwareAction(std::string_view value, bool nextSetup) {
  const std::string word = ToLower(TrimSpace(value));
  // A value of blanks alone counts as not given, which leaves the choice to -next-setup.
  if (word.empty()) return nextSetup ? std::string("setup") : std::string();
  if (word == "setup" || word == "check" || word == "cleanup") {
    // Asking for setup both ways is no conflict. An unknown word never gets here, so it is
    // reported as unknown even with -next-setup.
    if (nextSetup && word != "setup")
      return Failf("-next-setup is -next-firmware setup; it cannot be given with -next-firmware {}", word);
    return word;
  }
  // Quotes the value as typed, with its blanks and case, unlike the conflict message, which shows
  // the cleaned word.
  return Failf("-next-firmware {}: it is one of {}, {} or {}", Quote(value), "setup", "check", "cleanup");
}

std::optional<int> runCommandLineAction(const CommandLine& o, const ConsoleStreams& io) {
  if (!o.fetch.fetch.empty()) return runFetch(o.fetch, io.in, fetch::IsTerminal(io.in), io.out, io.err);
  auto action = nextFirmwareAction(o.nextFirmware, o.nextSetup);
  if (!action) {
    fmt::print(io.err, "Error: {}\n", action.error());
    return 2;
  }
  if (!action->empty())
    return runNextFirmware(*action, o.nextFiles, o.nextDistribution, o.nextBootromURL, io.out, io.err);
  // The test is on the optional, not on the code: a job that succeeds gives 0 and must still end
  // the run here.
  if (auto code = runCardAction(o, io.err)) return *code;
  if (o.version) {
    fmt::print(io.out, "Tarvo {}\n", VersionLine());
    std::fflush(io.out);
    return 0;
  }
  return std::nullopt;
}

}  // namespace tarvo
