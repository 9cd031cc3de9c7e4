// Schema kinds: array, boolean, number, object, string, and alternatives.
//
// Each kind is made by its function (Array(), Bool(), Number(), Object(),
// String(), Or(...)) as a shared schema whose options are set by chained calls,
// and added to an object with Field:
//
//   auto s = builders::Object()
//       ->Field("version", builders::Number()->Integer()->Min(1)->Required())
//       ->Field("theme", builders::String()->Enum({"Dark", "Light"})->Required())
//       ->Field("recent", builders::Array()->MaxItems(100)->Elements(builders::String()->MinLength(1)));
//
// Every kind records its problems in the context and returns no error; it goes
// on with its later checks after a failed one, except where a kind's Validate
// says it stops. Options are set before a schema is used and never while a
// validation runs.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/types.hpp"
#include "validation/validation.hpp"

namespace re2 {
class RE2;
}

namespace validation::builders {

// A check that takes a cancellation token; kept for callers, never run by Validate.
using AsyncValidatorFunc = std::function<tarvo::Result<void>(std::stop_token, const Value&)>;

// The base of every kind, with the calls that chain.
template <class Self>
class Kind : public BaseSchema, public std::enable_shared_from_this<Self> {
 public:
  using BaseSchema::BaseSchema;
  std::shared_ptr<Self> Required() {
    SetRequired(true);
    return self();
  }
  std::shared_ptr<Self> Nullable() {
    SetNullable(true);
    return self();
  }

 protected:
  std::shared_ptr<Self> self() { return this->shared_from_this(); }
};

// "array": a list. Stops after a value that is not an array; then checks the
// item counts, uniqueness (by each item's DefaultText), each item under its
// index, and the validators on the whole list.
class ArraySchema final : public Kind<ArraySchema> {
 public:
  ArraySchema() : Kind(SchemaType("array")) {}
  [[nodiscard]] tarvo::Result<void> Validate(const Value& value, ValidationContext& ctx) const override;

  std::shared_ptr<ArraySchema> Elements(std::shared_ptr<Schema> s);
  std::shared_ptr<ArraySchema> MinItems(i64 n);
  std::shared_ptr<ArraySchema> MaxItems(i64 n);
  std::shared_ptr<ArraySchema> UniqueItems();
  std::shared_ptr<ArraySchema> Validator(ValidatorFunc f);
  std::shared_ptr<ArraySchema> AsyncValidator(AsyncValidatorFunc f);
  [[nodiscard]] bool IsUniqueItems() const { return uniqueItems; }
  [[nodiscard]] bool HasAsyncValidators() const { return !asyncValidators.empty(); }

  std::shared_ptr<Schema> elementSchema;
  std::optional<i64> minItems, maxItems;
  bool uniqueItems = false;
  std::vector<ValidatorFunc> validators;
  std::vector<AsyncValidatorFunc> asyncValidators;
};

// "boolean". Stops after a value that is not a boolean (in loose mode the
// strings "true" and "false" pass); then runs the validators.
class BoolSchema final : public Kind<BoolSchema> {
 public:
  BoolSchema() : Kind(SchemaType("boolean")) {}
  [[nodiscard]] tarvo::Result<void> Validate(const Value& value, ValidationContext& ctx) const override;
  std::shared_ptr<BoolSchema> Validator(ValidatorFunc f);

  std::vector<ValidatorFunc> validators;
};

// "number". Stops after a value that is no number (in loose mode a string with
// a number at its start passes); then checks min, max, multipleOf and the
// validators against the number as a float64.
class NumberSchema final : public Kind<NumberSchema> {
 public:
  NumberSchema() : Kind(SchemaType("number")) {}
  [[nodiscard]] tarvo::Result<void> Validate(const Value& value, ValidationContext& ctx) const override;

  std::shared_ptr<NumberSchema> Min(double v);
  std::shared_ptr<NumberSchema> Max(double v);
  std::shared_ptr<NumberSchema> MultipleOf(double v);
  // Sets isInteger and adds a validator: "must be an integer" for a number that
  // is not whole or is NaN; infinities pass.
  std::shared_ptr<NumberSchema> Integer();
  std::shared_ptr<NumberSchema> Validator(ValidatorFunc f);
  [[nodiscard]] bool IsInteger() const { return isInteger; }

