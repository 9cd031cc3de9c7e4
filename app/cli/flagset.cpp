/*
 * Parses command line options into variables owned by the caller. Declaring an option writes its
 * default through the given pointer and records the pointer, so the declarations must come before
 * parsing and the variables must still be alive when it runs. Parsing walks the arguments, finds
 * the declared entry, decides whether the value comes from the same argument, the next one or
 * none, and hands it to one setter, which converts it by the variable's type. The usage text is
 * built from the same entries.
 */
#include "app/cli/flagset.hpp"

#include <fmt/format.h>

#include "base/assert.hpp"
#include "base/quote.hpp"

namespace tarvo {
namespace {

// Handles ASCII letters only and does not depend on the locale.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Underscores may only separate digits, or follow a base prefix.
bool underscoreOK(std::string_view s) {
  // Remembers the kind of the last character: '^' for the start, '0' for a digit or base prefix,
  // '_' for an underscore and '!' for anything else. An underscore is fine only straight after
  // '0'.
  char saw = '^';
  std::size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' && (lower(s[1]) == 'b' || lower(s[1]) == 'o' || lower(s[1]) == 'x')) {
    i = 2;
    // The prefix counts as a digit, which lets "0x_1F" pass.
    saw = '0';
    hex = lower(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    char c = s[i];
    if ((c >= '0' && c <= '9') || (hex && lower(c) >= 'a' && lower(c) <= 'f')) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  // An underscore at the end, as in "10_", has no digit after it and fails.
  return saw != '_';
}

Error parseErr() { return Error("parse error"); }
Error rangeErr() { return Error("value out of range"); }

}  // namespace

// Takes an optional sign, then a base prefix, then digits. A plain leading zero means octal, so
// "010" is 8, while "0x10" is 16.
Result<i64> parseOptionInt(std::string_view s0) {
  std::string_view s = s0;
  if (s.empty()) return Fail(parseErr());
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return Fail(parseErr());
  unsigned base = 10;
  if (s[0] == '0') {
    // A prefix needs at least one character after it. "0x" alone falls through to the octal case,
    // where the x is refused as a digit.
    if (s.size() >= 3 && lower(s[1]) == 'x') {
      base = 16;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && lower(s[1]) == 'o') {
      base = 8;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && lower(s[1]) == 'b') {
      base = 2;
      s.remove_prefix(2);
    } else {
      base = 8;
      s.remove_prefix(1);
      if (s.empty()) return 0;
    }
  }
  u64 n = 0;
  bool underscores = false;
  for (char c : s) {
    unsigned d;
    // Underscores are skipped here and their positions are checked once after the loop, on the
    // full text with its sign and prefix.
    if (c == '_') {
      underscores = true;
      continue;
    }
    if (c >= '0' && c <= '9')
      d = unsigned(c - '0');
    else if (lower(c) >= 'a' && lower(c) <= 'z')
      d = unsigned(lower(c) - 'a' + 10);
    else
      return Fail(parseErr());
    if (d >= base) return Fail(parseErr());
    // Tests for overflow before it happens: n * base + d fits in 64 bits exactly when n is at most
    // (max - d) / base.
    if (n > (~u64(0) - d) / base) return Fail(rangeErr());
    n = n * base + d;
  }
  if (underscores && !underscoreOK(s0)) return Fail(parseErr());
  if (!neg && n > u64(INT64_MAX)) return Fail(rangeErr());
  // The negative side reaches one further than the positive: -9223372036854775808 is valid,
  // +9223372036854775808 is not.
  if (neg && n > u64(INT64_MAX) + 1) return Fail(rangeErr());
  // Negating while still unsigned avoids signed overflow for the lowest value, whose magnitude
  // does not fit in an i64.
  return neg ? i64(0 - n) : i64(n);
}

Result<bool> parseOptionBool(std::string_view s) {
  std::string w(s);
  for (char& c : w) c = lower(c);
  if (w == "1" || w == "t" || w == "true" || w == "on") return true;
  if (w == "0" || w == "f" || w == "false" || w == "off") return false;
  return Fail(parseErr());
}

void FlagSet::declare(std::string_view name, flag f) {
  auto [it, fresh] = flags_.emplace(std::string(name), std::move(f));
  // emplace keeps the first entry when a name is declared twice, so the assertion treats a
  // duplicate as a programming error.
  TARVO_ASSERT(fresh);
}

void FlagSet::String(std::string* p, std::string_view name, std::string_view def, std::string_view usage) {
  *p = std::string(def);
  declare(name, flag{p, Quote(def), def.empty(), std::string(usage)});
}

void FlagSet::Int(i64* p, std::string_view name, i64 def, std::string_view usage) {
  *p = def;
  declare(name, flag{p, fmt::format("{}", def), def == 0, std::string(usage)});
}

void FlagSet::Bool(bool* p, std::string_view name, bool def, std::string_view usage) {
  *p = def;
  declare(name, flag{p, def ? "true" : "false", !def, std::string(usage)});
}

// Declares a text option that may also stand alone, in which case parsing stores "on".
void FlagSet::Switch(std::string* p, std::string_view name, std::string_view def, std::string_view usage) {
  *p = std::string(def);
  declare(name, flag{p, Quote(def), def.empty(), std::string(usage), true});
}

// A value that does not convert returns before the write, so the variable keeps what it had and
// the name is not marked as given.
Result<void> FlagSet::set(const std::string& name, flag& f, std::string_view value) {
  if (auto** s = std::get_if<std::string*>(&f.value)) {
    **s = std::string(value);
  } else if (auto** n = std::get_if<i64*>(&f.value)) {
    auto v = parseOptionInt(value);
    if (!v) return Failf("invalid value {} for flag -{}: {}", Quote(value), name, v.error());
    **n = *v;
  } else {
    auto v = parseOptionBool(value);
    if (!v) return Failf("invalid boolean value {} for -{}: {}", Quote(value), name, v.error());
    *std::get<bool*>(f.value) = *v;
  }
  given_.insert(name);
  return {};
}

// Stops with success at the first argument that is not an option, a lone "-" included. On an
// error, options already read keep their new values.
Result<void> FlagSet::Parse(std::span<const std::string> args) {
  std::size_t i = 0;
  while (i < args.size()) {
    const std::string& s = args[i];
    if (s.size() < 2 || s[0] != '-') return {};
    std::size_t dashes = 1;
    if (s[1] == '-') {
      if (s.size() == 2) return {};  // "--" ends the options
      dashes = 2;
    }
    std::string_view name = std::string_view(s).substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') return Failf("bad flag syntax: {}", s);
    ++i;
    bool hasValue = false;
    std::string_view value;
    // The first equals sign splits name from value, so "-multi=next=card-01" passes on
    // "next=card-01" whole.
    if (auto eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      hasValue = true;
    }
    auto it = flags_.find(name);
    if (it == flags_.end()) {
      // Checked only after the lookup fails, so a program can declare its own help or h option.
      if (name == "help" || name == "h") return Fail(Error(ErrHelp));
      return Failf("flag provided but not defined: -{}", name);
    }
    // A bool never takes the next argument: in "-x false" it becomes true, and "false" then ends
    // the options. Turning it off needs "-x=false".
    if (std::holds_alternative<bool*>(it->second.value)) {
      if (auto r = set(it->first, it->second, hasValue ? value : "true"); !r) return r;
      continue;
    }
    // A switch takes the next argument as its value unless that begins with a dash or there is
    // none. A value that begins with a dash must be joined with an equals sign.
    if (!hasValue && it->second.isSwitch && (i >= args.size() || args[i].starts_with("-"))) {
      if (auto r = set(it->first, it->second, "on"); !r) return r;
      continue;
    }
    if (!hasValue) {
      if (i >= args.size()) return Failf("flag needs an argument: -{}", name);
      // Other options take the next argument whatever it looks like, so a negative number such as
      // -5 works as a value.
      value = args[i++];
    }
    if (auto r = set(it->first, it->second, value); !r) return r;
  }
  return {};
}

std::string FlagSet::Usage() const {
  std::string out = fmt::format("Usage of {}:\n", name_);
  for (const auto& [name, f] : flags_) {
    out += "  -" + name;
    if (std::holds_alternative<std::string*>(f.value)) out += " string";
    if (std::holds_alternative<i64*>(f.value)) out += " int";
    out += "\n    \t" + f.usage;
    // A default that is empty, 0 or false is left out of the text.
    if (!f.zeroDefault) out += fmt::format(" (default {})", f.def);
    out += "\n";
  }
  return out;
}

}  // namespace tarvo
