// The snapshot save and load dispatch, class reading and refusals.
#include "app/snapshot/dispatch.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include <fmt/format.h>
#include <sys/stat.h>

#include "app/card/card_records.hpp"
#include "app/machine/machine.hpp"
#include "app/snapshot/foreign.hpp"
#include "app/snapshot/multisnapshot.hpp"
#include "app/snapshot/next.hpp"
#include "app/snapshot/own.hpp"
#include "app/snapshot/rzx_replay.hpp"
#include "app/snapshot/save_files.hpp"
#include "base/file.hpp"
#include "base/text.hpp"
#include "pkg/snapshot/format.hpp"
#include "pkg/szx/szx.hpp"

namespace tarvo {
namespace {

using snapshot::machineClass;

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char can give for bytes above 0x7F, as in a UTF-8 path.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

// The class and start model a neutral state's model names.
SnapshotMachine ofModel(snapshot::Model model) {
  if (model == snapshot::Model128K) return {snapshot::kClass128K, "128k"};
  if (model == snapshot::ModelPlus2) return {snapshot::kClass128K, "plus2"};
  if (model == snapshot::ModelPlus2A) return {snapshot::kClassPlus3, "plus2a"};
  if (model == snapshot::ModelPlus3) return {snapshot::kClassPlus3, "plus3"};
  return {snapshot::kClass48K, "48k"};
}

// Reads the fixed-size header alone and derives the class from its flags and model byte, so the
// rest of the file plays no part. The order of the tests matters: a header may meet several of
// them and the first match wins, from Next down to 48K.
Result<SnapshotMachine> ofOwnHeader(const std::string& path) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!f) return Fail(Wrap("reading header", Errorf("open {}: file cannot be opened", path)));
  u8 h[snapshot::kHeaderSize];
  const size_t n = std::fread(h, 1, sizeof h, f.get());
  if (n == 0) return Fail(Wrap("reading header", Error("EOF")));
  // h is not initialised, so a file that ends inside the header must be refused before its bytes
  // are looked at.
  if (n < sizeof h) return Fail(Wrap("reading header", Error("unexpected EOF")));
  if (std::string_view(reinterpret_cast<const char*>(h), 5) != "TARVO")
    return Failf("invalid snapshot magic: {}", std::string_view(reinterpret_cast<const char*>(h), 5));
  const u16 flags = static_cast<u16>(h[6] | h[7] << 8);
  const u8 model = h[16];
  if ((flags & snapshot::kFlagNext) || model == snapshot::kModelNext)
    return SnapshotMachine{snapshot::kClassNext, "next"};
  if (flags & snapshot::kFlagTS2068) return SnapshotMachine{snapshot::kClassTS2068, "ts2068"};
  // kModelNext has already returned, so a model above 2 is no Next here. kFlagFDC does not change
  // the class, only the start model.
  if ((flags & snapshot::kFlagPlus3) || model > 2)
    return SnapshotMachine{snapshot::kClassPlus3, (flags & snapshot::kFlagFDC) ? "plus3" : "plus2a"};
  // Model bytes 1 and 2 alike start as "128k" here; only the foreign formats tell a plus2 apart,
  // through ofModel.
  if ((flags & snapshot::kFlag128K) || model == 1 || model == 2) return SnapshotMachine{snapshot::kClass128K, "128k"};
  return SnapshotMachine{snapshot::kClass48K, "48k"};
}

// The snapshotMismatch inside err, read back from its text.

// Whether the file begins as a zip archive does (a local file header).
bool zipHead(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  char head[4] = {};
  // A file that cannot be opened or is shorter than four bytes fails the read and counts as no
  // zip.
  return f.read(head, 4) && std::string_view(head, 4) == std::string_view("PK\x03\x04", 4);
}

