// Dynamic values: what the validation library checks.
//
// A Value is null, a boolean, a signed or unsigned 64-bit integer, a 64-bit
// floating-point number, a string, an array, an object (string keys, in
// document order), a map with keys of another kind, or an outside value that
// names its own type and may offer a text form. A JSON document read through
// FromJSON gives only null, booleans, floating-point numbers, strings, arrays
// and objects.
//
//   auto v = validation::FromJSON(nlohmann::json::parse(text));
//   if (!v) return tarvo::Fail(v.error());
//   if (auto* obj = v->AsObject()) ...
//
// Values are plain data: copyable, and safe to share between threads while
// nobody changes them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.hpp"
#include "base/types.hpp"

namespace validation {

// A value of a type from outside the data model.
class OtherValue {
 public:
  virtual ~OtherValue() = default;
  // The name that messages print for the value's type.
  [[nodiscard]] virtual std::string TypeName() const = 0;
  // The value's own text form, or none when it has none.
  [[nodiscard]] virtual std::optional<std::string> Text() const { return std::nullopt; }
};

class Value {
 public:
  using Array = std::vector<Value>;
  using Object = std::vector<std::pair<std::string, Value>>;
  using Map = std::vector<std::pair<Value, Value>>;
  using Other = std::shared_ptr<const OtherValue>;

  Value() = default;  // null
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(int i) : v_(static_cast<i64>(i)) {}
  Value(i64 i) : v_(i) {}
  Value(u64 u) : v_(u) {}
  Value(double d) : v_(d) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(Object o) : v_(std::move(o)) {}
  Value(Map m) : v_(std::move(m)) {}
  Value(Other o) : v_(std::move(o)) {}

  [[nodiscard]] bool IsNull() const { return v_.index() == 0; }
  [[nodiscard]] bool IsNumber() const { return v_.index() >= 2 && v_.index() <= 4; }
  // Each returns the value when it is of that kind, else null.
  [[nodiscard]] const bool* AsBool() const { return std::get_if<bool>(&v_); }
  [[nodiscard]] const i64* AsInt() const { return std::get_if<i64>(&v_); }
  [[nodiscard]] const u64* AsUint() const { return std::get_if<u64>(&v_); }
  [[nodiscard]] const std::string* AsString() const { return std::get_if<std::string>(&v_); }
  [[nodiscard]] const Array* AsArray() const { return std::get_if<Array>(&v_); }
  [[nodiscard]] const Object* AsObject() const { return std::get_if<Object>(&v_); }
  [[nodiscard]] const Map* AsMap() const { return std::get_if<Map>(&v_); }
  [[nodiscard]] const OtherValue* AsOther() const;
  // Any integer or floating-point value as a double; none for other kinds.
  [[nodiscard]] std::optional<double> AsDouble() const;
  // The object's value under key, or null when the value is no object or lacks the key.
  [[nodiscard]] const Value* Find(std::string_view key) const;

  // The kind of the value in the words of the messages that read it ("expected
  // string, got a number"): null, true or false, a number (any integer or
  // floating-point kind), a string, a list, an object, a map, or an outside
  // value's own name.
  [[nodiscard]] std::string TypeName() const;

  friend bool operator==(const Value& a, const Value& b);

 private:
  std::variant<std::monostate, bool, i64, u64, double, std::string, Array, Object, Map, Other> v_;
};

// The shortest decimal text that reads back to d, without a decimal point for
// whole numbers and in exponent form (1e+21, 1e-05) when the exponent is below
// -4 or at least 21; NaN, +Inf and -Inf for the special values.
[[nodiscard]] std::string FormatNumber(double d);

// The value's default text form: null prints <nil>, numbers as FormatNumber,
// strings as themselves, arrays as [a b], objects and maps as map[k:v k:v].
[[nodiscard]] std::string DefaultText(const Value& v);

// The JSON document in text; fails with the reader's own message (such as
// "parse error at line 1, column 2: ...").
[[nodiscard]] tarvo::Result<nlohmann::ordered_json> ParseJSON(std::string_view text);

// A JSON reader's or writer's exception text without its leading id
// ("[json.exception.parse_error.101] ").
[[nodiscard]] std::string JSONMessage(std::string_view what);

// Deepest nesting of arrays and objects that FromJSON accepts.
inline constexpr int kMaxJSONDepth = 512;

// The JSON value as a dynamic value, every number as float64. Fails when the
// value nests deeper than kMaxJSONDepth.
[[nodiscard]] tarvo::Result<Value> FromJSON(const nlohmann::json& j);
[[nodiscard]] tarvo::Result<Value> FromJSON(const nlohmann::ordered_json& j);

}  // namespace validation
