// The launch configuration's text, the comment-tolerant merge into an
// existing launch.json, the project's hints, and the editor's start.
#include "app/remote/launch.hpp"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/file.hpp"
#include "base/quote.hpp"
#include "base/text.hpp"

extern char** environ;

namespace tarvo {
namespace fs = std::filesystem;
namespace {

// The largest launch.json read for a merge.
constexpr size_t kMaxLaunchFile = 16u << 20;
// The longest SLD line read.
constexpr size_t kMaxSLDLine = 64 * 1024;

std::string orElse(const std::string& v, std::string_view placeholder) {
  return v.empty() ? std::string(placeholder) : v;
}

// The end of the string token that starts at pos (just past its closing
// quotation mark, or the end of the text when it is never closed).
size_t skipString(std::string_view t, size_t pos, bool* closed = nullptr) {
  size_t i = pos + 1;
  if (closed) *closed = false;
  while (i < t.size()) {
    // An escape is passed over as two characters, so \" does not end the string. At the end of the
    // text this can carry i past the size, which is why t.size() is returned there and not i.
    if (t[i] == '\\') {
      i += 2;
      continue;
    }
    if (t[i] == '"') {
      if (closed) *closed = true;
      return i + 1;
    }
    i++;
  }
  return t.size();
}

std::string joinLines(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); i++) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// Empty parts are kept, so n separators give n + 1 parts: "a||b" split at '|' is "a", "" and "b".
// sldLabelsFrom counts on this when it reads fields by number.
std::vector<std::string> splitAt(std::string_view s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t at = s.find(sep, start);
    if (at == std::string_view::npos) {
      out.emplace_back(s.substr(start));
      return out;
    }
    out.emplace_back(s.substr(start, at - start));
    start = at + 1;
  }
}

// Past a string or comment starting at i, or i when none starts there.
size_t skipToken(std::string_view t, size_t i) {
  // A token that starts here moves the position on by at least one character, even when it is
  // never closed, so callers take an unchanged position to mean an ordinary character. i must be
  // inside the text.
  if (t[i] == '"') return skipString(t, i);
  if (t.substr(i, 2) == "//") return skipLineComment(t, i);
  if (t.substr(i, 2) == "/*") return skipBlockComment(t, i);
  return i;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// cp must not exceed 0x10FFFF, which decodeString sees to. U+00E9 takes the second branch: 0xC0 |
// 3 gives C3 and 0x80 | 0x29 gives A9.
void appendUTF8(std::string& out, u32 cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18 & 0x07));
    out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The string token's contents decoded; none for an escape it does not know.
std::optional<std::string> decodeString(std::string_view body) {
  std::string out;
  for (size_t i = 0; i < body.size(); i++) {
    if (body[i] != '\\') {
      out += body[i];
      continue;
    }
    if (++i >= body.size()) return std::nullopt;
    const char c = body[i];
    switch (c) {
      case 'a': out += '\a'; continue;
      case 'b': out += '\b'; continue;
      case 'f': out += '\f'; continue;
      case 'n': out += '\n'; continue;
      case 'r': out += '\r'; continue;
      case 't': out += '\t'; continue;
      case 'v': out += '\v'; continue;
      case '\\': out += '\\'; continue;
      case '"': out += '"'; continue;
      default: break;
    }
    // Numeric escapes have a fixed length. For x, u and U the digits begin after the letter; an
    // octal escape has no letter, so its start is i, the first digit itself.
    size_t digits = 0, start = i + 1;
    u32 base = 16;
    if (c == 'x')
      digits = 2;
    else if (c == 'u')
      digits = 4;
    else if (c == 'U')
      digits = 8;
    else if (c >= '0' && c <= '7')
      digits = 3, base = 8, start = i;
    else
      return std::nullopt;
    if (start + digits > body.size()) return std::nullopt;
    u32 v = 0;
    for (size_t k = 0; k < digits; k++) {
      const int d = hexValue(body[start + k]);
      if (d < 0 || static_cast<u32>(d) >= base) return std::nullopt;
      v = v * base + static_cast<u32>(d);
    }
    // i is left on the last digit because the loop's i++ steps past it. With \101 at index 0,
    // start is 1, digits is 3 and i becomes 3; v is 1*64 + 0*8 + 1 = 65, an "A".
    i = start + digits - 1;
    if (c == 'x' || base == 8) {
      if (v > 0xFF) return std::nullopt;
      out += static_cast<char>(v);
    } else {
      // Surrogates and values past U+10FFFF have no UTF-8 form, so the replacement character
      // stands in and the rest of the string is still decoded.
      if (v > 0x10FFFF || (v >= 0xD800 && v < 0xE000)) v = 0xFFFD;
      appendUTF8(out, v);
    }
  }
  return out;
}

