/*
 * Turns file names into program names and searches a machine's media for the first one, asking the
 * tape, then the floppy, then the DivMMC's cards. FirstProgram stores the first name that is not
 * empty and returns it from then on, so a later load does not rename the machine. While the answer
 * is empty, each call searches again.
 */
#include "app/machine/program_name.hpp"

#include <algorithm>

#include "app/machine/machine.hpp"
#include "app/machine/tape.hpp"
#include "base/text.hpp"
#include "pkg/nextcard/nextcard.hpp"

namespace tarvo {

namespace {

// Go's path.Base over "/"-separated text.
std::string baseName(std::string path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // Returned early because the cut after the last slash would turn "/" into an empty string.
  if (path == "/") return path;
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string programName(std::string_view path) {
  std::string p(path);
  std::replace(p.begin(), p.end(), '\\', '/');
  // Trimmed before the extension is looked for: in "GAME.bas " the last blank would otherwise hide
  // ".bas".
  std::string name(TrimSpace(baseName(std::move(p))));
  const std::size_t dot = name.rfind('.');
  // The npos test must come first, since substr throws on it. Only the last extension goes:
  // "x.bas.bas" gives "x.bas".
  if (dot != std::string::npos && ToLower(std::string_view(name).substr(dot)) == ".bas")
    name = std::string(TrimSpace(std::string_view(name).substr(0, dot)));
  // baseName gives "." for an empty path and "/" for one of slashes alone; neither is a name.
  if (name == "." || name == "/") return "";
  return name;
}

bool systemStartUp(std::string_view path) {
  std::string p(path);
  std::replace(p.begin(), p.end(), '\\', '/');
  // The dot is part of the match, so "autoexecs.bas" is not a start-up file.
  return ToLower(baseName(std::move(p))).starts_with("autoexec.");
}

std::string Tarvo::FirstProgram() {
  if (!firstProgram.empty()) return firstProgram;
  std::string name = tapeProgram();
  if (name.empty() && io.fdc) name = io.fdc->FirstProgram();
  if (name.empty()) name = cardProgram();
  firstProgram = std::move(name);
  return firstProgram;
}

std::string Tarvo::tapeProgram() const {
  if (!tape || !tape->Moved()) return "";
  return tape->firstProgramName();
}

std::string Tarvo::cardProgram() {
  if (!io.hasDivMMC || !io.divMMC || !programCards) return "";
  for (ProgramCard* card : programCards()) {
    if (!card) continue;
    // Taking empties the card's list, so offsets left over once a name is found are gone too.
    // Cards after that one are not asked and keep theirs.
    const std::vector<u64> offsets = card->TakeProgramAt();
    if (offsets.empty()) continue;
    auto vol = nextcard::Open(card->Image());
    if (!vol) continue;  // the offsets are dropped with the card's list
    for (u64 at : offsets) {
      const auto file = vol->FileAt(at);
      if (!file || systemStartUp(*file)) continue;
      if (std::string name = programName(*file); !name.empty()) return name;
    }
  }
  return "";
}

}  // namespace tarvo
