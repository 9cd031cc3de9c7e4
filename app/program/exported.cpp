/*
 * Appends a machine snapshot to a copy of an executable and finds it again when that copy starts.
 * Writing goes from programState, which captures the machine, through Program::payload, which
 * frames and hashes it, to ExportProgram, which builds a temporary file and renames it over the
 * target. Reading goes the other way: readProgram works back from the end of the file, and
 * ownProgram and startProgram apply it to the running executable. A change to the payload layout
 * must be made in both payload and readProgram. Start-up fills one slot that runningProgram reads.
 */
#include "app/program/exported.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/evp.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/snapshot/dispatch.hpp"
#include "app/snapshot/own.hpp"
#include "base/file.hpp"
#include "base/quote.hpp"
#include "base/version.hpp"

namespace tarvo {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMagic = "ZXPROGRM";
// The trailer is an 8-byte length and the 16-byte tag, 8 + 16 = 24.
constexpr u64 kTrailerSize = 24;
constexpr u64 kDigestSize = 32;
// 8 + 4 + 8 + 32 = 52. readProgram subtracts this from a length, so a smaller length must be
// refused first.
constexpr u64 kLeastPayload = 52;  // magic, n, m and the digest around empty contents

// Little-endian read: the bytes 34 12 with width 2 give 0x1234. The caller must have checked that
// at + width lies inside b.
u64 le(std::span<const u8> b, std::size_t at, std::size_t width) {
  u64 v = 0;
  for (std::size_t i = 0; i < width; i++) v |= u64(b[at + i]) << (8 * i);
  return v;
}

void putLE(std::vector<u8>& out, u64 v, std::size_t width) {
  for (std::size_t i = 0; i < width; i++) out.push_back(u8(v >> (8 * i)));
}

std::array<u8, kDigestSize> sha256(std::span<const u8> bytes) {
  std::array<u8, kDigestSize> d{};
  unsigned len = 0;
  // SHA-256 of a buffer in memory cannot fail short of a broken libcrypto;
  // the zero digest then simply matches nothing.
  if (EVP_Digest(bytes.data(), bytes.size(), d.data(), &len, EVP_sha256(), nullptr) != 1) d.fill(0);
  return d;
}

Error damaged(std::string_view why) { return Errorf("the program's machine is damaged ({})", why); }

Error sysError(std::string_view what, const std::string& path, int err) {
  return Errorf("{} {}: {}", what, path, ErrnoText(err));
}

// Reads the whole regular file at path (up to 1 GiB).
Result<std::vector<u8>> readWhole(const std::string& path) { return ReadFile(path, std::size_t(1) << 30); }

// The temporary file of an export: its name is removed when it goes, unless
// the rename took it.
struct TempExport {
  // Stays empty until the file exists, so the destructor has nothing to remove if creation failed.
  std::string path;
  std::FILE* file = nullptr;
  bool renamed = false;
  ~TempExport() {
    if (file) std::fclose(file);
    if (!renamed && !path.empty()) ::unlink(path.c_str());
  }
};

}  // namespace

bool isExportableModel(std::string_view model) {
  return std::find(exportableModels.begin(), exportableModels.end(), model) != exportableModels.end();
}

std::optional<settingsconfig::Settings> ProgramView::checked(const std::vector<std::string>& themes,
                                                             const std::vector<std::string>& fonts) const {
  if (!Settings) return std::nullopt;
  auto text = settingsconfig::Encode(*Settings);
  if (!text) return std::nullopt;
  auto ok = settingsconfig::parseAndValidate(*text, themes, fonts);
  if (!ok) return std::nullopt;
  return *ok;
}

