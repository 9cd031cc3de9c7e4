// Exported programs: a copy of the program's own executable with one machine
// appended at its end, which starts as that machine instead of the usual
// start.
//
// The file is the executable, then the payload, then a 24-byte trailer:
//   payload  "ZXPROGRM", n (u32), the description (n bytes of compact JSON),
//            m (u64), the snapshot (m bytes, own format), SHA-256 of all that
//   trailer  L (u64, the payload's length), "TARVOPROGRAM" 00 00 00 01
// All integers little-endian.
//
// HOWTO:
//   auto found = readProgram(readerOf(bytes), bytes.size());
//   if (!found && Is(found.error(), errNoProgram)) ...   // an ordinary file
//   if (auto ok = ExportProgram(*ownPath(), "game.exe", program); !ok) ...
//
// Window thread only. runningProgram is set once, before any machine exists.
#pragma once

#include <array>
#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "app/bar/export_ask.hpp"
#include "base/error.hpp"
#include "base/types.hpp"
#include "pkg/jsonrecord/jsonrecord.hpp"
#include "pkg/settingsconfig/settings.hpp"

namespace tarvo {

class Tarvo;

// How the window looks when the program starts.
struct ProgramView {
  std::optional<settingsconfig::Settings> Settings;  // used instead of the settings file
  bool Border = true;                                // the border is shown
  bool FPS = false;                                  // the frame-rate counter is shown

  // The settings made safe to use: encoded and strictly validated as a
  // settings file is, with the valid theme and font names; none without
  // settings or when they fail.
  [[nodiscard]] std::optional<settingsconfig::Settings> checked(const std::vector<std::string>& themes,
                                                                const std::vector<std::string>& fonts) const;
  friend bool operator==(const ProgramView&, const ProgramView&) = default;
};

constexpr auto Fields(const ProgramView*) {
  using jsonrecord::Field;
  using jsonrecord::Write;
  return std::make_tuple(Field("settings", &ProgramView::Settings),
                         Field("border", &ProgramView::Border, Write::Always), Field("fps", &ProgramView::FPS));
}

// One exported machine.
struct Program {
  std::string Model;         // one of exportableModels
  std::string Title;         // the exported file's name without its extension
  std::string Version;       // the version of the program that wrote it
  std::vector<u8> Snapshot;  // the machine in the own snapshot format; not in the description
  std::optional<ProgramView> View;

  // The payload and the trailer, ready to be appended to an executable.
  [[nodiscard]] Result<std::vector<u8>> payload() const;
};

constexpr auto Fields(const Program*) {
  using jsonrecord::Field;
  using jsonrecord::Write;
  return std::make_tuple(Field("model", &Program::Model, Write::Always), Field("title", &Program::Title),
                         Field("version", &Program::Version), Field("view", &Program::View));
}

// The nine model keys that can be exported and started.
inline constexpr std::array<std::string_view, 9> exportableModels = {
    "48k", "128k", "plus2", "plus2a", "plus3", "spanish48k", "spanish128k", "spanishplus2", "spanishplus3"};
[[nodiscard]] bool isExportableModel(std::string_view model);

// A file without a trailer: not an error for the callers that look.
inline constexpr ErrorKind errNoProgram{"the file carries no program"};

// The 16 bytes that end every exported program.
inline constexpr std::array<u8, 16> kProgramTag = {'T', 'A', 'R', 'V', 'O', 'P', 'R', 'O',
                                                   'G', 'R', 'A', 'M', 0,   0,   0,   1};
// The payload's greatest length (256 MiB).
inline constexpr u64 kMaxProgramPayload = 0x10000000;

// Fills out with the bytes at offset; fails when it cannot have them all.
using ProgramReader = std::function<Result<void>(u64 offset, std::span<u8> out)>;
// A reader over bytes in memory, which must outlive it.
[[nodiscard]] ProgramReader readerOf(std::span<const u8> bytes);
// A reader over an open file, which must outlive it.
[[nodiscard]] ProgramReader readerOf(std::FILE* f);

struct FoundProgram {
  Program program;
  u64 start = 0;  // the length of the executable part
};
// The machine a file of size bytes carries. errNoProgram when it has no
// trailer; "the program's machine is damaged (...)" or "the program's machine
// is a %q, which this Tarvo does not know" when the trailer is damaged; the
// reader's error as it is.
[[nodiscard]] Result<FoundProgram> readProgram(const ProgramReader& reader, u64 size);

// Writes target as the executable source (without any machine it already
// carries) followed by program, through a temporary ".export-" file in the
// target's folder (mode 0755) renamed over it. A failed export leaves the
// target as it was and no temporary file.
[[nodiscard]] Result<void> ExportProgram(const std::string& source, const std::string& target, const Program& program);
// ExportProgram with the file layer's steps replaceable, for tests: write
// gives each chunk to the open file, rename moves the finished file.
struct ExportEnv {
  std::function<Result<void>(std::FILE*, std::span<const u8>)> write;          // empty: fwrite
  std::function<Result<void>(const std::string&, const std::string&)> rename;  // empty: ::rename
};
[[nodiscard]] Result<void> ExportProgram(const std::string& source, const std::string& target, const Program& program,
                                         const ExportEnv& env);

// Whether both paths exist and name the same file (the same identity on disk).
[[nodiscard]] bool sameProgramFile(const std::string& a, const std::string& b);

// The machine as a Program of the given model: its own-format snapshot and
// the program's version; Title and View are left to the caller. Made through
// a "tarvo-export-" folder in the system's temporary folder, removed again.
[[nodiscard]] Result<Program> programState(Tarvo& m, const std::string& model);

// The running executable with symbolic links resolved (unresolved when
// resolving fails).
[[nodiscard]] Result<std::string> ownPath();
// The machine the running executable carries; none in an ordinary run, and
// when the executable cannot be read.
[[nodiscard]] Result<std::optional<Program>> ownProgram();

// The program the running executable carries, or null: set once by
// startProgram before any machine exists.
[[nodiscard]] const Program* runningProgram();

// The start-up step: with a program carried by the executable it becomes
// runningProgram and replaces model, snapshot and format with its model,
// "(this program)" and "tvs". A damaged program is the error.
[[nodiscard]] Result<void> startProgram(std::string& model, std::string& snapshot, std::string& format);
// The same over a program already looked for (ownProgram's answer); the
// found program is kept in holder, which must outlive the run.
[[nodiscard]] Result<const Program*> startProgramWith(Result<std::optional<Program>> found,
                                                      std::optional<Program>& holder, std::string& model,
                                                      std::string& snapshot, std::string& format);

// The export core the menu bar's File > "Export..." works with: the machine
// captured by programState, written by ExportProgram with the dialog's title
// and window, from ownPath.
[[nodiscard]] exportCore programExportCore();

}  // namespace tarvo
