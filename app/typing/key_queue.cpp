// The key queue: texts and chords turned into timed matrix steps.
#include "app/typing/key_queue.hpp"

#include <algorithm>
#include <utility>

#include "base/assert.hpp"
#include "base/text.hpp"

namespace tarvo {

namespace {

// Characters typed as SYMBOL SHIFT with the key carrying the symbol's legend.
constexpr std::pair<char32_t, matrixPos> kSymbolKeys[] = {
    {U'!', {3, 0}},  {U'@', {3, 1}}, {U'#', {3, 2}}, {U'$', {3, 3}}, {U'%', {3, 4}}, {U'&', {4, 4}},
    {U'\'', {4, 3}}, {U'(', {4, 2}}, {U')', {4, 1}}, {U'_', {4, 0}}, {U'<', {2, 3}}, {U'>', {2, 4}},
    {U'?', {0, 3}},  {U';', {5, 1}}, {U'"', {5, 0}}, {U'=', {6, 1}}, {U'+', {6, 2}}, {U'-', {6, 3}},
    {U'/', {0, 4}},  {U'*', {7, 4}}, {U',', {7, 3}}, {U'.', {7, 2}}, {U':', {0, 1}},
};

// Each half-row's keys from bit 0 outward.
constexpr std::string_view kRowKeys[8] = {"\0zxcv", "asdfg", "qwert", "12345", "09876", "poiuy", "\0lkjh", "\0\0mnb"};

bool isLetter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

}  // namespace

std::optional<matrixPos> plainCharKey(char32_t c) {
  if (c == U' ') return kSpaceKey;
  if (c == U'\n') return kEnterKey;
  // The upper bound matters because the table search narrows c to char: 0x161 would otherwise
  // become 0x61 and type as a.
  if (c == 0 || c > 0x7F) return std::nullopt;
  for (u8 r = 0; r < 8; r++)
    for (u8 b = 0; b < 5; b++)
      if (kRowKeys[r][b] == char(c)) return matrixPos{r, b};
  return std::nullopt;
}

std::optional<matrixPos> symbolShiftKey(char32_t c) {
  for (const auto& [ch, k] : kSymbolKeys)
    if (ch == c) return k;
  return std::nullopt;
}

std::optional<std::vector<matrixPos>> namedKey(std::string_view name) {
  static const std::map<std::string_view, std::vector<matrixPos>> names = {
      {"enter", {kEnterKey}},
      {"space", {kSpaceKey}},
      {"caps", {kCapsShift}},
      {"sym", {kSymbolShift}},
      {"delete", {kCapsShift, {4, 0}}},
      {"edit", {kCapsShift, {3, 0}}},
      {"break", {kCapsShift, kSpaceKey}},
      {"left", {kCapsShift, {3, 4}}},
      {"down", {kCapsShift, {4, 4}}},
      {"up", {kCapsShift, {4, 3}}},
      {"right", {kCapsShift, {4, 2}}},
  };
  auto it = names.find(name);
  if (it == names.end()) return std::nullopt;
  return it->second;
}

// Keywords are tried in the map's order and the first fit wins, so with both GO and GO TO in the
// map the text "GO TO" would give GO. Only the text is upper-cased, so a keyword holding
// lower-case letters never matches.
KeywordMatch matchKeyword(std::u32string_view chars, const std::map<std::string, matrixPos>& keywords) {
  for (const auto& [kw, pos] : keywords) {
    if (chars.size() < kw.size()) continue;
    bool eq = true;
    for (std::size_t i = 0; i < kw.size() && eq; i++) {
      char32_t c = chars[i];
      if (c >= U'a' && c <= U'z') c -= 32;
      eq = c == char32_t(u8(kw[i]));
    }
    if (!eq) continue;
    // "LOADER" is refused here, while "LOAD1" and "LOAD \"\"" pass, since only an ASCII letter
    // continues a word.
    if (chars.size() > kw.size() && isLetter(chars[kw.size()])) continue;
    return {kw, pos, true};
  }
  return {};
}

std::u32string decodeUTF8(std::string_view s) {
  std::u32string out;
  while (!s.empty()) {
    const Utf8Rune r = DecodeUTF8Rune(s);
    out.push_back(r.cp);
    s.remove_prefix(std::size_t(r.size));
  }
  return out;
}

// A step of 0 frames would never end: the countdown in Step would go from 0 to -1, miss the 1 that
// advances idx, and stay on that step.
KeyQueue::KeyQueue(int hold, int gap) : hold(hold), gap(gap) { TARVO_ASSERT(hold >= 1 && gap >= 1); }

// A key pressed again right after itself is released for one hold longer
// first, so that the ROM's key repeat sees two presses.
void KeyQueue::releaseLonger() {
  // With hold 10 and gap 5 the release before the repeated key grows from 5 to 15 frames.
  if (!steps.empty() && steps.back().keys.empty()) steps.back().frames += hold;
}

void KeyQueue::press(matrixPos k) {
  if (lastKeys.size() == 1 && lastKeys[0] == k) releaseLonger();
  steps.push_back({{k}, hold});
  steps.push_back({{}, gap});
  lastKeys = {k};
}

namespace {

// Text beginning with a keyword is typed as that single key.
const std::map<std::string, matrixPos>& typistKeywords() {
  static const std::map<std::string, matrixPos> keywords = {{"LOAD", matrixPos{6, 3}}};
  return keywords;
}

}  // namespace

int KeyQueue::EnqueueText(std::string_view text) {
  const std::u32string chars = decodeUTF8(text);
  const auto& keywords = typistKeywords();
  int untypeable = 0;
  bool atStart = true;
  for (std::size_t i = 0; i < chars.size();) {
    if (atStart) {
      if (auto m = matchKeyword(std::u32string_view(chars).substr(i), keywords); m.found) {
        press(m.pos);
        atStart = false;
        // Keywords are ASCII, so their size in bytes is also the number of code points to skip.
        i += m.keyword.size();
        continue;
      }
    }
    char32_t c = chars[i++];
    // Only the plain lookup folds case, so "A" and "a" press the same key without a shift.
    char32_t lower = c >= U'A' && c <= U'Z' ? c + 32 : c;
    if (auto k = plainCharKey(lower)) {
      press(*k);
      atStart = atStart && c == U' ';
    } else if (auto s = symbolShiftKey(c)) {
      // The shift goes down alone first. In a repeated symbol this also keeps the symbol's key up
      // for gap plus hold, 15 frames at 10 and 5, without a call to releaseLonger.
      steps.push_back({{kSymbolShift}, hold});
      steps.push_back({{kSymbolShift, *s}, hold});
      steps.push_back({{}, gap});
      lastKeys = {kSymbolShift, *s};
      atStart = false;
    } else {
      // A skipped character leaves atStart as it was, so a tab before LOAD still lets the keyword
      // match.
      untypeable++;
    }
  }
  return untypeable;
}

void KeyQueue::EnqueueChord(std::span<const matrixPos> keys) {
  // Only a shift given first gets its own hold; the same two keys in the other order go down
  // together.
  if (keys.size() == 2 && (keys[0] == kCapsShift || keys[0] == kSymbolShift)) {
    steps.push_back({{keys[0]}, hold});
    steps.push_back({{keys[0], keys[1]}, hold});
    steps.push_back({{}, gap});
    lastKeys.assign(keys.begin(), keys.end());
    return;
  }
  // The comparison follows the order of the keys, so a chord listed in another order does not
  // count as a repeat.
  if (!keys.empty() && std::ranges::equal(keys, lastKeys)) releaseLonger();
  steps.push_back({{keys.begin(), keys.end()}, hold});
  steps.push_back({{}, gap});
  lastKeys.assign(keys.begin(), keys.end());
}

bool KeyQueue::pressBegins(std::size_t i) const {
  return i < steps.size() && !steps[i].keys.empty() && (i == 0 || steps[i - 1].keys.empty());
}

// For a symbol's steps (shift, shift with key, release) starting at 0 this returns 2, the index of
// the release.
std::size_t KeyQueue::pressEnd(std::size_t i) const {
  while (i < steps.size() && !steps[i].keys.empty()) i++;
  return i;
}

u8 KeyQueue::pressCode(std::size_t i) const {
  // The key struck with the shifts, in the last step of the press.
  const std::size_t end = pressEnd(i);
  if (end == i) return 0;
  for (matrixPos k : steps[end - 1].keys)
    if (k != kCapsShift && k != kSymbolShift) return RomKeyCode(k);
  return 0;
}

// Either holds the queue back for a frame, writing the matrix itself and leaving idx alone, or
// hands the frame to the plain Step, which alone advances.
bool KeyQueue::Step(std::array<u8, 8>& keyboard, const RomKeyboard& rom) {
  if (idx >= steps.size()) return false;
  frames_++;
  if (rom.editorWaits) {
    editorSeen_ = true;
    editorAt_ = frames_;
  }
  const bool editor = editorSeen_ && frames_ - editorAt_ < kEditorBusyFrames;
  if (remaining == 0 && pressBegins(idx)) {
    // The next keys wait for the editor to wait for them with a slot free.
    const u8 code = pressCode(idx);
    // A code of 0 has no slot to wait for, so the editor waiting is enough. Once late_ reaches the
    // limit the press goes ahead regardless, so the queue cannot stall.
    if (editor && !(rom.editorWaits && (code == 0 || rom.CanTake(code))) && late_ < kEditorWaitLimit) {
      late_++;
      keyboard.fill(0x1F);
      return true;
    }
    // Decided once per press and kept through its later steps, because the editor stops waiting as
    // soon as it has the key.
    forEditor_ = editor;
    late_ = 0;
  }
  // Works out the frames left without starting the step, which the plain Step still has to do.
  const int left = remaining == 0 ? steps[idx].frames : remaining;
  if (forEditor_ && left == 1 && pressEnd(idx) == idx + 1) {
    // The last frame of the press: the keys stay down until the ROM
    // remembers their key, which it does from the scan that takes it.
    const u8 code = pressCode(idx);
    if (code != 0 && !rom.Remembers(code) && late_ < kTakeLimit) {
      late_++;
      // Keeps the step on its last frame for the next call. With a hold of 1, remaining would
      // otherwise still be 0 and the press would be taken for a new one.
      remaining = 1;
      keyboard.fill(0x1F);
      for (matrixPos k : steps[idx].keys)
        if (k.row < 8 && k.col < 5) keyboard[k.row] &= u8(~(1u << k.col));
      return true;
    }
    late_ = 0;
  }
  return Step(keyboard);
}

int KeyQueue::LineTyped() const {
  int n = 0;
  // A step under way counts from its first frame, although idx has not passed it yet.
  const std::size_t stepped = std::min(steps.size(), idx + (remaining > 0 ? 1 : 0));
  for (std::size_t i = 0; i < stepped; i++)
    for (matrixPos k : steps[i].keys) {
      // A key held on from the step before was counted there.
      if (k == kCapsShift || k == kSymbolShift ||
          (i > 0 && std::ranges::find(steps[i - 1].keys, k) != steps[i - 1].keys.end()))
        continue;
      n = k == kEnterKey ? 0 : n + 1;
    }
  return n;
}

bool KeyQueue::Step(std::array<u8, 8>& keyboard) {
  if (idx >= steps.size()) return false;
  const keyStep& s = steps[idx];
  if (remaining == 0) remaining = s.frames;
  // A set bit means a key is up, so 0x1F releases a half-row's five keys and each held key clears
  // its bit.
  keyboard.fill(0x1F);
  for (matrixPos k : s.keys)
    if (k.row < 8 && k.col < 5) keyboard[k.row] &= u8(~(1u << k.col));
  // Reaching 0 also marks the next step as not started, so its frames are loaded on the next call.
  if (remaining-- == 1) idx++;
  // The call that plays the last frame already returns false, though it has written the matrix.
  return idx < steps.size();
}

}  // namespace tarvo
