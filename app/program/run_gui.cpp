/*
 * Takes the program from its arguments to a running window. checkCommandLine parses the options
 * and checks them step by step into a StartPlan, and gives an exit code instead as soon as one
 * step fails or a command-line-only action has run. RunGUI points the log output at the caller's
 * streams first, then hands a finished plan to startAndRun. The steps build on each other: the
 * model is settled first, then the list of machines, and the cards, ports and autoruns are checked
 * against that list.
 */
#include "app/program/run_gui.hpp"

#include <fmt/format.h>

#include "app/cli/next_cache_flag.hpp"
#include "app/next/boot/boot_cache.hpp"
#include "app/next/boot/chain.hpp"
#include "app/program/cli_actions.hpp"
#include "app/program/exported.hpp"
#include "app/program/startup.hpp"
#include "app/snapshot/dispatch.hpp"
#include "base/log_writers.hpp"
#include "base/quote.hpp"
#include "base/text.hpp"
#include "pkg/scr/scr.hpp"

namespace tarvo {
NextCardChecks builtinCardChecks() {
  NextCardChecks c;
  c.locate = [](std::string_view filesValue) {
    const NextFilesFound f = locateNextFiles(filesValue);
    return std::tuple<NextBootFiles, bool, std::string>{
        NextBootFiles{f.files.Dir, f.files.BootROM, f.files.DivMMCROM, f.files.Card}, f.found, f.why};
  };
  c.verify = [](const std::string& path) -> Result<void> {
    auto img = nextcard::OpenImage(path);
    if (!img) return Fail(img.error());
    return nextcard::VerifyCard(**img);
  };
  return c;
}

std::variant<int, StartPlan> checkCommandLine(std::span<const std::string> args, std::string_view programName,
                                              const ConsoleStreams& io, const NextCardChecks& checks) {
  // Prints the error and passes the code through, so a failing step can report and return in one
  // statement.
  auto fail = [&](int code, const Error& e) {
    fmt::print(io.err, "Error: {}\n", e);
    return code;
  };
  StartPlan plan;
  CommandLine& o = plan.opts;
  FlagSet fs{std::string(programName)};
  declareOptions(fs, &o);
  if (auto parsed = fs.Parse(args); !parsed) {
    // Asking for help is not a usage error: the usage text is printed alone and the code is 0.
    if (Is(parsed.error(), ErrHelp)) {
      fmt::print(io.err, "{}", fs.Usage());
      return 0;
    }
    fmt::print(io.err, "{}\n{}", parsed.error(), fs.Usage());
    return 2;
  }
  // Can only be read after Parse. It tells a -model the user typed from the default value.
  o.explicitOptions = fs.Given();
  if (auto ok = startProgram(o.model, o.snapshot, o.format); !ok) return fail(1, ok.error());
  // Must run before parseMulti, which works from o.model and o.multi.
  startModelFromSnapshot(o.explicitOptions.contains("model"), o.model, o.multi, o.snapshot, o.format);

  if (auto ok = o.romBin.check(); !ok) return fail(1, ok.error());

  auto places = parseMulti(o.multi, o.model);
  if (!places) return fail(2, places.error());
  plan.places = std::move(*places);
  // The index of the main machine; the same index picks its model, card and autorun below.
  plan.primary = primaryMachine(plan.places.models, plan.places.cards);
  plan.model = plan.places.models[plan.primary];
  const std::size_t n = plan.places.models.size();

  auto cards = nextCardsOf(plan.places.models, plan.places.cards, o.nextFiles, checks);
  if (!cards) return fail(2, cards.error());
  plan.cards = std::move(*cards);
  if (!plan.places.cards[plan.primary].empty() && (!o.sdcard.empty() || o.nextClassic))
    return fail(2, Error("-multi names an SD card for this Next: it cannot be used with -sdcard or -next-classic"));

  auto ports = parseListen(o.listen, n);
  if (!ports) return fail(2, ports.error());
  plan.ports = std::move(*ports);

  auto autoruns = parseAutorun(o.autorun, n);
  if (!autoruns) return fail(2, autoruns.error());
  plan.autoruns = std::move(*autoruns);
  if (!plan.autoruns[plan.primary].empty() && (!o.tape.empty() || !o.snapshot.empty()))
    return fail(2, Error("-autorun puts its own tape in the machine and runs it from a cold start: it cannot be "
                         "used with -tape or -snapshot"));

  auto layout = parseLayout(o.layout);
  if (!layout) return fail(2, layout.error());
  plan.layoutCaption = std::move(*layout);
  // Upper and lower case are treated alike, while the message quotes the value as it was typed.
  if (const std::string dzrp = ToLower(o.dzrp); dzrp != "on" && dzrp != "off")
    return fail(2, Error(fmt::format("-dzrp {}: it is on or off", Quote(o.dzrp))));

  // The flag has to be applied before the mode is read back on the next line.
  if (auto ok = applyNextBootCacheFlag(o.nextBootCache); !ok) return fail(2, ok.error());
  nextBootCache().mode = int(currentNextCacheMode());
  nextBootCache().logf = [](std::string_view line) { Fprintf(logErr(), "{}\n", line); };

  // Comes last, so an action such as -fetch runs only when the whole command line has passed its
  // checks.
  if (auto code = runCommandLineAction(o, io)) return *code;
  return plan;
}

int RunGUI(std::span<const std::string> args, std::string_view programName, const ConsoleStreams& io, TurnWatch watch) {
  pointLogWriters(io.out, io.err);
  scr::RegisterFormats();
  auto checked = checkCommandLine(args, programName, io, builtinCardChecks());
  if (auto* code = std::get_if<int>(&checked)) return *code;
  // A reference into checked, not a copy; checked lives until startAndRun has returned.
  StartPlan& plan = std::get<StartPlan>(checked);
  plan.turnWatch = std::move(watch);
  return startAndRun(plan, io);
}

}  // namespace tarvo
