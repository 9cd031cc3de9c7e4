// The timed verbs: pictures, reset, tape, snapshots, raw loads, quitting,
// screen text and keys.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <memory>

#include "app/capture/capture.hpp"
#include "app/machine/companions.hpp"
#include "app/machine/raw_loads.hpp"
#include "app/machine/tape_control.hpp"
#include "app/scripts/scheduler.hpp"
#include "app/scripts/screen_text.hpp"
#include "app/scripts/words_internal.hpp"
#include "app/snapshot/dispatch.hpp"
#include "base/file.hpp"
#include "base/path.hpp"
#include "base/quote.hpp"
#include "base/text.hpp"
#include "pkg/debug/address.hpp"
#include "pkg/snapshot/classes.hpp"

namespace tarvo {

namespace scriptwords {

// A decimal integer with an optional sign, as a whole word.
std::optional<i64> decimal(std::string_view s) {
  // from_chars reads a minus sign but no plus, so one leading plus is dropped by hand: "+12" gives
  // 12, while "+" alone and "++3" give nothing.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty() || s[0] == '+') return std::nullopt;
  i64 v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // A number too large for i64 sets ec, and a tail as in "12x" leaves p short of the end; either
  // way the word is refused, not read in part.
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

std::string rightTrimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A row word of 0-23.
Result<int> screenRow(std::string_view word) {
  auto r = decimal(word);
  // The range is tested on the i64, before the cast, so a huge number cannot wrap round to a valid
  // row.
  if (!r || *r < 0 || *r >= kScreenRows) return Failf("row must be 0..{}", kScreenRows - 1);
  return static_cast<int>(*r);
}

}  // namespace scriptwords

namespace {

// substr stops at the end of s, so a text shorter than p simply compares unequal.
bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

bool endsWithFold(std::string_view s, std::string_view suffix) {
  // Just the tail of s is folded, so suffix must be given in lower case. The size test comes first
  // because the subtraction would wrap on a shorter s.
  return s.size() >= suffix.size() && ToLower(s.substr(s.size() - suffix.size())) == suffix;
}

// The keys of a named key, or for a single letter or digit its plain key.
std::optional<std::vector<matrixPos>> keyOf(std::string_view word, bool plainToo) {
  const std::string lower = ToLower(word);
  // Names come before single characters and are looked up in lower case. A name may stand for
  // several positions, hence the vector.
  if (auto k = namedKey(lower)) return k;
  if (!plainToo || lower.size() != 1) return std::nullopt;
  const char c = lower[0];
  // The word is in lower case by now, so "A" and "a" give the same single key, without a shift.
  if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return std::nullopt;
  if (auto k = plainCharKey(char32_t(c))) return std::vector<matrixPos>{*k};
  return std::nullopt;
}

// Each pixel of p as a zoom x zoom square.
RGBAImage nearestNeighborScale(const RGBAImage& p, int zoom) {
  // zoom must be at least 1, as the loops divide by it. With zoom 3 the columns 0 to 2 read source
  // column 0, and 3 to 5 read column 1.
  RGBAImage out(p.width * zoom, p.height * zoom);
  for (int y = 0; y < out.height; y++)
    for (int x = 0; x < out.width; x++) out.Set(x, y, p.At(x / zoom, y / zoom));
  return out;
}

std::string formatWord(const std::vector<std::string>& args) {
  // args[0] is the path, so the format is the second word.
  return args.size() >= 2 ? args[1] : std::string("auto");
}

// "auto": the detected format, else "tvs".
std::string resolveFormat(const std::string& path, const std::string& format) {
  // A format given by the script wins and the path is not looked at. An empty answer from the
  // detection means it recognised nothing.
  if (format != "auto") return format;
  std::string f = snapshot::DetectSnapshotFormat(path);
  return f.empty() ? "tvs" : f;
}

std::string upper(std::string s) {
  // Works on ASCII letters by hand, independent of the locale; other bytes stay as they are.
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

}  // namespace

// Takes the picture from the machine, scales it, encodes it and writes it to path, replacing a
// file already there. A zoom of 1 or less leaves the size alone.
Result<void> writeScreenPNG(const std::string& path, Tarvo& m, int zoom) {
  RGBAImage pic = m.DecodeDisplay();
  if (zoom > 1) pic = nearestNeighborScale(pic, zoom);
  // Encoding comes before the file is opened, so a failure here leaves an existing file at path
  // untouched.
  auto bytes = shotPNG(pic);
  if (!bytes) return std::unexpected(bytes.error());
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!f) return Failf("open {}: {}", path, ErrnoText(errno));
  if (std::fwrite(bytes->data(), 1, bytes->size(), f.get()) != bytes->size())
    return Failf("write {}: {}", path, ErrnoText(errno));
  // Buffered bytes may reach the disk only now, so the result of the close has to be tested.
  // release() takes the file from the pointer first, or it would be closed twice.
  if (std::fclose(f.release()) != 0) return Failf("write {}: {}", path, ErrnoText(errno));
  return {};
}

Result<void> Scheduler::doShot(Tarvo& m, const Action& a) {
  // A copy, because the zoom word is taken off the end below. With "Title zoom=2" one word is left
  // and the picture is Title.png at double size; with "zoom=2" alone the name is made from the
  // frame.
  std::vector<std::string> words = a.Args;
  int zoom = 1;
  if (!words.empty() && startsWith(words.back(), "zoom=")) {
    auto z = scriptwords::decimal(std::string_view(words.back()).substr(5));
    if (!z || *z <= 0) return Failf("invalid zoom {}: must be a positive integer", Quote(words.back()));
    // Checked before the narrowing to int and before the picture is scaled, since the memory
    // needed grows with the square of the zoom.
    if (*z > kMaxShotZoom) return Failf("zoom={} exceeds the maximum of {}", *z, kMaxShotZoom);
    zoom = static_cast<int>(*z);
    words.pop_back();
  }
  std::string name;
  if (!words.empty()) {
    name = words[0];
    if (!endsWithFold(name, ".png")) name += ".png";
  } else {
    // Six digits with leading zeros keep the files in frame order when sorted by name: frame 100
    // ends in "-frame000100.png".
    name = fmt::format("{}-frame{:06d}.png", cfg.ShotPrefix, frame);
  }
  // An absolute name is used as given; a relative one goes in the pictures' folder.
  const std::string path = name.starts_with('/') ? name : JoinPath({cfg.ShotDir, name});
  if (auto ok = writeScreenPNG(path, m, zoom); !ok) return ok;
  if (zoom >= 2)
    progress("frame {} -> {} (zoom={})", frame, path, zoom);
  else
    progress("frame {} -> {}", frame, path);
  return {};
}

// The script's own timeline is not rebased here; later offsets go on counting as before unless a
// barrier follows.
Result<void> Scheduler::doReset(Tarvo& m, const Action&) {
  m.cpu.Reset();
  // The machine starts again from its ROM: a wait-boot after this waits for
  // that start-up.
  m.StartFromROM();
  progress("frame {} -> reset", frame);
  return {};
}

Result<void> Scheduler::doTapePlay(Tarvo& m, const Action&) {
  // The pointer is tested before Loaded() is called, as a machine may have no tape control.
  if (!m.tapeControl || !m.tapeControl->Loaded()) return Failf("no tape loaded");
  m.tapeControl->Play();
  progress("frame {} -> tape-play", frame);
  return {};
}

Result<void> Scheduler::doTapeStop(Tarvo& m, const Action&) {
  if (!m.tapeControl || !m.tapeControl->Loaded()) return Failf("no tape loaded");
  m.tapeControl->Stop();
  progress("frame {} -> tape-stop", frame);
  return {};
}

Result<void> Scheduler::doSnapshot(Tarvo& m, const Action& a) {
  if (a.Args.empty()) return Failf("usage: snapshot <path> [format]");
  const std::string& path = a.Args[0];
  // The format is settled once here, so that the load, the error text and the progress line agree
  // on it.
  const std::string format = resolveFormat(path, formatWord(a.Args));
  if (auto ok = LoadSnapshotFormat(m, path, format); !ok)
    return std::unexpected(withStartModel(ok.error(), path, format));
  progress("frame {} -> snapshot {} ({})", frame, path, upper(format));
  return {};
}

Result<void> Scheduler::doSnapshotSave(Tarvo& m, const Action& a) {
  if (a.Args.empty()) return Failf("usage: snapshot-save <path> [format]");
  const std::string& path = a.Args[0];
  const std::string format = resolveFormat(path, formatWord(a.Args));
  auto saved = SaveSnapshotFormat(m, path, format);
  if (!saved) return Fail(saved.error());
  progress("frame {} -> snapshot-save {} ({})", frame, path, upper(format));
  // Where elsewhere holds text, it is passed on as a notice after the save has been reported.
  if (!saved->elsewhere.empty()) m.notice(saved->elsewhere);
  return {};
}

Result<void> Scheduler::doBin(Tarvo& m, const Action& a) {
  if (a.Args.empty()) return Failf("usage: bin <path> [loadAddr|PAGE:ADDR] [startAddr] [page]");
  const std::string& path = a.Args[0];
  // The words come as path, load address, start address, page, so the page can be given just when
  // a start address stands before it. Without an address the text "8000" is used.
  auto target = ParseLoadTarget(a.Args.size() >= 2 ? a.Args[1] : "8000", a.Args.size() >= 4 ? a.Args[3] : "");
  if (!target)
    return Failf("invalid load address or page {}: {}", Quote(joinWords(std::span(a.Args).subspan(1))), target.error());
  const auto [page, addr] = *target;
  // A negative page means a plain address with no page. Then the code starts where it was loaded
  // unless told otherwise; with a page the default is -1, which leaves PC alone.
  int start = page < 0 ? addr : -1;
  if (a.Args.size() >= 3) {
    auto s = ParseAddrSigned(a.Args[2]);
    if (!s) return Failf("invalid start address {}: {}", Quote(a.Args[2]), s.error());
    start = *s;
  }
  if (page < 0) {
    if (auto ok = LoadBIN(m, path, addr, start); !ok) return ok;
    if (start < 0)
      progress("frame {} -> bin {} at 0x{:04X} (PC unchanged)", frame, path, addr);
    else
      progress("frame {} -> bin {} at 0x{:04X}, PC=0x{:04X}", frame, path, addr, start);
    return {};
  }
  // The paged load describes itself, so its text goes into the progress line in place of the
  // addresses.
  auto desc = m.LoadBINAt(path, page, addr, start);
  if (!desc) return std::unexpected(desc.error());
  progress("frame {} -> bin {}: {}", frame, path, *desc);
  return {};
}

Result<void> Scheduler::doBinSafe(Tarvo& m, const Action& a) {
  if (a.Args.empty()) return Failf("usage: bin-safe <path> [loadAddr] [startAddr]");
  const std::string& path = a.Args[0];
  int addr = 0x8000;
  if (a.Args.size() >= 2) {
    auto v = debug::ParseAddr(a.Args[1]);
    if (!v) return Failf("invalid load address {}: {}", Quote(a.Args[1]), v.error());
    addr = *v;
  }
  // The start follows the load address by default: "bin-safe a.bin 9000" sets both. A negative
  // third word loads the bytes and leaves PC unchanged.
  int start = addr;
  if (a.Args.size() >= 3) {
    auto s = ParseAddrSigned(a.Args[2]);
    if (!s) return Failf("invalid start address {}: {}", Quote(a.Args[2]), s.error());
    start = *s;
  }
  if (auto ok = LoadBINWithSafeReturn(m, path, addr, start); !ok) return ok;
  if (start < 0)
    progress("frame {} -> bin-safe {} at 0x{:04X} (PC unchanged)", frame, path, addr);
  else
    progress("frame {} -> bin-safe {} at 0x{:04X}, PC=0x{:04X} (safe return armed)", frame, path, addr, start);
  return {};
}

Result<void> Scheduler::doScr(Tarvo& m, const Action& a) {
  if (a.Args.empty()) return Failf("usage: scr <path>");
  if (auto ok = LoadSCR(m, a.Args[0]); !ok) return ok;
  progress("frame {} -> scr {}", frame, a.Args[0]);
  return {};
}

Result<void> Scheduler::doQuit(Tarvo&, const Action&) {
  // Just raises the flag; nothing is torn down here.
  quit = true;
  progress("frame {} -> quit", frame);
  return {};
}

Result<void> Scheduler::doDumpScreen(Tarvo& m, const Action& a) {
  if (!a.Args.empty()) {
    // A row asked for by number is written even when it is blank, while the full dump below leaves
    // blank rows out.
    auto row = scriptwords::screenRow(a.Args[0]);
    if (!row) return std::unexpected(row.error());
    out->Write(fmt::format("screen[{:02d}]: {}\n", *row, Quote(scriptwords::rightTrimmed(ReadScreenRow(m, *row)))));
    return {};
  }
  // The whole screen is read once, before the first line is written.
  const auto rows = ReadScreen(m);
  for (int r = 0; r < kScreenRows; r++)
    if (std::string t = scriptwords::rightTrimmed(rows[r]); !t.empty())
      out->Write(fmt::format("screen[{:02d}]: {}\n", r, Quote(t)));
  return {};
}

Result<void> Scheduler::doExpectScreen(Tarvo& m, const Action& a) {
  if (a.Args.size() < 2) return Failf("usage: expect-screen <row> <text>");
  auto row = scriptwords::screenRow(a.Args[0]);
  if (!row) return std::unexpected(row.error());
  // Joined and unquoted like the text of type, so a text with spaces may be quoted or not.
  const std::string want = textArgument(std::span(a.Args).subspan(1));
  const std::string got = scriptwords::rightTrimmed(ReadScreenRow(m, *row));
  // The text may stand anywhere in the row, in the same case. A mismatch gives a warning and still
  // returns success; errors are kept for wrong words.
  if (got.find(want) != std::string::npos)
    progress("frame {} -> expect-screen row {}: PASS ({})", frame, *row, Quote(want));
  else
    warn("frame {}: expect-screen row {} FAILED: wanted {}, got {}", frame, *row, Quote(want), Quote(got));
  return {};
}

Result<void> Scheduler::doType(Tarvo&, const Action& a) {
  if (a.Args.empty()) return Failf("usage: type <text>");
  const std::string text = textArgument(a.Args);
  // Characters without a key are counted and left out, and the rest of the text is still queued.
  if (int skipped = keyQueue().EnqueueText(text); skipped > 0)
    warn("line {}: type: {} character(s) not typeable, skipped", a.Line, skipped);
  progress("frame {} -> type {}", frame, Quote(text));
  return {};
}

Result<void> Scheduler::doKey(Tarvo&, const Action& a) {
  if (a.Args.empty()) return Failf("usage: key <name>");
  // Plain letters and digits are not accepted as such here; press and release pass true and take
  // them.
  auto k = keyOf(a.Args[0], false);
  if (!k) return Failf("unknown key name {}", Quote(a.Args[0]));
  keyQueue().EnqueueChord(*k);
  progress("frame {} -> key {}", frame, ToLower(a.Args[0]));
  return {};
}

Result<void> Scheduler::doPress(Tarvo& m, const Action& a) {
  if (a.Args.empty()) return Failf("usage: press <name>");
  auto k = keyOf(a.Args[0], true);
  if (!k) return Failf("unknown key name {}", Quote(a.Args[0]));
  for (matrixPos p : *k) {
    // Positions outside the 8 rows of 5 keys are passed over, which keeps the index and the shift
    // in range.
    if (p.row >= 8 || p.col >= 5) continue;
    // A cleared bit means a key held down. Column 2 clears bit 4 of the value, so an idle row of
    // 0x1F becomes 0x1B.
    m.io.keyboard[p.row] = static_cast<u8>(m.io.keyboard[p.row] & ~(1u << p.col));
    // Each position is listed once, however often it is pressed.
    if (std::find(pressed.begin(), pressed.end(), p) == pressed.end()) pressed.push_back(p);
  }
  progress("frame {} -> press {}", frame, ToLower(a.Args[0]));
  return {};
}

Result<void> Scheduler::doRelease(Tarvo& m, const Action& a) {
  if (a.Args.empty()) return Failf("usage: release <name|all>");
  if (ToLower(a.Args[0]) == "all") {
    // Five set bits in each row mean no key down, so this also lifts keys that were not pressed by
    // the script. The list is emptied with it to stay in step.
    m.io.keyboard.fill(0x1F);
    pressed.clear();
    progress("frame {} -> release all", frame);
    return {};
  }
  auto k = keyOf(a.Args[0], true);
  if (!k) return Failf("unknown key name {}", Quote(a.Args[0]));
  for (matrixPos p : *k) {
    if (p.row >= 8 || p.col >= 5) continue;
    // The reverse of doPress: the bit is set again and the position leaves the list. Releasing a
    // key that is already up changes nothing.
    m.io.keyboard[p.row] = static_cast<u8>(m.io.keyboard[p.row] | (1u << p.col));
    std::erase(pressed, p);
  }
  progress("frame {} -> release {}", frame, ToLower(a.Args[0]));
  return {};
}

}  // namespace tarvo