// The entries this program writes are named "Tarvo machine <n> (...".
bool isOwnEntryName(std::string_view name) {
  constexpr std::string_view head = "Tarvo machine ";
  if (!name.starts_with(head)) return false;
  name.remove_prefix(head.size());
  std::size_t digits = 0;
  while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
  // "Tarvo machine 3 (128k)" is the program's own, while "Tarvo machine 3" or "Tarvo machine (x)"
  // counts as the user's and stays in a merge.
  return digits > 0 && name.substr(digits).starts_with(" (");
}

}  // namespace

// ---- the text ----

std::string launchEntry(size_t index, std::string_view model, std::string_view host, int port, const launchHints& h) {
  // The entry starts with its indent and ends without a line break, because joinLines puts ",\n"
  // between entries. An empty SLD, binary or stack hint adds an explaining comment above its
  // placeholder; a missing start label just becomes "main".
  std::string s;
  auto line = [&s](std::string_view l) {
    s += l;
    s += '\n';
  };
  line("    {");
  line("      \"type\": \"dezog\",");
  line("      \"request\": \"launch\",");
  // isOwnEntryName recognises this shape. If the wording changes in one place and not in the
  // other, a later merge keeps the old entries beside the new ones.
  line(fmt::format("      \"name\": {},", Quote(fmt::format("Tarvo machine {} ({})", index + 1, model))));
  line("      \"rootFolder\": \"${workspaceFolder}\",");
  line("      \"remoteType\": \"cspect\",");
  line(fmt::format("      \"cspect\": {{ \"hostname\": {}, \"port\": {} }},", Quote(host), port));
  if (h.sldFile.empty())
    line("      // Labels and source lines: the SLD kovas writes with --sld (kovdis --sld for a binary).");
  line(fmt::format("      \"sjasmplus\": [{{ \"path\": {} }}],", Quote(orElse(h.sldFile, "prog.sld"))));
  if (h.binFile.empty()) {
    line("      // DeZog loads the binary into the machine at start; the machine itself needs no -bin.");
    line("      // For a .sna or .z80 use \"load\": \"prog.sna\" instead of loadObjs and execAddress.");
  }
  line(fmt::format("      \"loadObjs\": [{{ \"path\": {}, \"start\": {} }}],", Quote(orElse(h.binFile, "prog.bin")),
                   Quote(orElse(h.startLabel, "main"))));
  line(fmt::format("      \"execAddress\": {},", Quote(orElse(h.startLabel, "main"))));
  if (h.stackLabel.empty())
    line("      // The label of the stack's top, so the Call Stack ends where the program's stack starts.");
  line(fmt::format("      \"topOfStack\": {},", Quote(orElse(h.stackLabel, "stack_top"))));
  line("      // Stay stopped at the entry until Continue or Step (the machine is held by -dzrp-break).");
  line("      \"startAutomatically\": false");
  s += "    }";
  return s;
}

std::vector<std::string> launchEntries(std::string_view host, const std::vector<int>& ports,
                                       const std::vector<std::string>& models, const launchHints& hints) {
  std::vector<std::string> out;
  for (size_t i = 0; i < ports.size(); i++)
    out.push_back(launchEntry(i, i < models.size() ? std::string_view(models[i]) : "48K", host, ports[i], hints));
  return out;
}

std::string launchJSONWith(std::string_view host, const std::vector<int>& ports, const std::vector<std::string>& models,
                           const launchHints& hints) {
  std::string s = "{\n  \"version\": \"0.2.0\",\n  \"configurations\": [\n";
  s += joinLines(launchEntries(host, ports, models, hints), ",\n");
  s += "\n  ]\n}\n";
  return s;
}

std::string launchJSON(std::string_view host, const std::vector<int>& ports, const std::vector<std::string>& models) {
  return launchJSONWith(host, ports, models, {});
}

// ---- the scanner ----

size_t skipLineComment(std::string_view t, size_t pos) {
  const size_t nl = t.find('\n', pos);
  return nl == std::string_view::npos ? t.size() : nl;
}

size_t skipBlockComment(std::string_view t, size_t pos) {
  const size_t end = t.find("*/", pos + 2);
  return end == std::string_view::npos ? t.size() : end + 2;
}

