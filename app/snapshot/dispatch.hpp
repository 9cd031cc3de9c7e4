// Saving and loading a snapshot in a named or detected format, the class a
// snapshot file needs, the refusal of a snapshot of another class and the
// user's sentence for a failed load.
//
// HOWTO:
//   if (auto ok = LoadSnapshotFormat(m, "game.z80", ""); !ok)   // detected
//     say(snapshotRefusal("game.z80", ok.error()));
//   auto model = startModelForSnapshot("48k", "game.sna", "");  // "128k" for a 128K file
//
// Threading: the caller keeps the machine from running frames meanwhile.
#pragma once

#include <span>
#include <string>

#include "app/machine/media.hpp"
#include "base/error.hpp"
#include "base/types.hpp"
#include "pkg/snapshot/classes.hpp"

namespace tarvo {

class Tarvo;

// The path that stands for the snapshot carried inside an exported program.
inline constexpr std::string_view kThisProgram = "(this program)";

// Saves the machine as "tvs", "sna" or "z80" (exact case); "szx" and "rzx"
// are refused; any other text is detected from the path ("unknown snapshot
// format: %s" with the text given when nothing is detected). Gives the file
// written and, when this machine would refuse it (loadsElsewhere), the
// sentence that says so, which is also printed on standard output; the
// caller shows it in the window.
[[nodiscard]] Result<SavedSnapshot> SaveSnapshotFormat(Tarvo& m, const std::string& path, const std::string& format);

// The sentence for a snapshot written to path in format that this machine
// would refuse by the class test of its load (checkSnapshotFits): which
// machine it loads on and that .tvs keeps everything ("shot.sna will load on
// a 128K, not on this +3: .tvs keeps everything"). Empty when it loads back.
[[nodiscard]] std::string loadsElsewhere(Tarvo& m, const std::string& path, const std::string& format);

// A multisnapshot (several machines in one .tms file) given where one
// machine's snapshot is loaded.
inline constexpr ErrorKind ErrMultiSnapshot{"a multisnapshot"};

// Loads path in format (empty: detected; "cannot detect snapshot format for:
// %s"). A multisnapshot (a .tms path, or a file that reads as one) is
// refused with ErrMultiSnapshot, saying how many machines it holds and where
// it opens. Unless the path is "(this program)" or the format "rzx", a snapshot
// of another class is refused before anything changes. program is the
// snapshot an exported program carries, or empty: "(this program)" with one
// loads it and leaves the machine running. "unknown snapshot format: %s" for
// a format outside "tvs", "sna", "z80", "szx" and "rzx".
[[nodiscard]] Result<void> LoadSnapshotFormat(Tarvo& m, const std::string& path, const std::string& format,
                                              std::span<const u8> program = {});

// The class of machine a snapshot file needs and the model a new machine
// for it starts as ("48k", "128k", "plus2", "plus2a", "plus3", "next").
struct SnapshotMachine {
  snapshot::machineClass Class;
  std::string StartModel;
};
// format empty: detected. "%s is not a snapshot" for "rzx", any other
// format and an undetectable path.
[[nodiscard]] Result<SnapshotMachine> readSnapshotMachine(const std::string& path, const std::string& format);

// err, or when err refuses a snapshot of another class and the file's start
// model is known, err followed by ": start the run with -model=<model>".
[[nodiscard]] Error withStartModel(const Error& err, const std::string& path, const std::string& format);

// Nothing, or the snapshotMismatch error when the file's class is not the
// machine's. A machine of no class takes everything; a file whose class
// cannot be read passes (its loader reports the problem).
[[nodiscard]] Result<void> checkSnapshotFits(Tarvo& m, const std::string& path, const std::string& format);

// The user's sentence for a failed load of the file called name (a base
// name); errors are matched also when wrapped.
[[nodiscard]] std::string snapshotRefusal(const std::string& name, const Error& err);

// Whether the path ends in ".sna", ".z80", ".tvs" or ".szx" (any case) after
// at least one more character.
[[nodiscard]] bool isSnapshotExt(const std::string& path);

// The model to start with for a -snapshot file: model unless the file's
// class differs from the model's, then the file's start model. An empty
// path, "(this program)", the format "rzx" and an unreadable file keep it;
// "auto" is taken as empty.
[[nodiscard]] std::string startModelForSnapshot(const std::string& model, const std::string& path,
                                                const std::string& format);
// The start-up step: nothing when -model was given or -multi is not empty,
// else model becomes startModelForSnapshot's answer.
void startModelFromSnapshot(bool modelGiven, std::string& model, const std::string& multi, const std::string& path,
                            const std::string& format);

}  // namespace tarvo
