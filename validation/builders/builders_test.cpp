/*
 * Feeds values to each schema kind through ValidateWithMode and compares the recorded errors,
 * flattened to text, with exact lists. J builds the value from JSON text, run collects the errors
 * as "path: message" strings, and sorted removes the order where a test does not depend on it.
 * Lists compared without sorted also pin the order in which a schema makes its checks. Changing a
 * message, a path or the order of two checks therefore fails a test here.
 */
#include "validation/builders/builders.hpp"

#include <algorithm>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace validation::builders {
namespace {

constexpr ValidationMode S = ValidationMode::Strict, L = ValidationMode::Loose;

// The text must be valid JSON that FromJSON accepts, because the result is dereferenced without a
// check.
Value J(std::string_view text) { return *FromJSON(nlohmann::json::parse(text)); }

// The field errors of one run as "path: message" texts, in recording order.
std::vector<std::string> run(const Schema& schema, const Value& v, ValidationMode mode = S) {
  auto r = ValidateWithMode(v, schema, mode);
  std::vector<std::string> out;
  if (!r) {
    // An aborted run leaves Fields empty, so without this check it would look the same as a run
    // with no errors.
    EXPECT_FALSE(r.error().Aborted.has_value());
    for (const FieldError& e : r.error().Fields.Errors) out.push_back(e.Error());
  }
  return out;
}

// Works on its own copy, so the caller's list keeps its order.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(Object, DeclaredUndeclaredRequiredAndNull) {
  auto schema = Object()->Field("a", Number()->Max(3))->Field("b", String()->Required())->Field("opt", String());
  struct Case {
    std::string doc;
    ValidationMode mode;
    std::vector<std::string> want;  // in any order
  };
  // A key that holds null counts as present. The object's check for absent fields skips it and the
  // field's own schema reports it, so {"b": null} gives one error, not two. Being optional does
  // not make opt nullable: leaving it out is fine, but a null is refused.
  const Case cases[] = {
      {R"({"a": 5, "c": 1})", S, {"a: must be <= 3", "b: field is required", "c: unexpected field"}},
      {R"({"a": 5, "c": 1})", L, {"a: must be <= 3", "b: field is required"}},
      {R"({"b": null})", S, {"b: field is required"}},
      {R"({"b": "x", "opt": null})", S, {"opt: field cannot be null"}},
      {R"({"b": "x"})", S, {}},
      {R"([1])", S, {"expected object, got a list"}},
  };
  for (const Case& c : cases) EXPECT_EQ(sorted(run(*schema, J(c.doc), c.mode)), sorted(c.want)) << c.doc;

  // An explicit policy wins over the mode.
  schema->AllowAdditional(false);
  EXPECT_EQ(run(*schema, J(R"({"b": "x", "c": 1})"), L), std::vector<std::string>{"c: unexpected field"});
  schema->AllowAdditional(true);
  EXPECT_TRUE(run(*schema, J(R"({"b": "x", "c": 1})"), S).empty());
}

TEST(Object, RequiredAfterAddingIsStillEnforced) {
  auto late = String();
  // Field reads the required flag at the moment of adding, when late is still optional.
  auto schema = Object()->Field("late", late)->Field("early", String()->Required());
  late->SetRequired(true);
  // Only the flags seen by Field are listed, so late is missing here, yet the run below still
  // reports it because Validate asks the schema again.
  EXPECT_EQ(schema->RequiredFieldNames(), std::vector<std::string>{"early"});
  EXPECT_EQ(sorted(run(*schema, J("{}"))), sorted({"early: field is required", "late: field is required"}));
  // The absent-field rule records a null value.
  auto r = ValidateWithMode(J("{}"), *schema, S);
  ASSERT_FALSE(r);
  for (const FieldError& e : r.error().Fields.Errors) EXPECT_TRUE(e.Value.IsNull());
}

TEST(Object, NamesAndText) {
  auto schema = Object()->Field("version", Number())->Field("font", String())->Field("items", Array());
  // The fields were added as version, font, items; both the text and the name list give them
  // sorted by name.
  EXPECT_EQ(schema->String(), "Object{font: string, items: array, version: number}");
  EXPECT_EQ(schema->FieldNames(), (std::vector<std::string>{"font", "items", "version"}));
  EXPECT_EQ(Object()->String(), "Object{}");
  EXPECT_FALSE(schema->HasAsyncValidators());
  bool ran = false;
  // This validator would fail and set ran if it were called. The empty error list and the
  // untouched flag together show that an ordinary run leaves asynchronous validators alone.
  schema->AsyncValidator([&](std::stop_token, const Value&) -> tarvo::Result<void> {
    ran = true;
    return tarvo::Fail(tarvo::Error("async"));
  });
  EXPECT_TRUE(schema->HasAsyncValidators());
  EXPECT_TRUE(run(*schema, J("{}")).empty());
  EXPECT_FALSE(ran);
}