long indexOutsideStrings(std::string_view t, std::string_view needle) {
  size_t i = 0;
  while (i < t.size()) {
    // The needle is tried before the token is skipped, because a needle such as the quoted
    // configurations key itself begins with a quotation mark. It can match where a string starts
    // but not inside one.
    if (t.substr(i).starts_with(needle)) return static_cast<long>(i);
    const size_t next = skipToken(t, i);
    i = next == i ? i + 1 : next;
  }
  return -1;
}

// Both kinds of bracket share one depth count, and a "]" is not checked against the kind it
// closes. open must be the position of an opening bracket: that one raises the depth to 1, and the
// closer met at depth 1 is its match.
long matchBracket(std::string_view t, size_t open) {
  int depth = 0;
  size_t i = open;
  while (i < t.size()) {
    const size_t next = skipToken(t, i);
    if (next != i) {
      i = next;
      continue;
    }
    const char c = t[i];
    if (c == '[' || c == '{') depth++;
    if (c == ']' || c == '}') {
      if (depth == 1) return static_cast<long>(i);
      depth--;
    }
    i++;
  }
  return -1;
}

// The scan jumps over a matched object whole, so nested objects stay inside their parent's text.
// An object that is never closed ends the scan, and those found before it are returned.
std::vector<std::string> topLevelObjects(std::string_view t) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < t.size()) {
    const size_t next = skipToken(t, i);
    if (next != i) {
      i = next;
      continue;
    }
    if (t[i] == '{') {
      const long close = matchBracket(t, i);
      if (close < 0) break;
      out.emplace_back(t.substr(i, static_cast<size_t>(close) - i + 1));
      i = static_cast<size_t>(close) + 1;
      continue;
    }
    i++;
  }
  return out;
}

// Depth 1 is the inside of the object's own braces, so a key within a nested object is passed
// over. A missing key, a value that is not a string and an undecodable string all give "", which
// isOwnEntryName does not accept, so a merge keeps such entries.
std::string jsonStringValue(std::string_view t, std::string_view key) {
  const std::string quoted = fmt::format("\"{}\"", key);
  auto skipBlanks = [&t](size_t i) {
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\r' || t[i] == '\n')) i++;
    return i;
  };
  int depth = 0;
  size_t i = 0;
  while (i < t.size()) {
    if (t.substr(i, 2) == "//") {
      i = skipLineComment(t, i);
      continue;
    }
    if (t.substr(i, 2) == "/*") {
      i = skipBlockComment(t, i);
      continue;
    }
    const char c = t[i];
    if (c == '"') {
      const size_t end = skipString(t, i);
      // The key is compared with its quotation marks and undecoded. An equal string counts as a
      // key just when a colon follows, so the value in { "x": "name" } is not mistaken for one.
      if (depth == 1 && t.substr(i, end - i) == quoted) {
        size_t j = skipBlanks(end);
        if (j < t.size() && t[j] == ':') {
          j = skipBlanks(j + 1);
          if (j < t.size() && t[j] == '"') {
            bool closed = false;
            const size_t vend = skipString(t, j, &closed);
            std::string_view body = t.substr(j + 1, vend - j - 1 - (closed ? 1 : 0));
            return decodeString(body).value_or("");
          }
        }
      }
      i = end;
      continue;
    }
    if (c == '[' || c == '{') depth++;
    if (c == ']' || c == '}') depth--;
    i++;
  }
  return "";
}

// ---- the merge ----

Result<std::pair<size_t, size_t>> findConfigurationsArray(std::string_view t) {
  const long key = indexOutsideStrings(t, "\"configurations\"");
  if (key < 0) return Fail(Error("launch.json has no \"configurations\" key"));
  // The "[" after the key, found outside strings and comments: one inside a
  // comment between the key and the array must not be taken for it.
  size_t i = skipString(t, static_cast<size_t>(key));
  long open = -1;
  while (i < t.size()) {
    const size_t next = skipToken(t, i);
    if (next != i) {
      i = next;
      continue;
    }
    if (t[i] == '[') {
      open = static_cast<long>(i);
      break;
    }
    i++;
  }
  if (open < 0) return Fail(Error("launch.json: \"configurations\" is not an array"));
  const long close = matchBracket(t, static_cast<size_t>(open));
  if (close < 0) return Fail(Error("launch.json: unbalanced \"configurations\" array"));
  return std::pair{static_cast<size_t>(open), static_cast<size_t>(close)};
}

