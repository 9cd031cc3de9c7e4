// fonts: the program's catalogue of seven bitmap faces, each carried inside
// the program as a BDF text (made by assets/fonts/make_fonts.py) and parsed
// afresh on every request.
//
//   auto face = fonts::Load("Spleen");       // Result<bdf::Font>
//   fonts::Name mono = fonts::NearestMonospaced("TomThumb");  // "Spleen"
//
// A face name is also the value of the `font` setting and the label of the
// font menu; `All` gives the seven names in menu order. Every call makes a new
// face owned by the caller. Safe to call from any thread.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "pkg/bdf/bdf.hpp"

namespace fonts {

using Name = std::string;

// The face names.
namespace name {
inline constexpr std::string_view Sinclair = "Sinclair";
inline constexpr std::string_view SinclairNarrow = "SinclairNarrow";
inline constexpr std::string_view TomThumb = "TomThumb";
inline constexpr std::string_view Spleen = "Spleen";
inline constexpr std::string_view Cozette = "Cozette";
inline constexpr std::string_view Creep = "Creep";
inline constexpr std::string_view HaxorMedium = "HaxorMedium";
}  // namespace name

// The seven names in the order of the font menu; the order breaks ties in
// NearestMonospaced.
inline constexpr std::array<std::string_view, 7> All = {
    name::Sinclair, name::SinclairNarrow, name::TomThumb, name::Spleen, name::Cozette, name::Creep, name::HaxorMedium};

// The characters beyond ASCII, Latin-1 and Latin Extended-A that every face
// carries: those the program's own texts draw (the em dash and the ellipsis;
// assets/fonts/make_fonts.py adds them).
inline constexpr std::array<char32_t, 2> Punctuation = {U'\u2014', U'\u2026'};

// The error of Load for a name outside the catalogue. Load's error has the
// kind ErrUnknownFont and the text of Error().
struct UnknownFontError {
  fonts::Name Name;
  // "fonts: unknown font name <Name>".
  [[nodiscard]] std::string Error() const { return "fonts: unknown font name " + Name; }
};
inline constexpr tarvo::ErrorKind ErrUnknownFont{"fonts: unknown font name"};

// Each parses its face; a parse error is returned unchanged.
[[nodiscard]] tarvo::Result<bdf::Font> Sinclair();
[[nodiscard]] tarvo::Result<bdf::Font> SinclairNarrow();
[[nodiscard]] tarvo::Result<bdf::Font> TomThumb();
[[nodiscard]] tarvo::Result<bdf::Font> Spleen();
[[nodiscard]] tarvo::Result<bdf::Font> Cozette();
[[nodiscard]] tarvo::Result<bdf::Font> Creep();
[[nodiscard]] tarvo::Result<bdf::Font> HaxorMedium();

// The face whose name equals n exactly (case counts); any other name fails
// with UnknownFontError's text.
[[nodiscard]] tarvo::Result<bdf::Font> Load(std::string_view n);

// The monospaced face that best stands in for n: n itself when it is one of
// the six monospaced faces (all but TomThumb); "Spleen" for an unknown name;
// otherwise the monospaced face nearest in cell height, then width, earlier
// names winning ties. Never fails.
[[nodiscard]] Name NearestMonospaced(std::string_view n);

}  // namespace fonts