// The refusal of a multisnapshot given for one machine: the machines it
// holds and where it opens. Nothing for a file that is not one.
std::optional<Error> multiSnapshotGiven(const std::string& path) {
  const bool named = isMultiSnapshotPath(path);
  if (!named && !zipHead(path)) return std::nullopt;
  auto manifest = peekMultiSnapshot(path);
  if (!manifest) {
    // A zip without a readable manifest is taken as no multisnapshot and left to the caller's
    // further tests; a file named as one is refused below with the cause.
    if (!named) return std::nullopt;
    return Error(ErrMultiSnapshot,
                 "a .tms file is a multisnapshot, and this one cannot be read: " + manifest.error().Message());
  }
  std::string models;
  for (std::size_t i = 0; i < manifest->machines.size(); i++) {
    // Three machines join as "A, B and C": the separator before i = 1 is ", " and the one before i
    // = 2, the last, is " and ".
    if (i > 0) models += i + 1 == manifest->machines.size() ? " and " : ", ";
    models += manifest->machines[i].model;
  }
  return Error(ErrMultiSnapshot,
               fmt::format("it is a multisnapshot of {} ({}), which Snapshot > Load Multisnapshot... opens, as does "
                           "dropping it on the window",
                           CountOf(manifest->machines.size(), "machine"), models));
}

}  // namespace

Result<SavedSnapshot> SaveSnapshotFormat(Tarvo& m, const std::string& path, const std::string& format) {
  Result<void> (*save)(Tarvo&, const std::string&) = nullptr;
  if (format == "tvs") save = SaveSnapshot;
  if (format == "sna") save = SaveSNA;
  if (format == "z80") save = SaveZ80;
  if (format == "szx") return Fail(Error("saving .szx is not supported: use .z80, .sna or .tvs"));
  if (format == "rzx")
    return Fail(Error("saving .rzx is not supported: Tarvo plays recordings and does not make them"));
  // Names are matched in exact case, so "TVS" and "auto" both come here and the path decides.
  // Calling again with the detected name also gives savePath below the extension that matches the
  // format written.
  if (save == nullptr) {
    const std::string detected = snapshot::DetectSnapshotFormat(path);
    if (detected.empty()) return Failf("unknown snapshot format: {}", format);
    return SaveSnapshotFormat(m, path, detected);
  }
  if (auto ok = save(m, path); !ok) return Fail(ok.error());
  // SaveSNA and SaveZ80 extend the path with the same savePath call, so this names the file they
  // wrote, which loadsElsewhere then reads back.
  SavedSnapshot saved{.path = savePath(path, "." + format), .elsewhere = {}};
  saved.elsewhere = loadsElsewhere(m, saved.path, format);
  if (!saved.elsewhere.empty()) fmt::print("{}\n", saved.elsewhere);
  return saved;
}

// Asks the load's own class test about the written file. A +3 saved as .sna, for example, gives a
// file with the size of a 128K snapshot, so the classes differ and the sentence is made.
std::string loadsElsewhere(Tarvo& m, const std::string& path, const std::string& format) {
  auto fits = checkSnapshotFits(m, path, format);
  if (fits) return "";
  const auto mm = snapshot::AsMismatch(fits.error());
  if (!mm) return "";
  return fmt::format("{} will load on a {}, not on this {}: .tvs keeps everything",
                     std::filesystem::path(path).filename().string(), mm->Snapshot.String(), mm->Machine.String());
}

Result<void> LoadSnapshotFormat(Tarvo& m, const std::string& path, const std::string& given,
                                std::span<const u8> program) {
  // Runs whatever format was given, so a multisnapshot under another name is refused as well.
  // kThisProgram names no file and skips the tests that open one.
  if (path != kThisProgram)
    if (auto multi = multiSnapshotGiven(path)) return Fail(*multi);
  std::string format = given;
  if (format.empty()) {
    format = snapshot::DetectSnapshotFormat(path);
    if (format.empty()) return Failf("cannot detect snapshot format for: {}", path);
  }
  // Must come before the loaders: LoadSNA, LoadZ80 and LoadSZX do not compare classes and would
  // overwrite the machine.
  if (path != kThisProgram && format != "rzx")
    if (auto fits = checkSnapshotFits(m, path, format); !fits) return fits;
  if (format == "tvs") {
    if (path == kThisProgram && !program.empty()) {
      if (auto ok = LoadSnapshotData(m, program); !ok) return ok;
      // The pause ends only after a successful load; a failed one has returned above.
      m.paused = false;
      return {};
    }
    return LoadSnapshot(m, path);
  }
  if (format == "sna") return LoadSNA(m, path);
  if (format == "z80") return LoadZ80(m, path);
  if (format == "szx") return LoadSZX(m, path);
  if (format == "rzx") return LoadRZX(m, path);
  return Failf("unknown snapshot format: {}", format);
}

