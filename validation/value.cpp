/*
 * Compares dynamic values, prints them as text and builds them from JSON. DefaultText recurses
 * through containers and leaves floating-point numbers to FormatNumber. JSON text takes two steps:
 * ParseJSON yields a document, turning the library's exceptions into failed results, and FromJSON
 * then copies that document into Values under a depth limit.
 */
#include "validation/value.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include <nlohmann/json.hpp>

namespace validation {

const OtherValue* Value::AsOther() const {
  const Other* o = std::get_if<Other>(&v_);
  return o != nullptr ? o->get() : nullptr;
}

std::optional<double> Value::AsDouble() const {
  // Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
  if (const auto* i = std::get_if<i64>(&v_)) return static_cast<double>(*i);
  if (const auto* u = std::get_if<u64>(&v_)) return static_cast<double>(*u);
  if (const auto* d = std::get_if<double>(&v_)) return *d;
  return std::nullopt;
}

// Scans in stored order, so the first of duplicate keys wins; the pointer is good only while the
// object is unchanged.
const Value* Value::Find(std::string_view key) const {
  const Object* obj = AsObject();
  if (obj == nullptr) return nullptr;
  for (const auto& [k, v] : *obj) {
    if (k == key) return &v;
  }
  return nullptr;
}

std::string Value::TypeName() const {
  // The numbers are positions in the variant's type list, so reordering that list means changing
  // them here and in IsNull and IsNumber.
  switch (v_.index()) {
    case 0: return "null";
    case 1: return "true or false";
    case 2:
    case 3:
    case 4: return "a number";
    case 5: return "a string";
    case 6: return "a list";
    case 7: return "an object";
    case 8: return "a map";
    default: {
      const OtherValue* o = AsOther();
      return o != nullptr ? o->TypeName() : "null";
    }
  }
}

bool operator==(const Value& a, const Value& b) {
  // Kinds must match first: the integer 3 and the double 3.0 are unequal, though both are called a
  // number. It also keeps std::get below from throwing.
  if (a.v_.index() != b.v_.index()) return false;
  if (const auto* o = std::get_if<Value::Other>(&a.v_)) return o->get() == std::get<Value::Other>(b.v_).get();
  return a.v_ == b.v_;
}

std::string FormatNumber(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "+Inf" : "-Inf";
  if (d == 0) return std::signbit(d) ? "-0" : "0";
  // Shortest round-trip digits in scientific form: [-]d[.ddd]e[+-]x.
  char buf[64];
  // The longest output, with sign, 17 digits, point and a three-digit exponent, takes 24
  // characters, so the buffer can't overflow and res needs no error check.
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  const bool neg = sci[0] == '-';
  if (neg) sci.erase(0, 1);
  const size_t e = sci.find('e');
  std::string digits = sci.substr(0, e);
  const int exp = std::atoi(sci.c_str() + e + 1);
  if (digits.size() > 1) digits.erase(1, 1);  // drop the decimal point
  std::string out = neg ? "-" : "";
  if (exp < -4 || exp >= 21) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += exp < 0 ? "e-" : "e+";
    const int a = exp < 0 ? -exp : exp;
    if (a < 10) out += '0';
    out += std::to_string(a);
  } else if (exp < 0) {
    out += "0.";
    // 0.0001 has exponent -4: three zeros, then the digit 1.
    out.append(static_cast<size_t>(-exp - 1), '0');
    out += digits;
  } else if (static_cast<size_t>(exp) + 1 >= digits.size()) {
    out += digits;
    // 1e20 has one digit and exponent 20, so 20 zeros follow.
    out.append(static_cast<size_t>(exp) + 1 - digits.size(), '0');
  } else {
    // -1234.5678 arrives as digits 12345678 with exponent 3, so four digits go before the point.
    out.append(digits, 0, static_cast<size_t>(exp) + 1);
    out += '.';
    out.append(digits, static_cast<size_t>(exp) + 1);
  }
  return out;
}

std::string DefaultText(const Value& v) {
  if (v.IsNull()) return "<nil>";
  if (const bool* b = v.AsBool()) return *b ? "true" : "false";
  if (const std::string* s = v.AsString()) return *s;
  if (const Value::Array* a = v.AsArray()) {
    std::string out = "[";
    for (size_t i = 0; i < a->size(); i++) {
      if (i > 0) out += ' ';
      out += DefaultText((*a)[i]);
    }
    return out + "]";
  }
  if (const Value::Object* o = v.AsObject()) {
    std::string out = "map[";
    for (size_t i = 0; i < o->size(); i++) {
      if (i > 0) out += ' ';
      out += (*o)[i].first + ":" + DefaultText((*o)[i].second);
    }
    return out + "]";
  }
  if (const Value::Map* m = v.AsMap()) {
    std::string out = "map[";
    for (size_t i = 0; i < m->size(); i++) {
      if (i > 0) out += ' ';
      out += DefaultText((*m)[i].first) + ":" + DefaultText((*m)[i].second);
    }
    return out + "]";
  }
  if (const OtherValue* o = v.AsOther()) return o->Text().value_or("{" + o->TypeName() + "}");
  // Both integer kinds print before the fallback to AsDouble, which would round large ones.
  if (const i64* i = v.AsInt()) return std::to_string(*i);
  if (const u64* u = v.AsUint()) return std::to_string(*u);
  return FormatNumber(v.AsDouble().value_or(0));
}

namespace {

template <class J>
tarvo::Result<Value> fromJSON(const J& j, int depth) {
  // Depth counts the enclosing containers from 0 at the root; checking before descending bounds
  // the recursion, and with it the stack use.
  if (depth >= kMaxJSONDepth) return tarvo::Failf("nesting deeper than {} levels", kMaxJSONDepth);
  switch (j.type()) {
    case nlohmann::json::value_t::boolean: return Value(j.template get<bool>());
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float: return Value(j.template get<double>());
    case nlohmann::json::value_t::string: return Value(j.template get_ref<const std::string&>());
    case nlohmann::json::value_t::array: {
      Value::Array out;
      out.reserve(j.size());
      for (const auto& e : j) {
        auto v = fromJSON(e, depth + 1);
        if (!v) return v;
        out.push_back(std::move(*v));
      }
      return Value(std::move(out));
    }
    case nlohmann::json::value_t::object: {
      Value::Object out;
      out.reserve(j.size());
      // Keys come in the document type's own order: sorted for nlohmann::json, as written for
      // ordered_json.
      for (auto it = j.begin(); it != j.end(); ++it) {
        auto v = fromJSON(it.value(), depth + 1);
        if (!v) return v;
        out.emplace_back(it.key(), std::move(*v));
      }
      return Value(std::move(out));
    }
    default: return Value();
  }
}

}  // namespace

std::string JSONMessage(std::string_view what) {
  // Both tests must hold, so a message that merely contains a bracket stays whole; the 2 skips the
  // bracket and the space after it.
  if (auto close = what.find("] "); what.starts_with("[json.exception.") && close != std::string_view::npos) {
    what.remove_prefix(close + 2);
  }
  return std::string(what);
}

tarvo::Result<nlohmann::ordered_json> ParseJSON(std::string_view text) {
  try {
    return nlohmann::ordered_json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return tarvo::Fail(tarvo::Error(JSONMessage(e.what())));
  }
}

tarvo::Result<Value> FromJSON(const nlohmann::json& j) { return fromJSON(j, 0); }
tarvo::Result<Value> FromJSON(const nlohmann::ordered_json& j) { return fromJSON(j, 0); }

}  // namespace validation
