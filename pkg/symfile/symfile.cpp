// Sections: line patterns · reading lines · detection · Parse · one file's
// names · the table.
#include "pkg/symfile/symfile.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include <fmt/format.h>
#include <re2/re2.h>
#include <utf8proc.h>

#include "base/quote.hpp"
#include "base/text.hpp"

namespace symfile {

namespace {

// ---- line patterns ----

// Matched byte by byte (Latin-1), so a name may hold any byte that is not
// white space, whatever its encoding.
struct Patterns {
  // Each pattern is tied to the start of the line, and all but z88dk to its end as well. A z88dk
  // line may therefore carry more after the first word of its comment: "main = $C000 ; addr,
  // local" gives the word "addr" and the rest is passed over.
  RE2 cspect, pasmo, sjasmplus, z88dk;

  static RE2::Options options() {
    RE2::Options o;
    o.set_encoding(RE2::Options::EncodingLatin1);
    o.set_log_errors(false);
    return o;
  }
  Patterns()
      : cspect(R"(^([0-9A-Fa-f]{1,8})\s+([0-9A-Fa-f]{1,8})\s+([0-9A-Fa-f]{1,8})\s+(\S+)\s*$)", options()),
        pasmo(R"(^(\S+)\s+EQU\s+0([0-9A-Fa-f]+)H\s*$)", options()),
        sjasmplus(R"(^(\S+):\s+EQU\s+0x([0-9A-Fa-f]+)\s*$)", options()),
        z88dk(R"(^(\S+)\s*=\s*\$([0-9A-Fa-f]+)\s*(?:;\s*(\w+))?)", options()) {}
};

// The language runs the initialiser of a local static once, on the first call, even when several
// threads arrive together. Callers may keep the reference.
const Patterns& patterns() {
  static const Patterns p;
  return p;
}

// ---- reading lines ----

constexpr size_t maxLine = 1 << 20;  // a line and its line feed
// Bytes asked of the stream at a time. A line may span several chunks, since readLines carries the
// unfinished part over in its line buffer.
constexpr size_t chunk = 64 << 10;

// Every line of the input, split at line feeds, trailing carriage returns
// dropped. Never holds more than one line over the limit in memory.
tarvo::Result<std::vector<std::string>> readLines(std::istream& in) {
  std::vector<std::string> lines;
  std::string line;
  std::vector<char> buf(chunk);
  auto finish = [&] {
    while (!line.empty() && line.back() == '\r') line.pop_back();
    // A moved-from string has no promised content, so the clear that follows is what makes the
    // buffer ready for the next line.
    lines.push_back(std::move(line));
    line.clear();
  };
  while (true) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    const auto got = static_cast<size_t>(in.gcount());
    for (size_t i = 0; i < got;) {
      const char* from = buf.data() + i;
      const char* nl = static_cast<const char*>(std::memchr(from, '\n', got - i));
      const size_t n = nl ? static_cast<size_t>(nl - from) : got - i;
      // n leaves out the line feed, and >= keeps one byte free for it: 1048575 bytes pass, 1048576
      // do not. The test comes before the append so the buffer cannot outgrow the limit. Carriage
      // returns still count here, since they are dropped only in finish.
      if (line.size() + n >= maxLine)
        return tarvo::Failf("symbol file: line {} is too long (a line may take at most 1 MiB)", lines.size() + 1);
      line.append(from, n);
      i += n;
      if (nl) {
        finish();
        ++i;
      }
    }
    // istream::read turns an exception from the stream buffer into the bad bit, while a plain end
    // of input sets only the eof and fail bits. This test must stay ahead of the short-read break,
    // or a failed read would pass for the end of the file.
    if (in.bad()) return tarvo::Fail(tarvo::Error("symbol file: read error"));
    if (got < buf.size()) break;  // end of the input
  }
  // A last line without a line feed still counts. After a closing line feed the buffer is empty,
  // so no extra blank line is added.
  if (!line.empty()) finish();
  return lines;
}

// ---- detection ----

tarvo::Result<std::string_view> detect(const std::vector<std::string>& lines) {
  const Patterns& p = patterns();
  for (const auto& raw : lines) {
    const std::string_view l = tarvo::TrimSpace(raw);
    if (l.empty()) continue;
    // Any line that opens with a bracket is taken for a cspect section header, whatever section it
    // names. Parse then decides whether that section holds symbols, so a file that starts with
    // "[OTHER]" gives an empty result and no error.
    if (l.starts_with('[') || RE2::PartialMatch(l, p.cspect)) return "cspect";
    if (RE2::PartialMatch(l, p.sjasmplus)) return "sjasmplus";
    if (RE2::PartialMatch(l, p.pasmo)) return "pasmo";
    if (RE2::PartialMatch(l, p.z88dk)) return "z88dk";
    return tarvo::Failf(
        "symbol file: cannot tell the format from its first line, {}; name it (cspect, pasmo, kovas, sjasmplus or "
        "z88dk)",
        tarvo::Quote(l));
  }
  return "auto";
}

// ---- Parse ----

std::optional<u32> hex32(std::string_view digits) {
  // A value that needs more than 32 bits gives nothing, which the caller reports as a line that
  // does not match. Leading zeros do not count, so 000000000001 is 1.
  auto v = tarvo::ParseDigits(digits, 16, 0xFFFFFFFF);
  if (!v) return std::nullopt;
  return static_cast<u32>(*v);
}

// One line of the format; nothing when it does not match.
std::optional<Symbol> decodeLine(std::string_view l, std::string_view format) {
  const Patterns& p = patterns();
  Symbol s;
  std::string value;
  if (format == "cspect") {
    std::string phys, type;
    if (!RE2::PartialMatch(l, p.cspect, &value, &phys, &type, &s.Name)) return std::nullopt;
    auto v = hex32(value), ph = hex32(phys), t = hex32(type);
    if (!v || !ph || !t) return std::nullopt;
    s.Value = *v;
    s.Phys = *ph;
    s.HasPhys = true;
    // The type was read as a hex number, so "0" and "00" are the same. An unlisted type such as 05
    // is kept as Unspecified, which Labels treats like an address.
    switch (*t) {
      case 0: s.Kind = Kind::Address; break;
      case 1: s.Kind = Kind::Constant; break;
      case 2: s.Kind = Kind::Other; break;
      default: s.Kind = Kind::Unspecified; break;
    }
    return s;
  }
  if (format == "pasmo" || format == "sjasmplus") {
    // Neither format states a kind, so the symbol stays Unspecified and ends up as a label. Both
    // patterns consume the prefix outside the captured digits: "0C000H" and "0xC000" each leave
    // "C000" for hex32.
    const RE2& re = format == "pasmo" ? p.pasmo : p.sjasmplus;
    if (!RE2::PartialMatch(l, re, &s.Name, &value)) return std::nullopt;
  } else {  // z88dk
    std::string word;
    // The comment part is optional: "y = $2" matches with an empty word and stays Unspecified, as
    // does a word other than "addr" or "const".
    if (!RE2::PartialMatch(l, p.z88dk, &s.Name, &value, &word)) return std::nullopt;
    word = tarvo::ToLower(word);
    if (word == "addr")
      s.Kind = Kind::Address;
    else if (word == "const")
      s.Kind = Kind::Constant;
  }
  auto v = hex32(value);
  if (!v) return std::nullopt;
  s.Value = *v;
  return s;
}

}  // namespace