Result<std::vector<u8>> Program::payload() const {
  std::string description;
  try {
    // Strict handling throws on text that is not valid UTF-8, such as a bad title, and the catch
    // turns that into an ordinary error.
    description = jsonrecord::Encode(*this).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
  } catch (const nlohmann::json::exception& e) {
    return Failf("{}", e.what());
  }
  std::vector<u8> out;
  out.reserve(kLeastPayload + description.size() + Snapshot.size() + kTrailerSize);
  out.insert(out.end(), kMagic.begin(), kMagic.end());
  putLE(out, description.size(), 4);
  out.insert(out.end(), description.begin(), description.end());
  putLE(out, Snapshot.size(), 8);
  out.insert(out.end(), Snapshot.begin(), Snapshot.end());
  // The digest covers everything from the magic to the snapshot's last byte, so it must be taken
  // before it is appended itself.
  const auto digest = sha256(out);
  out.insert(out.end(), digest.begin(), digest.end());
  // At this point out holds the payload with its digest and no trailer, so its size is L: a
  // 50-byte description and a 9-byte snapshot give 52 + 50 + 9 = 111.
  putLE(out, out.size(), 8);
  out.insert(out.end(), kProgramTag.begin(), kProgramTag.end());
  return out;
}

ProgramReader readerOf(std::span<const u8> bytes) {
  return [bytes](u64 offset, std::span<u8> out) -> Result<void> {
    // Testing offset first keeps the subtraction from wrapping: with 10 bytes, offset 8 and 4
    // wanted, 4 > 2 fails.
    if (offset > bytes.size() || out.size() > bytes.size() - offset) return Fail(Error(ErrUnexpectedEOF));
    std::copy_n(bytes.begin() + std::ptrdiff_t(offset), out.size(), out.begin());
    return {};
  };
}

ProgramReader readerOf(std::FILE* f) {
  return [f](u64 offset, std::span<u8> out) -> Result<void> {
    // Seeks on every call, so readProgram can ask for the trailer before the payload.
    if (::fseeko(f, off_t(offset), SEEK_SET) != 0) return Failf("seek: {}", ErrnoText(errno));
    if (std::fread(out.data(), 1, out.size(), f) != out.size())
      return std::ferror(f) ? Failf("read: {}", ErrnoText(errno)) : Fail(Error(ErrUnexpectedEOF));
    return {};
  };
}

Result<FoundProgram> readProgram(const ProgramReader& reader, u64 size) {
  // Also keeps size - kTrailerSize below from wrapping.
  if (size < kTrailerSize) return Fail(Error(errNoProgram));
  std::array<u8, kTrailerSize> trailer{};
  if (auto ok = reader(size - kTrailerSize, trailer); !ok) return Fail(ok.error());
  if (!std::equal(kProgramTag.begin(), kProgramTag.end(), trailer.begin() + 8)) return Fail(Error(errNoProgram));
  const u64 L = le(trailer, 0, 8);
  // Checked before the buffer is allocated, so a damaged length cannot ask for more than the file
  // holds. A 175-byte file allows at most 175 - 24 = 151.
  if (L < kLeastPayload || L > kMaxProgramPayload || L > size - kTrailerSize)
    return Fail(damaged(fmt::format("its length is {}", L)));

  std::vector<u8> payload(L);
  if (auto ok = reader(size - kTrailerSize - L, payload); !ok) return Fail(ok.error());
  // The checksum comes before anything inside is interpreted; the checks after it catch payloads
  // that were written wrongly with a matching digest.
  const auto digest = sha256(std::span<const u8>(payload).first(L - kDigestSize));
  if (!std::equal(digest.begin(), digest.end(), payload.end() - std::ptrdiff_t(kDigestSize)))
    return Fail(damaged("its checksum is wrong"));
  if (!std::equal(kMagic.begin(), kMagic.end(), payload.begin()))
    return Fail(damaged("it does not begin as a machine does"));
  const u64 n = le(payload, 8, 4);
  // Leaves room for m at 12 + n and for the digest: with L = 67, n may be at most 15.
  if (n > L - kLeastPayload) return Fail(damaged("its description is short"));

  Program p;
  try {
    const auto j = nlohmann::ordered_json::parse(payload.begin() + 12, payload.begin() + 12 + std::ptrdiff_t(n));
    auto decoded = jsonrecord::Decode<Program>(j);
    if (!decoded) return Fail(damaged(decoded.error().Message()));
    p = std::move(*decoded);
  } catch (const nlohmann::json::exception& e) {
    return Fail(damaged(e.what()));
  }

  const u64 m = le(payload, 12 + n, 8);
  // An exact match is needed, so no stray bytes can sit between the snapshot and the digest.
  if (m != L - kLeastPayload - n) return Fail(damaged("its snapshot is the wrong length"));
  // The snapshot keeps the payload's buffer: the bytes around it go.
  payload.resize(L - kDigestSize);
  // The snapshot starts after the magic, n, the description and m: 8 + 4 + n + 8 = 20 + n.
  payload.erase(payload.begin(), payload.begin() + std::ptrdiff_t(20 + n));
  p.Snapshot = std::move(payload);
  if (!isExportableModel(p.Model))
    return Failf("the program's machine is a {}, which this Tarvo does not know", Quote(p.Model));
  return FoundProgram{std::move(p), size - L - kTrailerSize};
}

