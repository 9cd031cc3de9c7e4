/*
 * Tests the JSON record walker on small records in a namespace of their own, so Fields must be
 * found by argument-dependent lookup. Outer mixes plain values, optionals, lists and nested
 * records for encoding and decoding, while two further records leave out a member on purpose to
 * give LayoutGap something to find.
 */
#include "pkg/jsonrecord/jsonrecord.hpp"

#include <gtest/gtest.h>

namespace demo {

struct Inner {
  bool On = false;
  std::string Name;
};
constexpr auto Fields(const Inner*) {
  return std::make_tuple(jsonrecord::Field("on", &Inner::On), jsonrecord::Field("name", &Inner::Name));
}

struct Outer {
  i64 Count = 0;
  bool Flag = false;
  std::optional<bool> Maybe;
  std::string Text;
  std::vector<std::string> List;
  std::optional<Inner> Nested;
  std::vector<Inner> Many;
  friend bool operator==(const Outer&, const Outer&) = default;
};
// Outer's defaulted comparison reaches this one through Nested and Many.
inline bool operator==(const Inner& a, const Inner& b) { return a.On == b.On && a.Name == b.Name; }
constexpr auto Fields(const Outer*) {
  using jsonrecord::Write;
  // Only count is written even when zero; the others use the default WhenSet and drop out when
  // empty.
  return std::make_tuple(jsonrecord::Field("count", &Outer::Count, Write::Always),
                         jsonrecord::Field("flag", &Outer::Flag), jsonrecord::Field("maybe", &Outer::Maybe),
                         jsonrecord::Field("text", &Outer::Text), jsonrecord::Field("list", &Outer::List),
                         jsonrecord::Field("nested", &Outer::Nested), jsonrecord::Field("many", &Outer::Many));
}

// Members left out of a description, in the middle and at the end.
struct MissingMiddle {
  bool A = false;
  bool B = false;
  bool C = false;
};
// The members are all bools so that no padding can hide the gap: a ends at offset 1, where c is
// expected, but c lies at 2.
constexpr auto Fields(const MissingMiddle*) {
  return std::make_tuple(jsonrecord::Field("a", &MissingMiddle::A), jsonrecord::Field("c", &MissingMiddle::C));
}
struct MissingLast {
  i64 A = 0;
  std::string B;
};
// Rounding the end of A up to the record's alignment still falls short of its size, which includes
// B.
constexpr auto Fields(const MissingLast*) { return std::make_tuple(jsonrecord::Field("a", &MissingLast::A)); }

}  // namespace demo

namespace jsonrecord {
namespace {

TEST(JsonRecord, EncodeLeavesOutEmptyFields) {
  EXPECT_EQ(Encode(demo::Outer{}).dump(), R"({"count":0})");
  // Maybe holds false yet is written, since an optional is empty only when unset. Many keeps its
  // one default Inner as {}, while the empty Name is left out of nested.
  demo::Outer full{7, true, false, "t", {"a", "b"}, demo::Inner{true, ""}, {demo::Inner{}}};
  EXPECT_EQ(Encode(full).dump(),
            R"({"count":7,"flag":true,"maybe":false,"text":"t","list":["a","b"],"nested":{"on":true},"many":[{}]})");
  auto back = Decode<demo::Outer>(Encode(full));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, full);
}

TEST(JsonRecord, DecodeTable) {
  struct Case {
    std::string doc;
    std::string wantError;  // empty: decodes
    i64 wantCount;
  };
  // The numbers take different paths: 3 is parsed as unsigned, 3.0, 1e3, 1.5 and 1e19 as floats.
  // 1e19 is whole but lies above 2^63, about 9.22e18. Each level of nesting adds its own "field"
  // prefix to the message.
  const Case cases[] = {
      {R"({"count": 3})", "", 3},
      {R"({"count": 3.0})", "", 3},
      {R"({"count": 1e3})", "", 1000},
      {R"({"count": null, "other": [1]})", "", 0},
      {R"({"count": 1.5})", "field count: number 1.5 does not fit a 64-bit integer", 0},
      {R"({"count": 1e19})", "field count: number 1e+19 does not fit a 64-bit integer", 0},
      {R"({"count": 18446744073709551615})", "field count: number 18446744073709551615 does not fit a 64-bit integer",
       0},
      {R"({"count": "3"})", "field count: cannot read string into an integer", 0},
      {R"({"nested": {"on": 1}})", "field nested: field on: cannot read number into a boolean", 0},
      {R"({"list": ["a", 2]})", "field list: cannot read number into a string", 0},
      {R"([1])", "cannot read array into an object", 0},
  };
  for (const Case& c : cases) {
    auto r = Decode<demo::Outer>(nlohmann::ordered_json::parse(c.doc));
    if (c.wantError.empty()) {
      ASSERT_TRUE(r) << c.doc << ": " << r.error().Message();
      EXPECT_EQ(r->Count, c.wantCount);
    } else {
      ASSERT_FALSE(r) << c.doc;
      EXPECT_EQ(r.error().Message(), c.wantError);
    }
  }
}

TEST(JsonRecord, LayoutGapFindsUndescribedMembers) {
  // Padding, such as that between Maybe and Text, must not count as a gap.
  EXPECT_EQ(LayoutGap<demo::Outer>(), "");
  EXPECT_EQ(LayoutGap<demo::Inner>(), "");
  EXPECT_EQ(LayoutGap<demo::MissingMiddle>(), "c");
  EXPECT_EQ(LayoutGap<demo::MissingLast>(), "(end)");
}

}  // namespace
}  // namespace jsonrecord
