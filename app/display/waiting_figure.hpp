// The waiting figure of an empty window: a handful of small pictures played by
// a timed script, drawn on the backdrop while the machine in front is stopped.
//
// Script text: "#" starts a comment; blank lines are skipped; a line "loop"
// ends the intro (played once) and starts the repeating part; every other
// line is "<picture> <seconds>" with 0 <= picture < count and 0 < seconds <= 60.
// Without "loop" every step repeats. A script that breaks any rule is ignored
// as a whole.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/display/sprite_fs.hpp"
#include "gfx/texture.hpp"

namespace tarvo {

struct waitStep {
  i64 frame = 0;
  double secs = 0;
  bool operator==(const waitStep&) const = default;
};

struct waitScript {
  std::vector<waitStep> intro;
  std::vector<waitStep> loop;
  // The picture number for t seconds after the start (0 without a repeating part).
  [[nodiscard]] i64 at(double t) const;
};

// The script in text for count pictures; nothing when it breaks a rule or has
// no repeating step.
[[nodiscard]] std::optional<waitScript> parseWaitScript(std::string_view text, i64 count);

// The pictures "frame*.png" of the folder in name order, and its script
// ("sequence.txt", else every picture for 0.2 s). No pictures at all when
// there is none or any one cannot be read.
[[nodiscard]] std::pair<std::vector<RGBAImage>, waitScript> loadWaitImages(const SpriteFS& fs);

namespace detail {
// The carried folder sprites/wait: file name to bytes (static data).
std::map<std::string, std::span<const u8>, std::less<>> waitSpriteFiles();
}  // namespace detail

// loadWaitImages over the pictures carried in the program.
[[nodiscard]] std::pair<std::vector<RGBAImage>, waitScript> embeddedWaitImages();

// The display's figure: textures, script and the clock of its last showing.
struct waitTextures {
  std::vector<gfx::Texture> frames;
  waitScript script;
  double since = 0;
  double last = 0;
  bool drawn = false;
  // The picture to show at clock reading now; the script starts again when the
  // figure was not drawn for more than a quarter of a second.
  [[nodiscard]] i64 frameAt(double now);
};

// The enlargement of pictures at most H high in an area h high below a strip
// of height top: a third of the area in whole multiples, from 2 to 8.
[[nodiscard]] constexpr int waitEnlargement(i64 top, i64 h, i64 H) {
  const i64 e = H > 0 ? (h - top) / 3 / H : 8;
  return static_cast<int>(e < 2 ? 2 : e > 8 ? 8 : e);
}

}  // namespace tarvo
