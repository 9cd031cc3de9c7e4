// The catalogue: embedded texts, loading by name, the monospaced stand-in.
#include "pkg/fonts/fonts.hpp"

#include <cstdlib>
#include <optional>

namespace fonts {

namespace detail {
// Defined in the sources generated from assets/fonts/*.bdf.
extern const std::string_view sinclair, sinclair_narrow, tomthumb, spleen, cozette, creep, haxor_medium;
}  // namespace detail

namespace {

// The text of each face, in the order of All.
std::string_view textOf(std::size_t i) {
  static const std::string_view* const texts[] = {&detail::sinclair,    &detail::sinclair_narrow, &detail::tomthumb,
                                                  &detail::spleen,      &detail::cozette,         &detail::creep,
                                                  &detail::haxor_medium};
  return *texts[i];
}

std::optional<std::size_t> indexOf(std::string_view n) {
  for (std::size_t i = 0; i < All.size(); ++i) {
    if (All[i] == n) return i;
  }
  return std::nullopt;
}

bool monospaced(std::string_view n) { return indexOf(n) && n != name::TomThumb; }

struct Cell {
  bool ok = false;
  int w = 0, h = 0;
};

// The cell of every face. The answer depends only on the carried texts, so it
// is worked out once; NearestMonospaced is asked every frame while the Load
// Binary window is open, and parsing every face each time would cost
// milliseconds per frame.
const std::array<Cell, All.size()>& cells() {
  static const std::array<Cell, All.size()> table = [] {
    std::array<Cell, All.size()> t{};
    for (std::size_t i = 0; i < All.size(); ++i) {
      auto f = bdf::Parse(textOf(i));
      if (f) t[i] = {true, f->CellWidth, f->CellHeight};
    }
    return t;
  }();
  return table;
}

}  // namespace

tarvo::Result<bdf::Font> Sinclair() { return bdf::Parse(detail::sinclair); }
tarvo::Result<bdf::Font> SinclairNarrow() { return bdf::Parse(detail::sinclair_narrow); }
tarvo::Result<bdf::Font> TomThumb() { return bdf::Parse(detail::tomthumb); }
tarvo::Result<bdf::Font> Spleen() { return bdf::Parse(detail::spleen); }
tarvo::Result<bdf::Font> Cozette() { return bdf::Parse(detail::cozette); }
tarvo::Result<bdf::Font> Creep() { return bdf::Parse(detail::creep); }
tarvo::Result<bdf::Font> HaxorMedium() { return bdf::Parse(detail::haxor_medium); }

tarvo::Result<bdf::Font> Load(std::string_view n) {
  auto i = indexOf(n);
  if (!i) return tarvo::Fail(tarvo::Error(ErrUnknownFont, UnknownFontError{Name(n)}.Error()));
  return bdf::Parse(textOf(*i));
}

Name NearestMonospaced(std::string_view n) {
  if (monospaced(n)) return Name(n);
  auto wantedAt = indexOf(n);
  if (!wantedAt || !cells()[*wantedAt].ok) return Name(name::Spleen);
  const Cell want = cells()[*wantedAt];
  std::string_view best = name::Spleen;
  long bestH = 1L << 30, bestW = 1L << 30;
  for (std::size_t i = 0; i < All.size(); ++i) {
    if (!monospaced(All[i]) || !cells()[i].ok) continue;
    const long dh = std::labs(long(cells()[i].h) - want.h);
    const long dw = std::labs(long(cells()[i].w) - want.w);
    if (dh < bestH || (dh == bestH && dw < bestW)) {
      best = All[i];
      bestH = dh;
      bestW = dw;
    }
  }
  return Name(best);
}

}  // namespace fonts