bool sameProgramFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  // A path that cannot be examined counts as different, which lets a target that does not exist
  // yet pass.
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

Result<void> ExportProgram(const std::string& source, const std::string& target, const Program& program) {
  return ExportProgram(source, target, program, {});
}

Result<void> ExportProgram(const std::string& source, const std::string& target, const Program& program,
                           const ExportEnv& env) {
  if (!isExportableModel(program.Model))
    return Failf("a program cannot be exported from this machine ({})", program.Model);
  if (program.Snapshot.empty()) return Fail(Error("there is no machine to export"));
  if (sameProgramFile(source, target)) return Fail(Error("the program cannot be written over the one it is made from"));
  auto exe = readWhole(source);
  if (!exe) return Fail(exe.error());
  std::span<const u8> part(*exe);
  // A source that already carries a machine is cut back to its executable part; a damaged one
  // stops the export instead of being copied along.
  if (auto found = readProgram(readerOf(part), part.size()); found)
    part = part.first(found->start);
  else if (!Is(found.error(), errNoProgram))
    return Fail(found.error());
  auto payload = program.payload();
  if (!payload) return Fail(payload.error());

  // The temporary file sits beside the target because a rename works only within one file system.
  fs::path folder = fs::path(target).parent_path();
  if (folder.empty()) folder = ".";
  TempExport tmp;
  std::string name = (folder / ".export-XXXXXX").string();
  // mkstemp replaces the X characters in name itself, so name is the real path from here on.
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return Fail(sysError("create", name, errno));
  tmp.path = name;
  tmp.file = ::fdopen(fd, "wb");
  if (!tmp.file) {
    // close may change errno, so the fdopen error is kept first.
    const int err = errno;
    ::close(fd);
    return Fail(sysError("open", name, err));
  }
  const auto write = [&](std::span<const u8> bytes) -> Result<void> {
    if (env.write) return env.write(tmp.file, bytes);
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), tmp.file) != bytes.size())
      return Fail(sysError("write", name, errno));
    return {};
  };
  if (auto ok = write(part); !ok) return ok;
  if (auto ok = write(*payload); !ok) return ok;
  std::FILE* f = tmp.file;
  // Cleared before fclose so the destructor cannot close it again. fclose writes out buffered
  // bytes, so a full disk may show only here, before the target is touched.
  tmp.file = nullptr;
  if (std::fclose(f) != 0) return Fail(sysError("close", name, errno));
  // mkstemp creates the file for its owner alone, without execute permission.
  if (::chmod(name.c_str(), 0755) != 0) return Fail(sysError("chmod", name, errno));
  Result<void> moved =
      env.rename ? env.rename(name, target)
                 : (::rename(name.c_str(), target.c_str()) == 0 ? Result<void>{}
                                                                : Result<void>(Fail(sysError("rename", name, errno))));
  if (moved) tmp.renamed = true;
  return moved;
}

