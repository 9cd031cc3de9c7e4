// A command-line option set with the conventions of the program's command line.
//
// Options take one or two dashes ("-model", "--model"). A text or integer
// option takes its value after "=" in the same argument or as the next
// argument; an on/off option takes a value only after "=" and alone means on.
// A switch (a text option whose words include "on") takes its value as a text
// option does, and alone (last, or followed by another option) means "on".
// Parsing stops at the first argument that is not an option (one without a
// leading dash, or a lone dash) and at "--"; that argument and the rest are
// ignored. An option given twice keeps its last value. Names match exactly.
//
// Usage errors ("flag provided but not defined: -x", ...) come back from Parse
// as errors for the caller to print with the usage text; "-h" and "-help",
// unless declared, come back as an error of kind ErrHelp.
#pragma once

#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "base/error.hpp"
#include "base/types.hpp"

namespace tarvo {

// The error kind of a request for the usage text (-h, -help).
inline constexpr ErrorKind ErrHelp{"flag: help requested"};

class FlagSet {
 public:
  explicit FlagSet(std::string name) : name_(std::move(name)) {}
  FlagSet(const FlagSet&) = delete;
  FlagSet& operator=(const FlagSet&) = delete;

  // Declare an option bound to *p, which is set to the default now. Each name
  // is declared once; p must outlive the set.
  void String(std::string* p, std::string_view name, std::string_view def, std::string_view usage);
  void Int(i64* p, std::string_view name, i64 def, std::string_view usage);
  void Bool(bool* p, std::string_view name, bool def, std::string_view usage);
  void Switch(std::string* p, std::string_view name, std::string_view def, std::string_view usage);

  // Parses the arguments after the program's name. Fails with the usage
  // error's one-line text, or with ErrHelp for -h and -help.
  [[nodiscard]] Result<void> Parse(std::span<const std::string> args);

  // The usage text: "Usage of <name>:" and every option in name order.
  [[nodiscard]] std::string Usage() const;

  // The names of the options given on the command line, whatever their values.
  [[nodiscard]] const std::set<std::string>& Given() const { return given_; }

 private:
  struct flag {
    std::variant<std::string*, i64*, bool*> value;
    std::string def;  // the default as the usage text prints it
    bool zeroDefault = true;
    std::string usage;
    bool isSwitch = false;
  };
  void declare(std::string_view name, flag f);
  [[nodiscard]] Result<void> set(const std::string& name, flag& f, std::string_view value);

  std::string name_;
  std::map<std::string, flag, std::less<>> flags_;
  std::set<std::string> given_;
};

// Integer syntax of the options: optional sign, then decimal, 0x hexadecimal,
// 0 or 0o octal, 0b binary, "_" allowed between digits. Fails with
// "parse error" or "value out of range".
[[nodiscard]] Result<i64> parseOptionInt(std::string_view s);
// On/off words in any case: 1 0 t f true false on off; else "parse error".
[[nodiscard]] Result<bool> parseOptionBool(std::string_view s);

}  // namespace tarvo
