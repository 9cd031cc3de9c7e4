// The validation library: checks a dynamic value against a schema tree and
// reports every problem under its path (items[2].label) in one run.
//
//   auto schema = validation::builders::Object();          // validation/builders
//   schema->Field("version", validation::builders::Number()->Integer()->Min(1)->Required());
//   auto run = validation::ValidateWithMode(value, *schema, validation::ValidationMode::Strict);
//   if (!run) fmt::print("{}\n", run.error().AsError());   // "validation failed: version: must be >= 1"
//
// Schemas are built once and only read by validation, so one schema may serve
// several runs on several threads at once. A context belongs to one run.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "validation/value.hpp"

namespace validation {

// The kind of a schema, by name: "any", "array", "boolean", "number", "object",
// "string", or "composite" for a list of alternatives.
class SchemaType {
 public:
  SchemaType() = default;
  explicit SchemaType(std::string name) : name_(std::move(name)) {}
  [[nodiscard]] const std::string& String() const { return name_; }
  friend bool operator==(const SchemaType&, const SchemaType&) = default;

 private:
  std::string name_;
};

// Strict mode accepts only values of the right kind; loose mode also accepts
// the conversions of ConvertToString and ConvertStringToNumber, and undeclared
// object keys unless the object schema says otherwise.
enum class ValidationMode : int { Strict = 0, Loose = 1 };

// "strict", "loose", or "unknown" for any other value.
[[nodiscard]] std::string_view String(ValidationMode mode);

class ValidationContext;

// What every schema implements.
class Schema {
 public:
  virtual ~Schema() = default;
  [[nodiscard]] virtual SchemaType Type() const = 0;
  // Records the value's problems in ctx. Returns an error only to end the whole
  // run; no schema of the builders does.
  [[nodiscard]] virtual tarvo::Result<void> Validate(const Value& value, ValidationContext& ctx) const = 0;
};

// A custom check run after a schema's own; an error's message is recorded.
using ValidatorFunc = std::function<tarvo::Result<void>(const Value&)>;

// One problem of a run.
struct FieldError {
  std::string Path;  // empty at the top
  std::string Message;
  validation::Value Value;

  // The message alone when the path is empty, else "path: message".
  [[nodiscard]] std::string Error() const;
  [[nodiscard]] std::string String() const { return Error(); }
};

// The field errors of a run, in the order they were recorded.
struct ValidationError {
  std::vector<FieldError> Errors;

  // "validation failed", "validation failed: <error>", or "validation failed:"
  // followed by one "\n  <error>" line per field error.
  [[nodiscard]] std::string Error() const;
};

// The kind of the errors that ValidationError texts are given as.
inline constexpr tarvo::ErrorKind ErrValidation{"validation failed"};

// A value converted in loose mode. Defined for callers; no operation adds one.
struct TransformationRecord {
  std::string Path;
  Value Original;
  Value Result;
  std::string Type;
};

// The state of one validation run.
class ValidationContext {
 public:
  explicit ValidationContext(ValidationMode m = ValidationMode::Strict) : mode(m) { path.reserve(8); }

  // The segments joined: a "." before every segment after the first unless it
  // begins with "[". Empty for an empty stack.
  [[nodiscard]] std::string CurrentPath() const;

  // Runs fn under the segment name (or "[index]") and returns what fn returns.
  template <class F>
  decltype(auto) WithPath(std::string_view name, F&& fn) {
    PushPath(name);
    Pop pop{this};
    return std::forward<F>(fn)();
  }
  template <class F>
  decltype(auto) WithIndex(size_t index, F&& fn) {
    PushIndex(index);
    Pop pop{this};
    return std::forward<F>(fn)();
  }

  void PushPath(std::string_view name) { path.emplace_back(name); }
  void PushIndex(size_t index);
  // Removes the top segment; nothing when the stack is empty.
  void PopPath() {
    if (!path.empty()) path.pop_back();
  }
  // Empties the path, the errors and the conversion records; keeps the mode.
  void Reset();
  // Records a problem at the current path.
  void AddError(std::string message, Value value);

  std::vector<std::string> path;
  std::vector<FieldError> errors;
  ValidationMode mode;
  std::vector<TransformationRecord> transformations;

 private:
  struct Pop {
    ValidationContext* ctx;
    ~Pop() { ctx->PopPath(); }
  };
};

// The part shared by every schema kind.
class BaseSchema : public Schema {
 public:
  explicit BaseSchema(SchemaType type) : schemaType(std::move(type)) {}

  [[nodiscard]] SchemaType Type() const override { return schemaType; }
  [[nodiscard]] bool IsRequired() const { return required; }
  [[nodiscard]] bool IsNullable() const { return nullable; }
  void SetRequired(bool flag) { required = flag; }
  void SetNullable(bool flag) { nullable = flag; }

  // True for a value that is not null. A null never passes: it records "field
  // is required" when required, nothing when nullable, else "field cannot be null".
  [[nodiscard]] bool CheckRequired(const Value& value, ValidationContext& ctx) const;

  SchemaType schemaType;
  bool required = false;
  bool nullable = false;
  std::map<std::string, Value> metadata;  // for callers; validation does not read it
};

// What a failed run gives: the field errors it recorded, or the error a schema
// returned to end the run (then Fields is empty).
struct RunError {
  ValidationError Fields;
  std::optional<tarvo::Error> Aborted;

  // Aborted unchanged, or Fields' text as an error of kind ErrValidation.
  [[nodiscard]] tarvo::Error AsError() const;
};

// Validates value against schema in a fresh context. Fails with the schema's own
// error when it returns one, else with the recorded field errors when there are any.
[[nodiscard]] std::expected<void, RunError> ValidateWithMode(const Value& value, const Schema& schema,
                                                             ValidationMode mode);

// Parses text as a JSON object and validates it strictly against schema: the
// document a record is then read from. Fails with "invalid JSON: ..." or
// "schema validation failed: ...".
[[nodiscard]] tarvo::Result<nlohmann::ordered_json> ParseStrictObject(std::string_view text, const Schema& schema);

// The type check by schema type name. A null passes, and so does anything for
// "any"; otherwise records one field error and returns false when the value is
// not of the kind ("expected <kind>, got <type>", or "unknown schema type: <name>").
[[nodiscard]] bool ValidateValue(const Value& value, std::string_view schemaType, ValidationContext& ctx);

// A string itself, an outside value's text form, a boolean, an integer or a
// float64 (FormatNumber) as text; none for null and anything else.
[[nodiscard]] std::optional<std::string> ConvertToString(const Value& value);

// The number at the start of text (after leading blanks): optional sign, digits
// with an optional fraction, optional exponent; what follows is ignored. None
// when no number is there or it is out of range.
[[nodiscard]] std::optional<double> ConvertStringToNumber(std::string_view text);

}  // namespace validation