// The text up to and including the "[" and the text from the "]" on are copied as they are; only
// the array between them is rebuilt. Without an array to rebuild the result is an error, and
// writeLaunchFile then writes nothing.
Result<std::string> mergeLaunchJSON(std::string_view t, const std::vector<std::string>& entries) {
  auto found = findConfigurationsArray(t);
  if (!found) return Fail(found.error());
  const auto [open, close] = *found;
  std::vector<std::string> list = entries;
  for (const std::string& obj : topLevelObjects(t.substr(open + 1, close - open - 1))) {
    // Own entries are dropped whatever their number. This keeps repeated writes from piling up,
    // and removes machine 3 when the new list has just one machine.
    if (isOwnEntryName(jsonStringValue(obj, "name"))) continue;
    list.push_back("    " + std::string(TrimSpace(obj)));
  }
  std::string out(t.substr(0, open + 1));
  out += '\n';
  out += joinLines(list, ",\n");
  out += "\n  ";
  out += t.substr(close);
  return out;
}

// ---- the project's hints ----

std::vector<sldLabel> sldLabelsFrom(std::istream& in) {
  std::vector<sldLabel> out;
  std::string line;
  for (;;) {
    line.clear();
    int ch;
    // any tells a last line without a line break from the end of the input, where nothing was
    // read.
    bool any = false;
    while ((ch = in.get()) != EOF && ch != '\n') {
      any = true;
      // A longer line ends the whole reading, not just itself; the labels found so far are
      // returned.
      if (line.size() >= kMaxSLDLine) return out;
      line += static_cast<char>(ch);
    }
    if (ch == EOF && !any) break;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // In "game.asm|10||0|-1|32768|L|,main,+used" field 5 is the address and field 6 the kind.
    // Field 7 splits at commas into "", "main" and "+used", so the name is item 1.
    const std::vector<std::string> fields = splitAt(line, '|');
    if (fields.size() >= 8 && fields[6] == "L") {
      i64 addr = 0;
      const std::string& a = fields[5];
      auto [end, ec] = std::from_chars(a.data(), a.data() + a.size(), addr);
      if (ec == std::errc() && end == a.data() + a.size() && !a.empty()) {
        const std::vector<std::string> items = splitAt(fields[7], ',');
        if (items.size() >= 2 && !items[1].empty()) out.push_back({items[1], addr});
      }
    }
    if (ch == EOF) break;
  }
  return out;
}

std::vector<sldLabel> sldLabels(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return sldLabelsFrom(in);
}

launchHints projectHints(const std::string& folder) {
  launchHints h;
  std::vector<fs::path> slds;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".sld") slds.push_back(it->path());
  // With two SLD files there is no telling which one is the program's, so no hint is given.
  if (slds.size() != 1) return h;
  h.sldFile = slds[0].filename().string();
  fs::path bin = slds[0];
  bin.replace_extension(".bin");
  if (fs::exists(bin, ec)) h.binFile = bin.filename().string();
  std::vector<sldLabel> labels = sldLabels(slds[0].string());
  if (labels.empty()) return h;
  std::stable_sort(labels.begin(), labels.end(), [](const sldLabel& a, const sldLabel& b) { return a.addr < b.addr; });
  h.startLabel = labels.front().name;
  // The labels are sorted by address and a later match overwrites an earlier one, so the highest
  // address wins: stack_bottom at 0x8FF0 gives way to stack_top at 0x9000.
  for (const sldLabel& l : labels)
    if (ToLower(l.name).find("stack") != std::string::npos) h.stackLabel = l.name;
  return h;
}

// ---- writing ----