Error withStartModel(const Error& err, const std::string& path, const std::string& format) {
  if (!snapshot::AsMismatch(err)) return err;
  // The file is read again because the class in err does not settle the start model: kClassPlus3
  // covers both plus2a and plus3.
  auto sm = readSnapshotMachine(path, format);
  if (!sm || sm->StartModel.empty()) return err;
  return Wrap(err.Message(), Error(fmt::format("start the run with -model={}", sm->StartModel)));
}

Result<SnapshotMachine> readSnapshotMachine(const std::string& path, const std::string& given) {
  const std::string format = given.empty() ? snapshot::DetectSnapshotFormat(path) : given;
  if (format == "tvs") return ofOwnHeader(path);
  if (format == "sna") {
    // Size alone decides for .sna, so the contents are not read: 49179 bytes give a 48K and 131103
    // a 128K.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return Failf("stat {}: file cannot be examined", path);
    // A file of neither size is no snapshot of either machine.
    auto model = snapshot::SNAModelOfSize(static_cast<size_t>(st.st_size));
    if (!model) return Fail(Wrap("decode .sna", model.error()));
    return ofModel(*model);
  }
  if (format == "z80" || format == "szx") {
    auto bytes = ReadFile(path, kMaxForeignSnapshot);
    if (!bytes) return Fail(bytes.error());
    auto st = format == "z80" ? snapshot::DecodeZ80(*bytes) : szx::Decode(*bytes);
    if (!st) return Fail(Wrap(format == "z80" ? "decode .z80" : "decode .szx", st.error()));
    return ofModel(st->Model);
  }
  return Failf("{} is not a snapshot", path);
}

Result<void> checkSnapshotFits(Tarvo& m, const std::string& path, const std::string& format) {
  const machineClass mine = classOfMachine(m);
  if (mine == snapshot::kClassNone) return {};
  auto file = readSnapshotMachine(path, format);
  if (!file || file->Class == mine) return {};
  // The file's class goes first and the machine's second; swapped, snapshotRefusal would name each
  // as the other.
  return Fail(snapshot::snapshotMismatch{file->Class, mine}.AsError());
}

std::string snapshotRefusal(const std::string& name, const Error& err) {
  if (auto mm = snapshot::AsMismatch(err))
    return fmt::format("{} is a {} snapshot and this machine is a {}", name, mm->Snapshot.String(),
                       mm->Machine.String());
  if (Is(err, ErrNextLayout)) return name + " was saved by another build of Tarvo and cannot be loaded";
  if (Is(err, ErrMultiSnapshot)) return name + " cannot be loaded here: " + kindText(err, ErrMultiSnapshot);
  if (Is(err, ErrCardMismatch))
    return name + " was made with cards that this Next does not have: " + kindText(err, ErrCardMismatch);
  if (Is(err, ErrCardsNotFound)) return name + " cannot be loaded: " + kindText(err, ErrCardsNotFound);
  if (Is(err, ErrCardsUnusable)) return name + " cannot be loaded: " + kindText(err, ErrCardsUnusable);
  // The text of any other error, such as "decode .sna: broken", is left out of the sentence.
  return name + " could not be loaded as a snapshot";
}

bool isSnapshotExt(const std::string& path) {
  // Also keeps size() - 4 below from wrapping round for a path shorter than four characters.
  if (path.size() <= 4) return false;
  const std::string ext = lower(path.substr(path.size() - 4));
  return ext == ".sna" || ext == ".z80" || ext == ".tvs" || ext == ".szx";
}

std::string startModelForSnapshot(const std::string& model, const std::string& path, const std::string& given) {
  if (path.empty() || path == kThisProgram) return model;
  // readSnapshotMachine detects only for an empty format and would refuse "auto" as a name.
  const std::string format = given == "auto" ? "" : given;
  if (format == "rzx") return model;
  auto file = readSnapshotMachine(path, format);
  if (!file) return model;
  // A model of the same class is kept: plus2 stays for a 128K file, since both are kClass128K, but
  // becomes plus2a for a +2A file.
  return snapshot::classOfModelKey(model) == file->Class ? model : file->StartModel;
}

void startModelFromSnapshot(bool modelGiven, std::string& model, const std::string& multi, const std::string& path,
                            const std::string& format) {
  if (modelGiven || !multi.empty()) return;
  model = startModelForSnapshot(model, path, format);
}

}  // namespace tarvo
