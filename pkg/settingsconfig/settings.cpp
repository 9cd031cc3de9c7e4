// The settings record's schema, its reading and writing as JSON, and accessors.
#include "pkg/settingsconfig/settings.hpp"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/assert.hpp"
#include "base/text.hpp"
#include "validation/builders/builders.hpp"

namespace settingsconfig {

namespace b = validation::builders;

namespace {

// The largest integer a JSON number holds exactly (2^53 - 1); it fits every
// integer field, so a valid file always reads into the record.
constexpr double kMaxInteger = 9007199254740991.0;

std::shared_ptr<b::NumberSchema> integer(double min, double max = kMaxInteger) {
  return b::Number()->Integer()->Min(min)->Max(max);
}

std::shared_ptr<b::StringSchema> oneOf(std::vector<std::string> words) { return b::String()->Enum(std::move(words)); }

std::shared_ptr<b::ArraySchema> pathList() { return b::Array()->MaxItems(100)->Elements(b::String()->MinLength(1)); }

// Every path field of the record, each through f (a list element by element).
template <class S, class F>
void eachPath(S& s, F&& f) {
  // Encode and parseAndValidate escape and unescape through this list, so a path field left out of
  // it would be stored raw, and bytes that are not UTF-8 would make Encode fail.
  for (auto* list : {&s.RecentSnapshots, &s.RecentFiles, &s.RecentTapes})
    for (auto& p : *list) f(p);
  f(s.OpenFolder);
  f(s.DiskFolder);
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// JSON strings must be UTF-8, but a path may hold other bytes. A byte that is not valid UTF-8
// becomes NUL and two hex digits, and the rest is copied: a, 0xFF, b turns into a, NUL, f, f, b.
// NUL itself is escaped too, as NUL, 0, 0, so that UnescapePath can tell a marker from data.
std::string EscapePath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  while (!path.empty()) {
    const tarvo::Utf8Rune r = tarvo::DecodeUTF8Rune(path);
    // A bad byte decodes as U+FFFD with size 1, while a real U+FFFD in the path takes three bytes
    // and is copied as it stands.
    const bool stray = r.cp == U'\uFFFD' && r.size == 1;
    if (stray || path.front() == '\0') {
      out += '\0';
      out += fmt::format("{:02x}", static_cast<unsigned char>(path.front()));
    } else {
      out.append(path.substr(0, size_t(r.size)));
    }
    path.remove_prefix(size_t(r.size));
  }
  return out;
}

// The inverse of EscapePath. A NUL not followed by two hex digits is kept as an ordinary
// character, so malformed text passes through without an error.
std::string UnescapePath(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); i++) {
    const int hi = text[i] == '\0' && i + 2 < text.size() ? hexDigit(text[i + 1]) : -1;
    const int lo = hi >= 0 ? hexDigit(text[i + 2]) : -1;
    if (lo < 0) {
      out += text[i];
      continue;
    }
    // For NUL, e, 9 this is 14 * 16 + 9 = 233, the byte 0xE9; the loop's own step then passes the
    // third character.
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

// Version, theme, font, zoom, scale and menu bar must be present; the other fields may be missing,
// and many have an accessor below that supplies a default. Some word lists and ranges are repeated
// there, so a change here has to be made in both places.
std::shared_ptr<validation::Schema> Schema(const std::vector<std::string>& themeNames,
                                           const std::vector<std::string>& fontNames) {
  auto fileDialog = b::Object()
                        ->Field("hidden", b::Bool())
                        ->Field("details", b::Bool())
                        ->Field("sort", oneOf({"name", "size", "date", "type"}))
                        ->Field("descending", b::Bool());
  return b::Object()
      ->Field("version", integer(1)->Required())
      ->Field("theme", oneOf(themeNames)->Required())
      ->Field("font", oneOf(fontNames)->Required())
      ->Field("fontZoom", integer(1, 3)->Required())
      ->Field("displayScale", integer(1, 5)->Required())
      ->Field("fixedMenuBar", b::Bool()->Required())
      ->Field("toolbar", b::Bool())
      ->Field("dock", b::Bool())
      ->Field("multi", b::Bool())
      ->Field("stopAnimation", b::Bool())
      ->Field("tapeAutoload", b::Bool())
      ->Field("drop", oneOf({"ask", "copy", "run"}))
      ->Field("dropShift", oneOf({"ask", "copy", "run"}))
      ->Field("snapshotStart", oneOf({"paused", "play"}))
      ->Field("tapeDeck", oneOf({"off", "top", "bottom"}))
      ->Field("tapeCassette", oneOf({"small", "big", "hidden"}))
      ->Field("escape", oneOf({"off", "close", "query", "on"}))
      ->Field("microdigital", oneOf({"spanish", "portuguese"}))
      ->Field("debuggerColours", oneOf({"off", "mocha", "macchiato", "frappe"}))
      ->Field("debuggerLineGap", integer(0, 10))
      ->Field("debuggerRunBudget", integer(1, 100))
      ->Field("vscodeCommand", b::String())
      ->Field("recentSnapshots", pathList())
      ->Field("recentFiles", pathList())
      ->Field("recentTapes", pathList())
      ->Field("openFolder", b::String()->MinLength(1))
      ->Field("diskFolder", b::String()->MinLength(1))
      ->Field("fileDialog", fileDialog);
}

// The schema is checked first, so a decoding failure afterwards points to a mismatch between
// schema and record, not to the user's file. Paths are unescaped last, so the schema sees their
// stored form.
tarvo::Result<Settings> parseAndValidate(std::string_view data, const std::vector<std::string>& themeNames,
                                         const std::vector<std::string>& fontNames) {
  auto parsed = validation::ParseStrictObject(data, *Schema(themeNames, fontNames));
  if (!parsed) return tarvo::Fail(parsed.error());
  const nlohmann::ordered_json& doc = *parsed;
  auto rec = jsonrecord::Decode<Settings>(doc);
  if (!rec)
    return tarvo::Fail(tarvo::Wrap("internal error: valid-schema JSON failed to unmarshal into Settings", rec.error()));
  eachPath(*rec, [](std::string& p) { p = UnescapePath(p); });
  return rec;
}

const Settings& DefaultSettings() {
  // Built once, on the first call, and shared by later ones. The default document is read without
  // the schema and its paths are not unescaped, so it must fit the record by itself.
  static const Settings def = [] {
    auto rec = jsonrecord::Decode<Settings>(nlohmann::ordered_json::parse(DefaultDocument));
    TARVO_ASSERT(rec.has_value());
    return *rec;
  }();
  return def;
}

tarvo::Result<std::string> Encode(const Settings& settings) {
  // Work on a copy, so the caller's record keeps its raw paths.
  Settings stored = settings;
  eachPath(stored, [](std::string& p) { p = EscapePath(p); });
  try {
    // Escaped paths are valid UTF-8, so a refusal here comes from another string field, such as
    // VSCodeCommand.
    return jsonrecord::Encode(stored).dump(2) + "\n";
  } catch (const nlohmann::json::exception& e) {
    // The writer refuses strings that are not UTF-8.
    return tarvo::Fail(tarvo::Wrap("could not encode settings", tarvo::Error(validation::JSONMessage(e.what()))));
  }
}

// --- accessors -------------------------------------------------------------

namespace {

bool onUnlessOff(const std::optional<bool>& v) { return v.value_or(true); }

// An empty field counts as not set. Any other text is returned as it is, unlike in allowedOr,
// which falls back for words outside its list.
std::string orDefault(const Settings* s, std::string Settings::*field, std::string_view fallback) {
  if (s == nullptr || (s->*field).empty()) return std::string(fallback);
  return s->*field;
}

std::string allowedOr(const Settings* s, std::string Settings::*field, std::initializer_list<std::string_view> words,
                      std::string_view fallback) {
  if (s != nullptr && std::find(words.begin(), words.end(), s->*field) != words.end()) return s->*field;
  return std::string(fallback);
}

}  // namespace

// These four switches are on unless the record says false; a null record or a missing field gives
// true.
bool DockOn(const Settings* s) { return s == nullptr || onUnlessOff(s->Dock); }
bool MultiOn(const Settings* s) { return s == nullptr || onUnlessOff(s->Multi); }
bool StopAnimationOn(const Settings* s) { return s == nullptr || onUnlessOff(s->StopAnimation); }
bool TapeAutoloadOn(const Settings* s) { return s == nullptr || onUnlessOff(s->TapeAutoload); }
std::string DropAction(const Settings* s) { return orDefault(s, &Settings::Drop, "ask"); }
std::string DropShiftAction(const Settings* s) { return orDefault(s, &Settings::DropShift, "run"); }
std::string SnapshotStartAction(const Settings* s) { return orDefault(s, &Settings::SnapshotStart, "paused"); }
std::string TapeDeckWord(const Settings* s) { return orDefault(s, &Settings::TapeDeck, "top"); }
std::string TapeCassetteWord(const Settings* s) { return orDefault(s, &Settings::TapeCassette, "big"); }
std::string EscapeWord(const Settings* s) {
  return allowedOr(s, &Settings::Escape, {"off", "close", "query", "on"}, "off");
}
std::string MicrodigitalWord(const Settings* s) {
  // Spanish, empty and unknown words end alike in the fallback, so one listed word is enough.
  return allowedOr(s, &Settings::Microdigital, {"portuguese"}, "spanish");
}
std::string DebugColoursWord(const Settings* s) {
  return allowedOr(s, &Settings::DebugColours, {"off", "mocha", "macchiato", "frappe"}, "mocha");
}
i64 DebugLineGapPixels(const Settings* s) { return s == nullptr ? 0 : std::clamp<i64>(s->DebugLineGap, 0, 10); }
i64 DebugBudgetMillions(const Settings* s) {
  // Zero means not set and gives 20, so the clamp applies to other values: 150 becomes 100 and -5
  // becomes 1. In the line gap above, zero is a real value and is kept.
  if (s == nullptr || s->DebugBudget == 0) return 20;
  return std::clamp<i64>(s->DebugBudget, 1, 100);
}
std::string VSCodeCommandLine(const Settings* s) {
  if (s == nullptr) return "code";
  // Trimmed first, so a command of blanks alone also gives code.
  const std::string_view c = tarvo::TrimSpace(s->VSCodeCommand);
  return c.empty() ? "code" : std::string(c);
}
// Each call returns a copy, so a caller's edits leave the record as it was; a null record gives an
// empty list.
std::vector<std::string> RecentSnapshotPaths(const Settings* s) {
  return s ? s->RecentSnapshots : std::vector<std::string>{};
}
std::vector<std::string> RecentFilePaths(const Settings* s) { return s ? s->RecentFiles : std::vector<std::string>{}; }
std::vector<std::string> RecentTapePaths(const Settings* s) { return s ? s->RecentTapes : std::vector<std::string>{}; }
std::string OpenFolderPath(const Settings* s) { return s ? s->OpenFolder : std::string(); }
std::string DiskFolderPath(const Settings* s) { return s ? s->DiskFolder : std::string(); }

}  // namespace settingsconfig