Result<std::string> writeLaunchFile(const std::string& folder, std::string_view host, const std::vector<int>& ports,
                                    const std::vector<std::string>& models) {
  const fs::path dir = fs::path(folder) / ".vscode";
  const std::string target = (dir / "launch.json").string();
  const launchHints hints = projectHints(folder);
  std::string text;
  auto old = ReadFile(target, kMaxLaunchFile);
  // Only a missing file may lead on to a fresh one. Any other read error stops here, or the user's
  // settings would be replaced without having been read.
  if (!old && !Is(old.error(), ErrNotExist)) return Fail(old.error());
  if (old && !old->empty()) {
    auto merged = mergeLaunchJSON(std::string_view(reinterpret_cast<const char*>(old->data()), old->size()),
                                  launchEntries(host, ports, models, hints));
    if (!merged) return Failf("{}: {}", target, merged.error().Message());
    text = std::move(*merged);
  } else {
    text = launchJSONWith(host, ports, models, hints);
  }
  // The folder is made after the merge has succeeded, so a refused merge changes nothing on disk.
  // mkdir makes just the last level: the project folder must exist.
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return Failf("mkdir {}: {}", dir.string(), ErrnoText(errno));
  // A temporary file beside the target, renamed over it: a write that fails
  // part-way leaves the old file whole.
  std::string tmp = (dir / ".launch.json.XXXXXX").string();
  // mkstemp puts the real name into tmp, which the later rename and unlink use. The file lies in
  // the target's folder because rename does not work across file systems.
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) return Failf("create {}: {}", tmp, ErrnoText(errno));
  auto failWith = [&](std::string_view what) {
    // Saved first, since close and unlink can change errno.
    const int err = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    return Failf("{} {}: {}", what, target, ErrnoText(err));
  };
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return failWith("write");
    done += static_cast<size_t>(n);
  }
  // mkstemp makes the file 0600, hence the fchmod. fsync comes before the rename so that the final
  // name does not point at data not yet on disk.
  if (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0) return failWith("write");
  ::close(fd);
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    // failWith cannot serve here: fd is closed already, and it would close it a second time.
    const int err = errno;
    ::unlink(tmp.c_str());
    return Failf("write {}: {}", target, ErrnoText(err));
  }
  return target;
}

DZRPConfig attachDZRPConfig(std::string_view host, std::vector<int> ports, std::vector<std::string> models) {
  DZRPConfig c;
  // The text is built before ports and models are moved from. It holds the placeholders, since no
  // project folder is known yet; writeLaunchFile looks the hints up when a folder is chosen.
  c.text = launchJSON(host, ports, models);
  c.host = host;
  c.ports = std::move(ports);
  c.models = std::move(models);
  return c;
}

Result<std::string> writeDZRPConfigAt(const DZRPConfig& config, const std::string& chosen) {
  fs::path folder = fs::path(chosen).parent_path();
  // Without this step a launch.json chosen inside ".vscode" would be written to ".vscode/.vscode".
  if (folder.filename() == ".vscode") folder = folder.parent_path();
  if (folder.empty()) folder = ".";
  return writeLaunchFile(folder.string(), config.host, config.ports, config.models);
}

std::vector<std::string> splitCommand(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  // begun marks a word even while it is empty, so a "" b gives three words and a run of blanks
  // gives none.
  bool begun = false;
  char quote = 0;
  for (char c : line) {
    if (quote) {
      if (c == quote)
        quote = 0;
      else
        word += c;
      continue;
    }
    if (c == ' ' || c == '\t') {
      if (begun) words.push_back(std::move(word));
      word.clear();
      begun = false;
    } else if (c == '"' || c == '\'') {
      quote = c;
      begun = true;
    } else {
      word += c;
      begun = true;
    }
  }
  if (begun) words.push_back(std::move(word));
  return words;
}

std::string writeDZRPConfigChosen(const DZRPConfig& config, const std::string& chosen) {
  auto written = writeDZRPConfigAt(config, chosen);
  if (!written) return fmt::format("The DeZog configuration could not be written: {}", written.error().Message());
  return fmt::format("DeZog configuration written to {}", *written);
}

std::string openInVSCodeChosen(const DZRPConfig& config, const std::string& chosen, std::string_view editorCommand,
                               std::vector<int>& started) {
  auto written = writeDZRPConfigAt(config, chosen);
  if (!written) return fmt::format("The DeZog configuration could not be written: {}", written.error().Message());
  const fs::path project = fs::path(*written).parent_path().parent_path();
  std::vector<std::string> words = splitCommand(editorCommand);
  if (words.empty()) words = {"code"};
  words.push_back("-n");
  words.push_back(project.string());
  std::vector<char*> argv;
  // argv holds pointers into the strings of words, so words must not change from here until the
  // spawn is done.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);  // a group of its own: it outlives the program
  pid_t pid = -1;
  // posix_spawnp looks for a bare name such as "code" in PATH, and returns the error number itself
  // instead of setting errno. Each word is passed as one argument, so a project folder with blanks
  // needs no quoting.
  const int rc = ::posix_spawnp(&pid, argv[0], nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return fmt::format("VS Code could not be started ({}): {}", words[0], ErrnoText(rc));
  started.push_back(pid);
  return fmt::format("DeZog configuration written; VS Code is opening {}", project.filename().string());
}

void reapEditors(std::vector<int>& started) {
  // waitpid gives 0 while the editor still runs, and that one stays. The process id of an ended
  // editor, or -1 for a process that cannot be waited for, removes the entry.
  std::erase_if(started, [](int pid) {
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) != 0;
  });
}

}  // namespace tarvo
