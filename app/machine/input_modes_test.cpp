/*
 * Runs tables of option words and model keys through the resolve functions, which covers the
 * parsers behind them too. Accepted values are compared by mode and refused ones by their exact
 * message, so a change of wording in the errors must be made here as well. Modes are also turned
 * into words and parsed back, which ties the word table to the enum's order.
 */
#include "app/machine/input_modes.hpp"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

TEST(InputModes, JoystickWords) {
  struct Case {
    std::string_view value, model;
    JoystickMode want;
  };
  // The rows mix spaces and case in both columns, as the value and the model key are normalised
  // separately. An explicit word wins over the model: "next" on a 48k gives the Next mode.
  const Case cases[] = {
      {" Sinclair ", "48k", JoystickMode::Sinclair1},
      {"", "48k", JoystickMode::None},
      {"KEMPSTON-both", "48k", JoystickMode::KempstonBoth},
      {"next", "48k", JoystickMode::Next},  // accepted, though the error text does not list it
      {"cursor", "128k", JoystickMode::Cursor},
      {"auto", "plus3", JoystickMode::SinclairBoth},
      {" AUTO", "48k", JoystickMode::None},
      {"auto", " Next ", JoystickMode::Next},
      {"auto", "spanishplus2", JoystickMode::SinclairBoth},
      {"auto", "128k", JoystickMode::None},
  };
  for (const Case& c : cases) {
    auto got = resolveJoystickMode(c.value, c.model);
    // A failed ASSERT leaves the test, so *got below is not read from an error.
    ASSERT_TRUE(got) << c.value << " " << got.error().Message();
    EXPECT_EQ(*got, c.want) << c.value << " on " << c.model;
  }
  auto bad = resolveJoystickMode(" bogus", "48k");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(),
            "unknown -joystick mode \" bogus\": valid values are none, kempston, kempston2, kempston-both, sinclair "
            "(alias for sinclair1), sinclair1, sinclair2, sinclair-both, auto");
  // Every mode's word parses back to it; values outside the range name none.
  for (int v = 0; v <= 8; v++) EXPECT_EQ(ParseJoystickMode(String(JoystickMode(v))), JoystickMode(v));
  // 9 is the first value past the table's nine words, 0 to 8.
  EXPECT_EQ(String(JoystickMode(9)), "none");
}

TEST(InputModes, MouseWords) {
  struct Case {
    std::string_view value, model;
    std::optional<MouseMode> want;  // none: refused
    std::string_view error;
  };
  const Case cases[] = {
      {"auto", "next", MouseMode::Kempston, ""},
      {"Auto", "48k", MouseMode::None, ""},
      {" AMX ", "128k", MouseMode::AMX, ""},
      {"kempston", "next", MouseMode::Kempston, ""},
      {"amx", "next", std::nullopt, "-mouse amx is not available with -model next: a Next's mouse is a Kempston mouse"},
      {"trackball", "48k", std::nullopt, "unknown -mouse mode \"trackball\": valid values are none, kempston, amx"},
  };
  for (const Case& c : cases) {
    auto got = resolveMouseMode(c.value, c.model);
    // An engaged want means the mode must match; an empty one means the call must fail with the
    // row's error.
    if (c.want) {
      ASSERT_TRUE(got) << c.value << " " << got.error().Message();
      EXPECT_EQ(*got, *c.want) << c.value;
      EXPECT_EQ(ParseMouseMode(String(*got)), *got);
    } else {
      ASSERT_FALSE(got) << c.value;
      EXPECT_EQ(got.error().Message(), c.error);
    }
  }
}

}  // namespace
}  // namespace tarvo