Result<Program> programState(Tarvo& m, const std::string& model) {
  if (!isExportableModel(model)) return Failf("a program cannot be exported from this machine ({})", model);
  std::string made = (fs::temp_directory_path() / "tarvo-export-XXXXXX").string();
  if (!::mkdtemp(made.data())) return Fail(sysError("mkdir", made, errno));
  struct Removed {
    std::string path;
    ~Removed() {
      std::error_code ec;
      // The error_code form keeps a failed removal from throwing out of a destructor.
      fs::remove_all(path, ec);
    }
  } removed{made};
  const std::string file = (fs::path(made) / "machine.tvs").string();
  if (auto ok = SaveSnapshot(m, file); !ok) return Fail(ok.error());
  auto bytes = readWhole(file);
  if (!bytes) return Fail(bytes.error());
  Program p;
  p.Model = model;
  p.Version = std::string(kVersion);
  p.Snapshot = std::move(*bytes);
  return p;
}

Result<std::string> ownPath() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return Failf("the program's own path: {}", ec.message());
  // Resolving fails when, for example, the executable was deleted while running; the raw link text
  // is returned then.
  const fs::path resolved = fs::canonical(self, ec);
  return ec ? self.string() : resolved.string();
}

Result<std::optional<Program>> ownProgram() {
  auto path = ownPath();
  if (!path) return std::optional<Program>();
  std::FILE* f = std::fopen(path->c_str(), "rb");
  if (!f) return std::optional<Program>();
  struct stat st {};
  // Size and type come from the open handle, so they describe the very file being read.
  if (::fstat(::fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
    std::fclose(f);
    return std::optional<Program>();
  }
  auto found = readProgram(readerOf(f), u64(st.st_size));
  std::fclose(f);
  if (!found) {
    if (Is(found.error(), errNoProgram)) return std::optional<Program>();
    return Fail(found.error());
  }
  return std::optional<Program>(std::move(found->program));
}

namespace {
std::optional<Program>& runningSlot() {
  static std::optional<Program> slot;
  return slot;
}
}  // namespace

const Program* runningProgram() {
  const auto& slot = runningSlot();
  return slot ? &*slot : nullptr;
}

Result<const Program*> startProgramWith(Result<std::optional<Program>> found, std::optional<Program>& holder,
                                        std::string& model, std::string& snapshot, std::string& format) {
  if (!found) return Fail(found.error());
  if (!*found) return nullptr;
  // A holder already filled is kept, so pointers handed out into it stay valid; the outputs below
  // follow the holder, not the new answer.
  if (!holder) holder = std::move(**found);
  model = holder->Model;
  snapshot = std::string(kThisProgram);
  format = "tvs";
  return &*holder;
}

Result<void> startProgram(std::string& model, std::string& snapshot, std::string& format) {
  auto started = startProgramWith(ownProgram(), runningSlot(), model, snapshot, format);
  if (!started) return Fail(started.error());
  return {};
}

exportCore programExportCore() {
  exportCore core;
  core.programState = [](Tarvo& m, const std::string& model) -> Result<exportProgram> {
    auto p = programState(m, model);
    if (!p) return Fail(p.error());
    return exportProgram{.model = model, .title = {}, .state = std::move(*p), .view = {}};
  };
  core.ExportProgram = [](const std::string& source, const std::string& target,
                          const exportProgram& job) -> Result<void> {
    // Gives null when state is empty or holds another type.
    const Program* held = std::any_cast<Program>(&job.state);
    if (!held) return Fail(Error("there is no machine to export"));
    Program p = *held;
    p.Title = job.title;
    p.View = ProgramView{.Settings = job.view.settings, .Border = job.view.showBorder, .FPS = job.view.showFPS};
    return ExportProgram(source, target, p);
  };
  core.ownPath = [] { return ownPath(); };
  return core;
}

}  // namespace tarvo