tarvo::Result<std::vector<Symbol>> Parse(std::istream& reader, Format format) {
  // The whole input is read before any line is decoded, so a read error or an overlong line is
  // reported ahead of a bad symbol line that comes earlier in the file.
  auto lines = readLines(reader);
  if (!lines) return tarvo::Fail(lines.error());
  std::string_view fmtName = format;
  if (fmtName.empty() || fmtName == "auto") {
    auto d = detect(*lines);
    if (!d) return tarvo::Fail(d.error());
    // detect returns views of string literals, so the name outlives the result it came from.
    fmtName = *d;
  }
  const bool known = fmtName == "cspect" || fmtName == "pasmo" || fmtName == "sjasmplus" || fmtName == "z88dk";
  std::vector<Symbol> out;
  if (!known) return out;  // "auto" on a blank input, or a format without a reader

  // The index runs over blank lines too, so i + 1 in the error below is the line number an editor
  // shows.
  for (size_t i = 0; i < lines->size(); ++i) {
    const std::string_view l = tarvo::TrimSpace((*lines)[i]);
    if (l.empty()) continue;
    if (fmtName == "cspect" && l.starts_with('[')) {
      if (tarvo::ToLower(l) == "[symbols]") continue;
      break;  // another section: the symbols end here
    }
    auto s = decodeLine(l, fmtName);
    if (!s) return tarvo::Failf("symbol file:{}: not a {} symbol line: {}", i + 1, fmtName, tarvo::Quote(l));
    out.push_back(std::move(*s));
  }
  return out;
}

// ---- one file's names ----