TEST(Number, ChecksInOrder) {
  // Integer is called last but would report last in any case: it is a custom validator, and those
  // run after the bounds.
  auto ranged = Number()->Min(1)->Max(3)->Integer();
  auto multiple = Number()->MultipleOf(0.5);
  struct Case {
    const NumberSchema* schema;
    Value value;
    ValidationMode mode;
    std::vector<std::string> want;
  };
  // 0.5 breaks the lower bound and the integer rule, and both are recorded. Infinity breaks only
  // the upper bound, since the integer rule lets it pass. NaN compares false with both bounds, so
  // only the integer rule catches it. In loose mode "2.5kg" is read as 2.5, which lies between 1
  // and 3 but is not whole, while true stays an error because only strings are converted. 1.25
  // leaves 0.25 when divided by 0.5.
  const Case cases[] = {
      {ranged.get(), 0.5, S, {"must be >= 1", "must be an integer"}},
      {ranged.get(), 4, S, {"must be <= 3"}},
      {ranged.get(), 2.0, S, {}},
      {ranged.get(), Value(u64{2}), S, {}},
      {ranged.get(), std::numeric_limits<double>::infinity(), S, {"must be <= 3"}},
      {ranged.get(), std::numeric_limits<double>::quiet_NaN(), S, {"must be an integer"}},
      {ranged.get(), "2", S, {"expected number, got a string"}},
      {ranged.get(), "2.5kg", L, {"must be an integer"}},
      {ranged.get(), "kg", L, {"expected number, got a string"}},
      {ranged.get(), true, L, {"expected number, got true or false"}},
      {multiple.get(), 1.5, S, {}},
      {multiple.get(), 1.25, S, {"must be a multiple of 0.5"}},
  };
  for (const Case& c : cases) EXPECT_EQ(run(*c.schema, c.value, c.mode), c.want) << DefaultText(c.value);

  // Later checks see the converted number.
  auto r = ValidateWithMode(Value("0.5"), *ranged, L);
  ASSERT_FALSE(r);
  // The first error is the lower bound's, and it carries the number 0.5 rather than the string
  // that was passed in.
  EXPECT_EQ(r.error().Fields.Errors[0].Value, Value(0.5));
  EXPECT_TRUE(ranged->IsInteger());
}

TEST(String, ChecksInOrder) {
  auto bounded = String()->MinLength(2)->MaxLength(3);
  auto choice = String()->Enum({"ask", "copy", "run"});
  // An empty list of choices means no restriction, not that every string is refused.
  auto free = String()->Enum({});
  // Patterns are searched for anywhere in the text: "abbcd" contains "bbc" and passes here, while
  // the anchored form below must cover the whole text.
  auto pattern = String()->Pattern("b+c");
  auto anchored = String()->Pattern("^b+c$");
  auto uuid = String()->Format("uuid");
  auto email = String()->Format("email");
  auto url = String()->Format("url");
  struct Case {
    const StringSchema* schema;
    Value value;
    ValidationMode mode;
    std::vector<std::string> want;
  };
  // Length is counted in bytes: the first text is two characters of two bytes each, so it measures
  // 4 and exceeds 3. In loose mode the number 12 becomes "12", whose length 2 is within bounds; a
  // list has no text form and fails before any length check.
  const Case cases[] = {
      {bounded.get(), "\xc3\xa9\xc3\xa9", S, {"length must be at most 3, got 4"}},
      {bounded.get(), "a", S, {"length must be at least 2, got 1"}},
      {bounded.get(), 12, S, {"expected string, got a number"}},
      {bounded.get(), 12, L, {}},
      {bounded.get(), Value(Value::Array{}), L, {"cannot convert a list to string"}},
      {choice.get(), "ask", S, {}},
      {choice.get(), "Ask", S, {"must be one of: ask, copy, run"}},
      {free.get(), "anything", S, {}},
      {pattern.get(), "abbcd", S, {}},
      {anchored.get(), "abbcd", S, {"must match pattern ^b+c$"}},
      {uuid.get(), "123e4567-e89b-12d3-a456-426614174000", S, {}},
      {uuid.get(), "123e4567", S, {"must be a valid UUID"}},
      {email.get(), "someone@example.org", S, {}},
      {email.get(), "someone", S, {"must be a valid email address"}},
      {url.get(), "https://example.org/x", S, {}},
      {url.get(), "example", S, {"must be a valid URL"}},
  };
  for (const Case& c : cases) EXPECT_EQ(run(*c.schema, c.value, c.mode), c.want) << DefaultText(c.value);
  EXPECT_EQ(uuid->FormatType(), "uuid");
  EXPECT_EQ(anchored->PatternString(), "^b+c$");
  EXPECT_TRUE(pattern->PatternMatch("xbc"));
  // Without a pattern PatternMatch answers false, although Validate then makes no pattern check.
  EXPECT_FALSE(bounded->PatternMatch("xbc"));
  EXPECT_EQ(choice->EnumValues(), (std::vector<std::string>{"ask", "copy", "run"}));
}

