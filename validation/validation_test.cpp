/*
 * Checks the validation library one layer at a time: path bookkeeping in the context, error
 * wording, whole runs, type checks in both modes, conversions, and reading JSON. The table-driven
 * tests loop over local cases and compare each result with the wanted one. Two small helper types
 * supply what the runs need: a schema that can fail on demand, and an outside value with or
 * without a text form.
 */
#include "validation/validation.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace validation {
namespace {

// A schema that checks one type name, optionally ending the run with an error.
class TypeOnly final : public BaseSchema {
 public:
  TypeOnly(std::string type, bool abort = false) : BaseSchema(SchemaType(std::move(type))), abort_(abort) {}
  tarvo::Result<void> Validate(const Value& v, ValidationContext& ctx) const override {
    // False from CheckRequired ends the check with a successful return; a rejected null shows up
    // only as a field error in ctx.
    if (!CheckRequired(v, ctx)) return {};
    (void)ValidateValue(v, Type().String(), ctx);
    // The type check has already run, so a mismatch sits in ctx when the run is given up; the
    // aborting case below depends on that.
    if (abort_) return tarvo::Fail(tarvo::Error("schema gave up"));
    return {};
  }

 private:
  bool abort_;
};

class Texted final : public OtherValue {
 public:
  explicit Texted(std::optional<std::string> t) : t_(std::move(t)) {}
  std::string TypeName() const override { return "main.thing"; }
  std::optional<std::string> Text() const override { return t_; }

