/*
 * Reads the user's list of ROM links and falls back to the built-in ones when it can't be used.
 * loadROMArchives gets the bytes, decodeEntries turns the JSON into label and url pairs, and
 * parseROMArchives trims them and passes each url through normalWebURL. Every result pairs the
 * links with a warning, which is empty when there is nothing to tell. A wrong type rejects the
 * whole document, while a blank label or an unusable url costs just that entry. romArchivesStamp
 * stands apart and gives a text that can be compared to notice a changed file.
 */
#include "app/bar/rom_archives.hpp"

#include <cctype>
#include <cerrno>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "base/file.hpp"
#include "base/text.hpp"

namespace tarvo {

namespace {

// No sensible list of links comes near this; a larger file is a read failure.
constexpr std::size_t kMaxArchivesBytes = 1 << 20;

constexpr std::string_view kLeftOutRule = "each needs a text_label and an http(s) url";

bool isHostChar(unsigned char c) {
  return std::isalnum(c) || std::string_view("-._~%!$&'()*+,;=").find(char(c)) != std::string_view::npos;
}

// Whether the authority (userinfo@host:port) names a host, with a port of
// digits when there is one.
bool hasHost(std::string_view auth) {
  // The last "@" ends the userinfo, which is dropped unchecked.
  if (const std::size_t at = auth.rfind('@'); at != std::string_view::npos) auth.remove_prefix(at + 1);
  std::string_view host = auth, port;
  if (auth.starts_with("[")) {
    const std::size_t close = auth.find(']');
    // Rejects a bracket that is never closed, and "[]" with nothing inside.
    if (close == std::string_view::npos || close == 1) return false;
    for (char c : auth.substr(1, close - 1))
      if (!std::isxdigit((unsigned char)c) && c != ':' && c != '.' && c != '%') return false;
    host = auth.substr(0, close + 1);
    const std::string_view rest = auth.substr(close + 1);
    // After the closing bracket only a port may follow: "[::1]:80" passes, "[::1]80" does not.
    if (!rest.empty() && !rest.starts_with(":")) return false;
    port = rest.empty() ? rest : rest.substr(1);
  } else {
    // Splits at the last colon, so "host:8080" gives "host" and "8080". An earlier colon stays in
    // the host and fails the character check below.
    if (const std::size_t colon = auth.rfind(':'); colon != std::string_view::npos) {
      host = auth.substr(0, colon);
      port = auth.substr(colon + 1);
    }
    for (char c : host)
      if (!isHostChar((unsigned char)c)) return false;
  }
  for (char c : port)
    if (!std::isdigit((unsigned char)c)) return false;
  // An empty port passes the loop above, but an empty host, as in ":80", is refused here.
  return !host.empty();
}

// One entry of the array as decoded: the two members, missing ones empty.
struct archiveEntry {
  std::string label, url;
};

// The array's entries; an error text when the document is no array of
// objects whose "text_label" and "url" members are strings.
std::expected<std::vector<archiveEntry>, std::string> decodeEntries(std::span<const u8> bytes) {
  // The ordered type keeps members in file order, so when two keys differ only in case the later
  // string wins.
  nlohmann::ordered_json doc;
  try {
    // Broken JSON throws, and so does an empty file; both come back as an error text.
    doc = nlohmann::ordered_json::parse(bytes.begin(), bytes.end());
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  // A document that is just null counts as an empty list, not as an error.
  if (doc.is_null()) return std::vector<archiveEntry>{};
  if (!doc.is_array()) return std::unexpected(fmt::format("the document is a JSON {}, not an array", doc.type_name()));
  std::vector<archiveEntry> entries;
  for (std::size_t i = 0; i < doc.size(); ++i) {
    const auto& e = doc[i];
    archiveEntry entry;
    if (e.is_null()) {
      // A null entry is kept as an empty one, so the caller counts it among those left out.
      entries.push_back(entry);
      continue;
    }
    if (!e.is_object())
      return std::unexpected(fmt::format("entry {} is a JSON {}, not an object", i + 1, e.type_name()));
    for (const auto& [key, value] : e.items()) {
      const std::string name = ToLower(key);
      std::string* field = name == "text_label" ? &entry.label : name == "url" ? &entry.url : nullptr;
      // Unknown members are skipped whatever their type, and a null value leaves the field as it
      // is.
      if (!field || value.is_null()) continue;
      if (!value.is_string())
        return std::unexpected(
            fmt::format("entry {}: member \"{}\" is a JSON {}, not a string", i + 1, key, value.type_name()));
      *field = value.get<std::string>();
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace

std::vector<romArchive> builtInROMArchives() {
  return {{"Andrew Owen ROM mods", "https://github.com/source-solutions/sebasic4"},
          {"World of Spectrum ROM archive", "https://worldofspectrum.org/"}};
}

// Gives the url in the form to be stored, or nothing when it is not http(s) with a host. Only the
// scheme is lower-cased; host and path keep their case.
std::optional<std::string> normalWebURL(std::string_view text) {
  // Spaces and control characters are refused anywhere in the text, so callers trim the ends
  // first.
  for (unsigned char c : text)
    if (c <= ' ' || c == 0x7F) return std::nullopt;
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !std::isalpha((unsigned char)text[0])) return std::nullopt;
  const std::string scheme = ToLower(text.substr(0, colon));
  if (scheme != "http" && scheme != "https") return std::nullopt;
  std::string_view rest = text.substr(colon + 1);
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);
  // The authority ends at the first of these. Without one authEnd is npos, and substr takes the
  // whole rest.
  const std::size_t authEnd = rest.find_first_of("/?#");
  if (!hasHost(rest.substr(0, authEnd))) return std::nullopt;
  std::string out = scheme + "://";
  for (unsigned char c : rest) {
    if (c < 0x80) {
      out += char(c);
    } else {
      // Bytes past ASCII are escaped one by one, so a two-byte UTF-8 letter such as C3 A9 becomes
      // %C3%A9.
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

std::string romArchivesStamp(const std::string& folder) {
  struct stat st {};
  // Any stat failure gives "absent", not only a missing file.
  if (stat((folder + "/" + std::string(kROMArchivesFile)).c_str(), &st) != 0) return "absent";
  const i64 nanos = i64(st.st_mtim.tv_sec) * 1'000'000'000 + i64(st.st_mtim.tv_nsec);
  // Modified at 2 s and 5 ns with 40 bytes, the file gives "2000000005:40". The size tells apart
  // two versions with the same time.
  return fmt::format("{}:{}", nanos, i64(st.st_size));
}

std::pair<std::vector<romArchive>, std::string> parseROMArchives(std::span<const u8> bytes) {
  auto entries = decodeEntries(bytes);
  if (!entries)
    return {builtInROMArchives(),
            fmt::format("{} is not a list of {{\"text_label\", \"url\"}} ({}); the standard ROM links are used",
                        kROMArchivesFile, entries.error())};
  std::vector<romArchive> links;
  int leftOut = 0;
  for (const archiveEntry& e : *entries) {
    const std::string_view label = TrimSpace(e.label);
    auto url = normalWebURL(TrimSpace(e.url));
    if (label.empty() || !url) {
      ++leftOut;
      continue;
    }
    links.push_back({std::string(label), std::move(*url)});
  }
  // Falls back only when there were entries and none was usable. An empty array gets past this and
  // gives an empty list without a warning.
  if (!entries->empty() && links.empty())
    return {builtInROMArchives(),
            fmt::format("no entry of {} has both a text_label and an http(s) url; the standard ROM links are used",
                        kROMArchivesFile)};
  std::string warning;
  if (leftOut > 0)
    warning = fmt::format("{} entr{} of {} left out: {}", leftOut, leftOut == 1 ? "y" : "ies", kROMArchivesFile,
                          kLeftOutRule);
  return {std::move(links), std::move(warning)};
}

std::pair<std::vector<romArchive>, std::string> loadROMArchives(const std::string& folder) {
  const std::string path = folder + "/" + std::string(kROMArchivesFile);
  // A folder that is missing, or a file in its place, has no links file either.
  struct stat st {};
  // Only a missing path is silent here. Other stat errors go on to ReadFile, whose failure carries
  // a message for the warning.
  if (stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) return {builtInROMArchives(), ""};
  auto bytes = ReadFile(path, kMaxArchivesBytes);
  if (!bytes) {
    // The file can disappear between the stat and the read, which is treated like a file that was
    // never there.
    if (Is(bytes.error(), ErrNotExist)) return {builtInROMArchives(), ""};
    return {builtInROMArchives(), fmt::format("{} could not be read ({}); the standard ROM links are used",
                                              kROMArchivesFile, bytes.error().Message())};
  }
  return parseROMArchives(*bytes);
}

}  // namespace tarvo
