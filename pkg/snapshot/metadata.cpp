/*
 * Turns a SnapshotMetadata into JSON text and reads part of that text back. Encoding fills an
 * insertion-ordered JSON value, so the order of the assignments is the order of the keys. Parsing
 * takes the identity, timestamp, checksum and size members and a few from cpu and debug; memory,
 * io, fdc and audio keep their defaults. Exceptions raised while parsing end in ParseMetadata as a
 * failed Result. The timestamp helpers write RFC 3339 text and check it by its shape.
 */
#include "pkg/snapshot/metadata.hpp"

#include <cstdio>
#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace snapshot {

using nlohmann::ordered_json;

namespace {

// A volume as the shortest text that reads back as the same 32-bit float.
ordered_json volumeJSON(float v) {
  // Going through text keeps the float's rounding noise out of the file: 0.7f becomes "0.7" and
  // then the double 0.7, where a direct cast would give 0.699999988079071.
  const double d = std::stod(fmt::format("{}", v));
  // A whole value is stored as an integer, so 1.0f is written as 1 and not 1.0.
  if (d == static_cast<double>(static_cast<i64>(d))) return static_cast<i64>(d);
  return d;
}

}  // namespace

std::string EncodeMetadata(const SnapshotMetadata& m) {
  ordered_json j;
  j["version"] = m.version;
  j["timestamp"] = m.timestamp;
  j["model"] = m.model;
  j["emulator"] = m.emulator;
  j["emulator_version"] = m.emulator_version;
  const CPUMetadata& c = m.cpu;
  j["cpu"] = ordered_json{{"pc", c.pc},     {"sp", c.sp},     {"af", c.af}, {"bc", c.bc},         {"de", c.de},
                          {"hl", c.hl},     {"ix", c.ix},     {"iy", c.iy}, {"i", c.i},           {"r", c.r},
                          {"iff1", c.iff1}, {"iff2", c.iff2}, {"im", c.im}, {"halted", c.halted}, {"cycles", c.cycles}};
  ordered_json mem;
  mem["model"] = m.memory.model;
  mem["rom_bank"] = m.memory.rom_bank;
  mem["ram_bank_top"] = m.memory.ram_bank_top;
  mem["screen_bank"] = m.memory.screen_bank;
  mem["paging_locked"] = m.memory.paging_locked;
  if (m.memory.special_mode != 0) mem["special_mode"] = m.memory.special_mode;
  mem["port_7ffd"] = m.memory.port_7ffd;
  mem["port_1ffd"] = m.memory.port_1ffd;
  j["memory"] = mem;
  ordered_json io;
  io["border_color"] = m.io.border_color;
  io["speaker"] = m.io.speaker;
  if (m.io.ay_register != 0) io["ay_register"] = m.io.ay_register;
  io["keyboard"] = m.io.keyboard;
  j["io"] = io;
  // Without a value the whole member is left out, not written as null; audio below works the same
  // way.
  if (m.fdc) {
    const FDCMetadata& f = *m.fdc;
    ordered_json fd;
    fd["present"] = f.present;
    fd["disk_present"] = f.disk_present;
    fd["disk_modified"] = f.disk_modified;
    if (!f.disk_filename.empty()) fd["disk_filename"] = f.disk_filename;
    if (f.disk_size) fd["disk_size"] = *f.disk_size;
    fd["track"] = f.track;
    fd["head"] = f.head;
    fd["sector"] = f.sector;
    j["fdc"] = fd;
  }
  if (m.audio) {
    const AudioMetadata& a = *m.audio;
    ordered_json au;
    au["enabled"] = a.enabled;
    au["master_volume"] = volumeJSON(a.master_volume);
    au["beeper_volume"] = volumeJSON(a.beeper_volume);
    au["ay_volume"] = volumeJSON(a.ay_volume);
    au["speaker"] = a.speaker;
    au["ay_registers"] = a.ay_registers;
    j["audio"] = au;
  }
  // Assigned before the loop so that an empty map still gives {}. IsOwnSidecar looks for this key.
  j["checksums"] = ordered_json::object();
  for (const auto& [k, v] : m.checksums) j["checksums"][k] = v;
  j["chunk_sizes"] = ordered_json::object();
  for (const auto& [k, v] : m.chunk_sizes) j["chunk_sizes"][k] = v;
  ordered_json dbg;
  dbg["cycleCount"] = m.debug.cycleCount;
  dbg["frameCount"] = m.debug.frameCount;
  // An unset paused is written as false, so it reads back as false and not as unset.
  dbg["paused"] = m.debug.paused.value_or(false);
  dbg["running"] = m.debug.running;
  j["debug"] = dbg;
  return j.dump(2);
}