 private:
  std::optional<std::string> t_;
};

TEST(Context, PathsJoinSegments) {
  struct Case {
    std::vector<std::string> segments;  // "[n]" pushes an index
    std::string want;
  };
  const Case cases[] = {
      {{"a", "[0]", "[1]", "b"}, "a[0][1].b"},
      {{"items", "[2]", "label"}, "items[2].label"},
      {{"fileDialog", "sort"}, "fileDialog.sort"},
      {{"[0]"}, "[0]"},
      {{}, ""},
  };
  for (const Case& c : cases) {
    ValidationContext ctx;
    for (const std::string& s : c.segments) {
      if (s.starts_with('[')) {
        // std::stoul stops at the closing bracket, so "[2]" is cut to "2]" and pushes 2.
        ctx.PushIndex(std::stoul(s.substr(1)));
      } else {
        ctx.PushPath(s);
      }
    }
    EXPECT_EQ(ctx.CurrentPath(), c.want);
  }
}

TEST(Context, ScopedSegmentsPopAndResetKeepsMode) {
  ValidationContext ctx(ValidationMode::Loose);
  ctx.PopPath();  // an empty stack stays empty
  EXPECT_TRUE(ctx.path.empty());
  // The scopes nest, so the error is recorded at items[3]; each scope removes just its own
  // segment, which leaves items after the inner call.
  ctx.WithPath("items", [&] {
    ctx.WithIndex(3, [&] { ctx.AddError("bad", Value(1)); });
    EXPECT_EQ(ctx.CurrentPath(), "items");
  });
  EXPECT_TRUE(ctx.path.empty());
  ASSERT_EQ(ctx.errors.size(), 1u);
  // The error keeps the path it was recorded under, although the context's path is empty by now.
  EXPECT_EQ(ctx.errors[0].Error(), "items[3]: bad");
  ctx.PushPath("x");
  ctx.Reset();
  EXPECT_TRUE(ctx.path.empty());
  EXPECT_TRUE(ctx.errors.empty());
  EXPECT_EQ(ctx.mode, ValidationMode::Loose);
}

TEST(ValidationError, Texts) {
  struct Case {
    std::vector<FieldError> errors;
    std::string want;
  };
  // A single error stays on the first line, several get an indented line each, and an empty path
  // drops the "path: " prefix.
  const Case cases[] = {
      {{}, "validation failed"},
      {{{"", "field cannot be null", {}}}, "validation failed: field cannot be null"},
      {{{"theme", "must be one of: Dark, Light, Spectrum", "dark"}},
       "validation failed: theme: must be one of: Dark, Light, Spectrum"},
      {{{"a", "x", {}}, {"b[1]", "y", {}}, {"", "z", {}}}, "validation failed:\n  a: x\n  b[1]: y\n  z"},
  };
  for (const Case& c : cases) EXPECT_EQ(ValidationError{c.errors}.Error(), c.want);
}

TEST(ValidateWithMode, TopLevelNullAndAbort) {
  TypeOnly plain("string");
  auto r = ValidateWithMode(Value(), plain, ValidationMode::Strict);
  // ASSERT rather than EXPECT, because the lines below read r.error(), which a successful result
  // doesn't hold.
  ASSERT_FALSE(r);
  ASSERT_EQ(r.error().Fields.Errors.size(), 1u);
  EXPECT_EQ(r.error().Fields.Errors[0].Path, "");
  EXPECT_EQ(r.error().AsError().Message(), "validation failed: field cannot be null");
  EXPECT_TRUE(tarvo::Is(r.error().AsError(), ErrValidation));

  TypeOnly nullable("string");
  nullable.SetNullable(true);
  EXPECT_TRUE(ValidateWithMode(Value(), nullable, ValidationMode::Strict));
  TypeOnly required("string");
  required.SetRequired(true);
  EXPECT_EQ(ValidateWithMode(Value(), required, ValidationMode::Strict).error().AsError().Message(),
            "validation failed: field is required");

  // A schema's own error ends the run unchanged; its field errors are dropped.
  TypeOnly aborting("string", true);
  auto a = ValidateWithMode(Value(5), aborting, ValidationMode::Strict);
  ASSERT_FALSE(a);
  EXPECT_TRUE(a.error().Fields.Errors.empty());
  EXPECT_EQ(a.error().AsError().Message(), "schema gave up");
}

TEST(ValidateValue, TypeChecksByMode) {
  const auto other = std::make_shared<Texted>("thing");
  struct Case {
    Value value;
    std::string type;
    ValidationMode mode;
    std::string wantError;  // empty: passes
  };
  const ValidationMode S = ValidationMode::Strict, L = ValidationMode::Loose;
  // Strict wants the kind itself, while Loose also accepts what converts: "12abc" passes as a
  // number through its leading 12. Null passes as a string here because refusing null is left to
  // the schema's CheckRequired. The map fails as an object since its key is the number 1.
  const Case cases[] = {
      {Value(), "string", S, ""},
      {Value(Value::Array{}), "any", S, ""},
      {"12", "number", S, "expected number, got a string"},
      {"12", "number", L, ""},
      {"12abc", "number", L, ""},
      {"abc", "number", L, "expected number, got a string"},
      {Value(u64{7}), "number", S, ""},
      {3.0, "string", S, "expected string, got a number"},
      {3.0, "string", L, ""},
      {true, "string", L, ""},
      {Value(other), "string", L, ""},
      {Value(Value::Array{}), "string", L, "expected string, got a list"},
      {"true", "boolean", S, "expected boolean, got a string"},
      {"true", "boolean", L, ""},
      {"True", "boolean", L, "expected boolean, got a string"},
      {Value(Value::Object{}), "object", S, ""},
      {Value(Value::Map{{1, 2}}), "object", S, "expected object with string keys"},
      {"x", "object", S, "expected object, got a string"},
      {Value(Value::Object{}), "array", S, "expected array, got an object"},
      {1, "tuple", S, "unknown schema type: tuple"},
  };
  for (const Case& c : cases) {
    ValidationContext ctx(c.mode);
    ctx.PushPath("k");
    const bool ok = ValidateValue(c.value, c.type, ctx);
    SCOPED_TRACE(DefaultText(c.value) + " as " + c.type);
    EXPECT_EQ(ok, c.wantError.empty());
    if (c.wantError.empty()) {
      EXPECT_TRUE(ctx.errors.empty());
    } else {
      ASSERT_EQ(ctx.errors.size(), 1u);
      EXPECT_EQ(ctx.errors[0].Error(), "k: " + c.wantError);
      // Value equality compares the kind too, so the double 3.0 must come back as a double, not as
      // an integer 3.
      EXPECT_EQ(ctx.errors[0].Value, c.value);
    }
  }
}

TEST(Convert, ToString) {
  struct Case {
    Value value;
    std::optional<std::string> want;
  };
  // The largest u64 must print exactly; by way of a double it would come out as
  // 18446744073709552000. 1e20 and 0.0001 still print in plain digits, while 1e21 and 0.00001 need
  // the exponent form. An outside value without text gives none, not the braced type name that
  // DefaultText prints.
  const Case cases[] = {
      {"abc", "abc"},
      {Value(std::make_shared<Texted>("own text")), "own text"},
      {Value(std::make_shared<Texted>(std::nullopt)), std::nullopt},
      {true, "true"},
      {false, "false"},
      {Value(i64{-42}), "-42"},
      {Value(u64{18446744073709551615u}), "18446744073709551615"},
      {3.0, "3"},
      {0.5, "0.5"},
      {-1234.5678, "-1234.5678"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {1.5e300, "1.5e+300"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {Value(), std::nullopt},
      {Value(Value::Array{}), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ConvertToString(c.value), c.want) << DefaultText(c.value);
}

TEST(Convert, StringToNumber) {
  struct Case {
    std::string_view text;
    std::optional<double> want;
  };
  // The longest numeric start counts after leading spaces: "2e+" gives 2, since an exponent
  // without digits is left out. A text with no digit gives none, and so does 1e999, which is
  // beyond the range of double.
  const Case cases[] = {
      {"12", 12},          {"  -3.5", -3.5},
      {"+7", 7},           {"12abc", 12},
      {"1e3x", 1000},      {"2e", 2},
      {"2e+", 2},          {".5", 0.5},
      {"5.", 5},           {"abc", std::nullopt},
      {"", std::nullopt},  {"-", std::nullopt},
      {".", std::nullopt}, {"1e999", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ConvertStringToNumber(c.text), c.want) << c.text;
}

TEST(Mode, Names) {
  EXPECT_EQ(String(ValidationMode::Strict), "strict");
  EXPECT_EQ(String(ValidationMode::Loose), "loose");
  EXPECT_EQ(String(static_cast<ValidationMode>(7)), "unknown");
}

TEST(FromJSON, NumbersAreFloatsAndDepthIsBounded) {
  auto v = FromJSON(nlohmann::json::parse(R"({"n": 3, "a": [true, null, "s"], "o": {}})"));
  ASSERT_TRUE(v);
  ASSERT_NE(v->Find("n"), nullptr);
  EXPECT_EQ(v->Find("n")->AsInt(), nullptr);
  EXPECT_EQ(v->Find("n")->AsDouble(), 3.0);
  EXPECT_EQ(v->Find("n")->TypeName(), "a number");
  // nlohmann::json keeps its keys sorted, so a comes before n although the text has n first.
  EXPECT_EQ(DefaultText(*v), "map[a:[true <nil> s] n:3 o:map[]]");

  // The outermost array is at depth 0, so 513 brackets put the innermost at depth 512, which is
  // refused; the 512 brackets further down reach only 511.
  std::string deep(kMaxJSONDepth + 1, '[');
  deep += std::string(kMaxJSONDepth + 1, ']');
  auto d = FromJSON(nlohmann::json::parse(deep));
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().Message(), "nesting deeper than 512 levels");
  std::string ok(kMaxJSONDepth, '[');
  ok += std::string(kMaxJSONDepth, ']');
  EXPECT_TRUE(FromJSON(nlohmann::json::parse(ok)));
}

TEST(ParseJSON, ReaderMessagesWithoutTheirId) {
  // The stray brace is the seventh character, hence column 7.
  auto bad = ParseJSON("{\"a\": }");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(),
            "parse error at line 1, column 7: syntax error while parsing value - unexpected '}'; expected '[', '{', "
            "or a literal");
  EXPECT_EQ(JSONMessage("plain"), "plain");
  auto good = ParseJSON(R"({"b": 1, "a": 2})");
  ASSERT_TRUE(good);
  // The ordered document keeps b before a; nlohmann::json would sort them.
  EXPECT_EQ(good->dump(), R"({"b":1,"a":2})");
}

}  // namespace
}  // namespace validation