namespace {

// The name as an identifier: ASCII letters, digits and "_" stay, every other
// character (a UTF-8 sequence, or one byte that is not valid UTF-8) becomes
// one "_"; a leading digit gets a "_" in front; nothing becomes "_".
std::string identifier(std::string_view name) {
  std::string out;
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(name.data());
  for (size_t i = 0; i < name.size();) {
    const char c = name[i];
    const bool ascii = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (ascii) {
      if (i == 0 && c >= '0' && c <= '9') out += '_';
      out += c;
      ++i;
      continue;
    }
    utf8proc_int32_t cp = 0;
    // utf8proc_iterate gives the length of the sequence, or a negative code for invalid bytes.
    // Stepping one byte in that case keeps the loop moving. The seven bytes of three valid
    // characters (2 + 2 + 3) become "___", and a lone FF byte becomes one "_".
    const auto n = utf8proc_iterate(p + i, static_cast<utf8proc_ssize_t>(name.size() - i), &cp);
    out += '_';
    i += n > 0 ? static_cast<size_t>(n) : 1;
  }
  return out.empty() ? "_" : out;
}

// The result points into the caller's symbols, so it must not outlive them. Names compare byte by
// byte, and the stable sort keeps equal names in file order, which decides who keeps the bare name
// in Labels.
std::vector<const Symbol*> byName(std::span<const Symbol> symbols) {
  std::vector<const Symbol*> sorted;
  sorted.reserve(symbols.size());
  for (const auto& s : symbols) sorted.push_back(&s);
  std::stable_sort(sorted.begin(), sorted.end(), [](const Symbol* a, const Symbol* b) { return a->Name < b->Name; });
  return sorted;
}

// The value is 16 bits wide, so the suffix is four upper-case hex digits: 0x10 gives "_0010".
std::string suffixed(const std::string& name, u16 value) { return fmt::format("{}_{:04X}", name, value); }

}  // namespace

std::map<u16, std::string> Labels(std::span<const Symbol> symbols) {
  std::map<u16, std::string> out;
  std::set<std::string> used;
  for (const Symbol* s : byName(symbols)) {
    if (s->Kind != Kind::Unspecified && s->Kind != Kind::Address) continue;
    if (s->Value > 0xFFFF) continue;
    const auto v = static_cast<u16>(s->Value);
    // Values are claimed in name order, and this test stands before the name is recorded, so a
    // symbol that loses its value does not use up a name.
    if (out.contains(v)) continue;
    std::string name = identifier(s->Name);
    // The clash is judged on the identifier, not on the name in the file. "a-b" at 0x20 sorts
    // before "a.b" at 0x10 and takes "a_b", so the second becomes "a_b_0010".
    if (used.contains(name)) name = suffixed(name, v);
    used.insert(name);
    out.emplace(v, std::move(name));
  }
  return out;
}

std::map<u16, std::string> Constants(std::span<const Symbol> symbols) {
  std::map<u16, std::string> out;
  for (const Symbol* s : byName(symbols)) {
    if (s->Kind != Kind::Constant && s->Kind != Kind::Other) continue;
    if (s->Value > 0xFFFF) continue;
    // try_emplace leaves an existing entry alone, so the first name in name order stays. Names are
    // not made unique here: k = 2 and k = 3 are both called "k".
    out.try_emplace(static_cast<u16>(s->Value), identifier(s->Name));
  }
  return out;
}

// ---- the table ----

Table NewTable() { return Table{}; }

void Table::Add(std::span<const Symbol> symbols) {
  // The qualifier is needed because a plain Labels would find the member function, which takes no
  // symbols.
  for (auto& [value, fileName] : symfile::Labels(symbols)) {
    if (labels.contains(value)) continue;
    // names holds what earlier merges took. With "loop" already at 0x8000, a new file's "loop" at
    // 0x9000 is stored as "loop_9000".
    std::string name = names.contains(fileName) ? suffixed(fileName, value) : fileName;
    // This copy must be made before the next line moves the string away.
    names.insert(name);
    labels.emplace(value, std::move(name));
  }
  for (auto& [value, name] : symfile::Constants(symbols)) constants.try_emplace(value, name);
}

tarvo::Result<int> Table::AddFile(std::istream& reader, Format format) {
  auto symbols = Parse(reader, format);
  if (!symbols) return tarvo::Fail(symbols.error());
  // Reached only once the whole file has parsed, so good lines ahead of a bad one leave no trace
  // in the table.
  Add(*symbols);
  return static_cast<int>(symbols->size());
}

std::optional<std::string> Table::Label(u16 value) const {
  auto it = labels.find(value);
  if (it == labels.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> Table::Constant(u16 value) const {
  auto it = constants.find(value);
  if (it == constants.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> Table::Name(u16 value) const {
  if (auto l = Label(value)) return l;
  return Constant(value);
}

}  // namespace symfile