TEST(Array, CountsItemsAndPaths) {
  auto list = Array()->MaxItems(100)->Elements(String()->MinLength(1));
  // With 101 items the list is one over its limit, and the items at 7 and 100 are too short. The
  // count error comes first and does not stop the item checks, which follow in index order.
  Value::Array many(101, Value("x"));
  many[7] = Value("");
  many[100] = Value("");
  EXPECT_EQ(run(*list, Value(many)),
            (std::vector<std::string>{"must have at most 100 items, got 101", "[7]: length must be at least 1, got 0",
                                      "[100]: length must be at least 1, got 0"}));
  // The path segments are a, [0], [1] and b; only b gets a dot, as index segments attach directly.
  auto outer = Object()->Field("a", Array()->Elements(Array()->Elements(Object()->Field("b", Bool()))));
  EXPECT_EQ(run(*outer, J(R"({"a": [[{"b": true}, {"b": 1}]]})")),
            std::vector<std::string>{"a[0][1].b: expected boolean, got a number"});

  auto unique = Array()->MinItems(2)->UniqueItems();
  EXPECT_TRUE(unique->IsUniqueItems());
  struct Case {
    Value value;
    std::vector<std::string> want;
  };
  // However many repeats a list has, it gets one message for the whole list. A value that is not a
  // list gets only the type error, with no count error after it.
  const Case cases[] = {
      {Value(Value::Array{}), {"must have at least 2 items, got 0"}},
      {Value(Value::Array{1, "1", 2, 2}), {"items must be unique"}},
      {Value(Value::Array{1, "2"}), {}},
      {"x", {"expected array, got a string"}},
  };
  for (const Case& c : cases) EXPECT_EQ(run(*unique, c.value), c.want) << DefaultText(c.value);
}

TEST(Validators, RunLastWithTheirText) {
  auto even = [](const Value& v) -> tarvo::Result<void> {
    // A value that is not a number is taken as 1, which is odd, so it fails instead of slipping
    // through.
    if (static_cast<i64>(v.AsDouble().value_or(1)) % 2 != 0) return tarvo::Fail(tarvo::Error("must be even"));
    return {};
  };
  auto num = Number()->Max(2)->Validator(even);
  // 3 is over the maximum and odd: a failed built-in check does not keep the custom validators
  // from running.
  EXPECT_EQ(run(*num, 3), (std::vector<std::string>{"must be <= 2", "must be even"}));
  // Compares by text because in loose mode the validator receives the original string "true" or
  // "false", not a converted boolean.
  auto flag = Bool()->Validator([](const Value& v) -> tarvo::Result<void> {
    if (DefaultText(v) == "true") return {};
    return tarvo::Fail(tarvo::Error("must be set"));
  });
  EXPECT_EQ(run(*flag, false), std::vector<std::string>{"must be set"});
  // In strict mode the type error ends the check, so the validator's own message does not appear.
  EXPECT_EQ(run(*flag, "false", S), std::vector<std::string>{"expected boolean, got a string"});
  EXPECT_EQ(run(*flag, "false", L), std::vector<std::string>{"must be set"});
  EXPECT_TRUE(run(*flag, "true", L).empty());
}

TEST(Or, FirstCleanAlternativeWins) {
  auto either = Or({Object()->Field("a", Number()->Required()), Object()->Field("b", String()->Required())});
  EXPECT_EQ(either->Type().String(), "composite");
  EXPECT_TRUE(run(*either, J(R"({"a": 1})")).empty());
  EXPECT_TRUE(run(*either, J(R"({"b": "x"})")).empty());
  auto list = Array()->Elements(either);
  // The second item fails both alternatives, yet only the summary message is recorded; what each
  // alternative found is dropped.
  EXPECT_EQ(run(*list, J(R"([{"a": 1}, {"c": 2}])")), std::vector<std::string>{"[1]: none of the validators passed"});
  // The alternatives run in the caller's mode: loose accepts the undeclared key.
  EXPECT_TRUE(run(*list, J(R"([{"a": 1, "c": 2}])"), L).empty());
  // With no alternatives any value passes except null, which is refused before the alternatives
  // are looked at.
  EXPECT_TRUE(run(*Or({}), J(R"({"c": 2})")).empty());
  EXPECT_EQ(run(*Or({}), Value()), std::vector<std::string>{"field cannot be null"});
}

}  // namespace
}  // namespace validation::builders