  std::optional<double> min, max, multipleOf;
  bool isInteger = false;
  std::vector<ValidatorFunc> validators;
};

// "object". Stops after a value that is no object; then reports required names
// that are missing, validates each declared field present (even as null) under
// its name, rejects undeclared keys when allowAdditional is false (or unset in
// strict mode), and runs the validators on the whole object.
class ObjectSchema final : public Kind<ObjectSchema> {
 public:
  ObjectSchema() : Kind(SchemaType("object")) {}
  [[nodiscard]] tarvo::Result<void> Validate(const Value& value, ValidationContext& ctx) const override;

  // Stores s under name (replacing an earlier one) and marks the name required
  // when s is a BaseSchema that is required at this moment.
  std::shared_ptr<ObjectSchema> Field(std::string name, std::shared_ptr<Schema> s);
  std::shared_ptr<ObjectSchema> AllowAdditional(bool allow);
  std::shared_ptr<ObjectSchema> Validator(ValidatorFunc f);
  std::shared_ptr<ObjectSchema> AsyncValidator(AsyncValidatorFunc f);

  // The declared names, sorted.
  [[nodiscard]] std::vector<std::string> FieldNames() const;
  // The names marked required when they were added, sorted.
  [[nodiscard]] std::vector<std::string> RequiredFieldNames() const;
  [[nodiscard]] bool HasAsyncValidators() const { return !asyncValidators.empty(); }
  // "Object{name: type, ...}" in name order.
  [[nodiscard]] std::string String() const;

  std::map<std::string, std::shared_ptr<Schema>> fields;
  std::map<std::string, bool> requiredFields;
  std::optional<bool> allowAdditional;
  std::vector<ValidatorFunc> validators;
  std::vector<AsyncValidatorFunc> asyncValidators;
};

// "composite": the first alternative that validates cleanly (in a fresh context
// of the same mode) is taken; when none is, one field error "none of the
// validators passed" and the alternatives' own errors are dropped. An empty
// list passes everything.
class OrSchema final : public Kind<OrSchema> {
 public:
  OrSchema() : Kind(SchemaType("composite")) {}
  [[nodiscard]] tarvo::Result<void> Validate(const Value& value, ValidationContext& ctx) const override;

  std::vector<std::shared_ptr<Schema>> schemas;
};

// "string". In strict mode stops after a value that is not a string; in loose
// mode converts through ConvertToString and stops when that fails. Then checks
// the byte length, the pattern (a search), the allowed values and the validators.
class StringSchema final : public Kind<StringSchema> {
 public:
  StringSchema() : Kind(SchemaType("string")) {}
  ~StringSchema() override;
  [[nodiscard]] tarvo::Result<void> Validate(const Value& value, ValidationContext& ctx) const override;

  std::shared_ptr<StringSchema> MinLength(i64 n);
  std::shared_ptr<StringSchema> MaxLength(i64 n);
  // The pattern must compile (an RE2 expression): a bad one is a programming error.
  std::shared_ptr<StringSchema> Pattern(std::string expr);
  // "uuid", "email" or "url": sets formatType and a pattern for that form.
  std::shared_ptr<StringSchema> Format(std::string_view form);
  std::shared_ptr<StringSchema> Enum(std::vector<std::string> allowed);
  std::shared_ptr<StringSchema> Validator(ValidatorFunc f);

  [[nodiscard]] const std::vector<std::string>& EnumValues() const { return enum_; }
  [[nodiscard]] const std::string& FormatType() const { return formatType; }
  [[nodiscard]] const std::string& PatternString() const { return patternStr; }
  // Whether the pattern occurs in text; false without a pattern.
  [[nodiscard]] bool PatternMatch(std::string_view text) const;

  std::optional<i64> minLength, maxLength;
  std::shared_ptr<const re2::RE2> pattern;
  std::string patternStr;
  std::vector<std::string> enum_;
  std::vector<ValidatorFunc> validators;
  std::string formatType;
};

[[nodiscard]] std::shared_ptr<ArraySchema> Array();
[[nodiscard]] std::shared_ptr<BoolSchema> Bool();
[[nodiscard]] std::shared_ptr<NumberSchema> Number();
[[nodiscard]] std::shared_ptr<ObjectSchema> Object();
[[nodiscard]] std::shared_ptr<OrSchema> Or(std::vector<std::shared_ptr<Schema>> alternatives);
[[nodiscard]] std::shared_ptr<StringSchema> String();

}  // namespace validation::builders