namespace {

// Reads member key of object o into out when present; a value of the wrong
// type throws the JSON library's type error, caught by ParseMetadata.
template <class T>
void member(const nlohmann::json& o, const char* key, T& out) {
  // find on a value that is not an object just returns end(), so without this check a "cpu"
  // holding a string would pass as one with no members.
  if (!o.is_object()) throw std::runtime_error("json: an object is expected, not " + std::string(o.type_name()));
  auto it = o.find(key);
  // Null counts as missing: out keeps the value it had before the call.
  if (it == o.end() || it->is_null()) return;
  out = it->get<T>();
}

bool digits(std::string_view s, size_t at, size_t n) {
  // A range that runs past the end is a plain no, so callers may ask before they know the length.
  if (at + n > s.size()) return false;
  for (size_t i = at; i < at + n; i++)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// Whether text is "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+hh:mm|-hh:mm)".
bool isRFC3339(std::string_view t) {
  // The length test comes before the single characters are indexed: 19 for the date and time plus
  // at least one for the zone. Only digits and separators are checked, not ranges, so month 13
  // passes.
  if (!digits(t, 0, 4) || t.size() < 20 || t[4] != '-' || !digits(t, 5, 2) || t[7] != '-' || !digits(t, 8, 2) ||
      (t[10] != 'T' && t[10] != 't') || !digits(t, 11, 2) || t[13] != ':' || !digits(t, 14, 2) || t[16] != ':' ||
      !digits(t, 17, 2))
    return false;
  size_t i = 19;
  if (t[i] == '.') {
    const size_t start = ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') i++;
    // A dot needs at least one digit after it.
    if (i == start) return false;
  }
  if (i < t.size() && (t[i] == 'Z' || t[i] == 'z')) return i + 1 == t.size();
  // The exact length is tested first and makes the indexing after it valid. In
  // "2024-03-15T14:25:01.5+01:00" the sign is at i = 21, and 21 + 6 is the size, 27.
  return i + 6 == t.size() && (t[i] == '+' || t[i] == '-') && digits(t, i + 1, 2) && t[i + 3] == ':' &&
         digits(t, i + 4, 2);
}

}  // namespace

// Syntax errors, wrong types and a malformed timestamp fail the whole sidecar; missing or null
// members do not.
tarvo::Result<SnapshotMetadata> ParseMetadata(std::string_view text) {
  try {
    const nlohmann::json j = nlohmann::json::parse(text);
    if (!j.is_object()) return tarvo::Failf("the sidecar is not a JSON object");
    SnapshotMetadata m;
    // The struct's defaults describe a snapshot this program writes. They are cleared so that a
    // sidecar without these members does not read as one of version 3 from "Tarvo".
    m.emulator.clear();
    m.emulator_version.clear();
    m.version = 0;
    member(j, "version", m.version);
    member(j, "timestamp", m.timestamp);
    // DisplayTimestamp serves as the validity test here and its text is dropped. A missing or
    // empty timestamp is accepted.
    if (!m.timestamp.empty() && !DisplayTimestamp(m.timestamp))
      return tarvo::Failf("parsing time {}: not an RFC 3339 time", m.timestamp);
    member(j, "model", m.model);
    member(j, "emulator", m.emulator);
    member(j, "emulator_version", m.emulator_version);
    if (auto it = j.find("cpu"); it != j.end() && !it->is_null()) {
      member(*it, "pc", m.cpu.pc);
      member(*it, "halted", m.cpu.halted);
      member(*it, "cycles", m.cpu.cycles);
    }
    member(j, "checksums", m.checksums);
    member(j, "chunk_sizes", m.chunk_sizes);
    if (auto it = j.find("debug"); it != j.end() && !it->is_null()) {
      if (!it->is_object()) return tarvo::Failf("the sidecar's debug member is not an object");
      // A paused of another type is ignored and stays unset, whereas a wrong type for running
      // throws.
      if (auto p = it->find("paused"); p != it->end() && p->is_boolean()) m.debug.paused = p->get<bool>();
      member(*it, "running", m.debug.running);
    }
    return m;
  } catch (const std::exception& e) {
    return tarvo::Fail(tarvo::Error(e.what()));
  }
}

bool IsOwnSidecar(std::string_view text) {
  // With exceptions turned off, bad syntax yields a discarded value, which is not an object and so
  // fails the next test.
  const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_object()) return false;
  auto e = j.find("emulator");
  return e != j.end() && e->is_string() && *e == "Tarvo" && j.contains("checksums");
}

std::string SidecarPath(std::string_view snapshotPath) {
  std::string p(snapshotPath);
  // "a.tvs" gives "a.json", while "a.sna" keeps its extension and gives "a.sna.json".
  if (p.ends_with(".tvs")) p.resize(p.size() - 4);
  return p + ".json";
}

std::string FormatTimestamp(std::timespec t) {
  std::tm local{};
  localtime_r(&t.tv_sec, &local);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1,
                                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  if (t.tv_nsec != 0) {
    // Padding to nine digits keeps the leading zeros: 1,500,000 ns is "001500000" and ends as
    // ".0015". The trimming loop stops because tv_nsec is not zero here.
    std::string frac = fmt::format("{:09}", t.tv_nsec);
    while (frac.back() == '0') frac.pop_back();
    out += "." + frac;
  }
  const long off = local.tm_gmtoff;
  if (off == 0) return out + "Z";
  // The sign is split off first so that the divisions work on a positive number: -12600 gives 3
  // and 210 % 60 = 30, hence "-03:30".
  const long a = off < 0 ? -off : off;
  return out + fmt::format("{}{:02}:{:02}", off < 0 ? '-' : '+', a / 3600, (a / 60) % 60);
}

std::optional<std::string> DisplayTimestamp(std::string_view t) {
  if (!isRFC3339(t)) return std::nullopt;
  // Cuts the date and the time out by position; the fraction and the offset are dropped and
  // nothing is converted.
  return fmt::format("{} {}", t.substr(0, 10), t.substr(11, 8));
}

}  // namespace snapshot
