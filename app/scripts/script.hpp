// Action scripts as files: the line grammar, time offsets, the verb names
// and the order the actions run in.
//
//   auto s = ParseScriptFile("demo.kov");        // Result<Script>
//   if (!s) print("Error parsing script: {}", s.error());
//
// A line is "<offset> <verb> [args...]", or a barrier verb and its
// arguments without an offset. Offsets are frames (50 to the second), with
// the units "f", "s" and "ms". Lines starting with "#" are comments. The
// timed actions between two barriers run sorted by offset (stably); the
// barriers keep their places. Arguments are not examined here: each verb
// reads its own when it runs.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/types.hpp"

namespace tarvo {

struct Action {
  i64 Frame = 0;                  // offset in frames; 0 on a barrier line
  std::string Verb;               // lower case
  std::vector<std::string> Args;  // as written
  i64 Line = 0;                   // counted from 1
};

struct Script {
  std::vector<Action> Actions;  // in run order
};

// The verbs that hold the script until something has happened.
inline constexpr std::array<std::string_view, 7> kBarrierVerbs = {
    "wait-boot", "wait-screen", "wait-attr", "wait-mem", "wait-tape-done", "wait-stop", "gif"};

// Every verb: the 21 timed ones, then the barriers.
inline constexpr std::array<std::string_view, 28> scriptVerbs = {
    "shot",     "reset",          "tape-play", "tape-stop", "snapshot",    "snapshot-save",
    "bin",      "bin-safe",       "scr",       "quit",      "dump-screen", "expect-screen",
    "sym",      "expect-mem",     "dump-mem",  "debug",     "resume",      "type",
    "key",      "press",          "release",   "wait-boot", "wait-screen", "wait-attr",
    "wait-mem", "wait-tape-done", "wait-stop", "gif"};

// Whether verb (lower case) is one of scriptVerbs / kBarrierVerbs.
[[nodiscard]] bool isScriptVerb(std::string_view verb);
[[nodiscard]] bool isBarrierVerb(std::string_view verb);

// The longest line a script may hold.
inline constexpr std::size_t kMaxScriptLine = 64 * 1024;
// The largest script file that is read.
inline constexpr std::size_t kMaxScriptFile = 16 * 1024 * 1024;

// A time offset in frames: "100", "100f", "2s", "1.5s", "30ms"; rounded to
// the nearest frame, halves away from zero. "invalid offset %q" or
// "negative offset %q" with the word as written.
[[nodiscard]] Result<i64> parseOffset(std::string_view word);

// Reads the lines of text; path only labels the messages.
[[nodiscard]] Result<Script> parseScript(std::string_view text, std::string_view path);

// Reads the file at path with parseScript.
[[nodiscard]] Result<Script> ParseScriptFile(const std::string& path);

// Sorts the timed actions of each stretch between barriers by Frame, stably.
void sortPartitions(std::vector<Action>& actions);

// The words joined with single spaces.
[[nodiscard]] std::string joinWords(std::span<const std::string> words);

// Drops the outer double quotes of a text that is quoted as a whole and
// holds a space or a tab inside; anything else comes back unchanged.
[[nodiscard]] std::string unquote(std::string_view text);

// The text argument of words: joined with single spaces, then unquote.
[[nodiscard]] inline std::string textArgument(std::span<const std::string> words) { return unquote(joinWords(words)); }

}  // namespace tarvo
