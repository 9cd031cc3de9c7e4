// Values the application computes once when the process starts and only reads
// afterwards: compiled patterns, name lists, parsed icons, environment
// switches and key tables. startupValues() builds them on first use; the
// entry point calls it before anything else runs.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <re2/re2.h>

#include "app/icon_text.hpp"
#include "app/matrix_pos.hpp"

namespace tarvo {

struct packageValues {
  // The acknowledgements text: links, emphasis and "- **name** - text" lines.
  RE2 markdownLinkRE{R"(\[([^\]]+)\]\(([^)]+)\))"};
  RE2 markdownEmphasisRE{R"(\*+([^*]+)\*+)"};
  RE2 ackEntryRE{R"(^- \*\*(.+?)\*\*\s*(?:—|-)?\s*(.*)$)"};
  // An outside debugger's launch entry that this program wrote.
  RE2 launchNameRE{R"(^Tarvo machine [0-9]+ \()"};
  // The debugger console's disassembly and memory dump lines, and the
  // number and name tokens of an operand.
  RE2 disasmLineRE{R"(^( )([0-9A-F]{4})(  )([0-9A-F]{2}(?: [0-9A-F]{2}){0,3})( {2,})([A-Za-z.?][^ ]*)(.*)$)"};
  RE2 dumpLineRE{R"(^( )([0-9A-F]{4})(  )((?:[0-9A-F]{2} ){1,8})((?:   ){0,7} .{8})$)"};
  RE2 operandTokenRE{R"(0[xX][0-9A-Fa-f]+|\$[0-9A-Fa-f]+|[0-9][0-9A-Fa-f]*[Hh]?|[A-Za-z_][A-Za-z0-9_]*'?)"};
  // Three dot-separated decimal numbers.
  RE2 releaseVersionRE{R"(^\d+\.\d+\.\d+$)"};
  // A NEX program's base name usable as a card name.
  RE2 cardNameRE{R"(^[A-Za-z0-9_.-]{1,40}$)"};

  // TARVO_AUDIO_DEBUG / TARVO_WINDOW_DEBUG set to a non-empty value.
  bool audioDebug = false;
  bool windowDebug = false;

  // The dock's add icon, parsed once; it is drawn only when addIconErr is empty.
  icon addIcon{};
  std::optional<Error> addIconErr;

  std::set<std::string> dropAskDiskExts;
  // Register and condition names the debugger console colours as registers.
  std::set<std::string> z80RegisterNames;
  // Text beginning with a keyword is typed as that single key.
  std::map<std::string, matrixPos> typistKeywords;
  // The phantom typist's keys by state (states 0-27; most press none).
  std::array<std::vector<matrixPos>, 28> typistStateKeys;

  std::map<std::string, icon> transportSprites;
  std::map<std::string, icon> toolbarSprites;

  std::vector<std::string> themeNames;
  std::vector<std::string> fontNames;

  // Next registers whose writes first compose the picture up to the beam.
  std::array<bool, 256> rasterSyncedRegs{};

  // Appended to the help texts of -ns-graphics and -ns-storage.
  std::string nsGraphicsChoices;
  std::string nsStorageChoices;
};

// The values, built on the first call (from the environment as it is then).
[[nodiscard]] const packageValues& startupValues();

// Builds a fresh set of values from an environment lookup; startupValues()
// uses getenv. Exposed so that the environment switches can be tested.
[[nodiscard]] std::unique_ptr<packageValues> makePackageValues(const char* (*getenv)(const char*));

// The toolbar and transport icon tables; empty until their owners fill them.
[[nodiscard]] const std::map<std::string, iconText>& toolbarIconRows();
[[nodiscard]] const std::map<std::string, iconText>& transportIconRows();
// The tables parsed; an icon that fails to parse is left out.
[[nodiscard]] std::map<std::string, icon> parseToolbarSprites();
[[nodiscard]] std::map<std::string, icon> parseTransportSprites();

}  // namespace tarvo
