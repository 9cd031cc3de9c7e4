/*
 * Builds the start-up values and hands them out read-only. makePackageValues fills a fresh set
 * using the lookup it is given: it checks the patterns first, then sets the switches, icons, name
 * lists, key tables and register flags. startupValues keeps one such set in a static, built from
 * the real environment on the first call, so later changes to the environment do not reach it.
 */
#include "app/startup_values.hpp"

#include <cstdlib>
#include <memory>

#include "base/assert.hpp"

namespace tarvo {
namespace {

// std::getenv returns char*, so its address does not fit the lookup's pointer type; this wrapper
// has the right signature.
const char* processEnv(const char* name) { return std::getenv(name); }

std::string joinComma(std::initializer_list<std::string_view> items) {
  std::string out;
  for (auto s : items) {
    // The test is on out, not on the position, so an empty first item leaves no leading comma.
    if (!out.empty()) out += ", ";
    out += s;
  }
  return out;
}

}  // namespace

const std::map<std::string, iconText>& toolbarIconRows() {
  static const std::map<std::string, iconText> table;
  return table;
}

const std::map<std::string, iconText>& transportIconRows() {
  static const std::map<std::string, iconText> table;
  return table;
}

std::map<std::string, icon> parseToolbarSprites() { return parseIconTable(toolbarIconRows()); }
std::map<std::string, icon> parseTransportSprites() { return parseIconTable(transportIconRows()); }

std::unique_ptr<packageValues> makePackageValues(const char* (*getenv)(const char*)) {
  auto v = std::make_unique<packageValues>();
  // RE2 reports a bad pattern through ok() instead of throwing; a pattern added to packageValues
  // must be listed here too to be checked.
  for (const RE2* re : {&v->markdownLinkRE, &v->markdownEmphasisRE, &v->ackEntryRE, &v->launchNameRE,
                        &v->disasmLineRE, &v->dumpLineRE, &v->operandTokenRE, &v->releaseVersionRE,
                        &v->cardNameRE})
    TARVO_ASSERT_MSG(re->ok(), re->pattern().c_str());

  auto set = [&](const char* name) {
    const char* s = getenv(name);
    return s != nullptr && *s != '\0';
  };
  v->audioDebug = set("TARVO_AUDIO_DEBUG");
  v->windowDebug = set("TARVO_WINDOW_DEBUG");

  auto add = parseIcon(addIconRows);
  v->addIcon = add.rows;
  v->addIconErr = add.err;

  v->dropAskDiskExts = {".dsk"};
  v->z80RegisterNames = {"A",  "B",  "C",  "D",   "E",   "H",   "L",   "I",  "R",  "AF",
                         "AF'", "BC", "DE", "HL",  "SP",  "PC",  "IX",  "IY", "IXH", "IXL",
                         "IYH", "IYL", "NZ", "Z",  "NC",  "PO",  "PE",  "P",  "M"};
  v->typistKeywords = {{"LOAD", matrixPos{6, 3}}};

  const matrixPos J{6, 3}, symShift{7, 1}, P{5, 0}, enter{6, 0}, L{6, 1}, O{5, 1}, A{1, 0}, D{1, 2},
      capsShift{0, 0}, I{5, 2}, C{0, 3}, E{2, 2}, six{4, 4}, T{2, 4}, Z{0, 1};
  auto& k = v->typistStateKeys;
  // States 8 to 11 spell L, O, A, D and 14 to 17 C, O, D, E. States not assigned here keep an
  // empty list.
  k[2] = {J};
  k[3] = k[4] = {symShift, P};
  k[5] = k[6] = k[21] = {enter};
  k[8] = k[25] = {L};
  k[9] = k[15] = k[26] = {O};
  k[10] = {A};
  k[11] = k[16] = {D};
  k[12] = {capsShift, symShift};
  k[13] = {I};
  k[14] = {C};
  k[17] = {E};
  k[20] = {capsShift, six};
  k[23] = {T};
  k[24] = {symShift, Z};

  v->transportSprites = parseTransportSprites();
  v->toolbarSprites = parseToolbarSprites();

  v->themeNames = {"Dark", "Light", "Spectrum"};
  v->fontNames = {"Sinclair", "SinclairNarrow", "TomThumb", "Spleen", "Cozette", "Creep", "HaxorMedium"};

  auto flag = [&](int from, int to) {
    // Both ends are included: flag(0x26, 0x27) marks two registers.
    for (int r = from; r <= to; ++r) v->rasterSyncedRegs[std::size_t(r)] = true;
  };
  flag(0x12, 0x1C);
  flag(0x26, 0x27);
  flag(0x2F, 0x33);
  flag(0x35, 0x39);
  flag(0x41, 0x44);
  flag(0x4A, 0x4C);
  flag(0x68, 0x6C);
  flag(0x6E, 0x71);
  flag(0x75, 0x79);

  v->nsGraphicsChoices = joinComma({"mode-timex-001-hicolour", "mode-tarvo-01", "mode-tarvo-02"});
  v->nsStorageChoices = joinComma({"storage-tarvo-posix"});
  return v;
}

const packageValues& startupValues() {
  static const std::unique_ptr<packageValues> values = makePackageValues(processEnv);
  return *values;
}

}  // namespace tarvo
