/*
 * Runs a schema over a value and turns what it finds into errors. ValidateWithMode makes one
 * context per run; the schemas push path segments onto it and record problems, and any recorded
 * problem makes the run fail. ValidateValue and the two converters hold the type rules that the
 * schema kinds share. Null is handled apart from them: ValidateValue lets it pass, so a schema
 * calls CheckRequired first. ParseStrictObject chains parsing, conversion and a strict run for
 * JSON text.
 */
#include "validation/validation.hpp"

#include <cctype>
#include <charconv>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace validation {

std::string_view String(ValidationMode mode) {
  // Switching on the number lets a value outside the enumerators reach the default.
  switch (static_cast<int>(mode)) {
    case 0: return "strict";
    case 1: return "loose";
    default: return "unknown";
  }
}

std::string FieldError::Error() const {
  if (Path.empty()) return Message;
  return fmt::format("{}: {}", Path, Message);
}

std::string ValidationError::Error() const {
  if (Errors.empty()) return "validation failed";
  // A single error stays on the same line; two or more each get an indented line of their own.
  if (Errors.size() == 1) return "validation failed: " + Errors[0].Error();
  std::string out = "validation failed:";
  for (const FieldError& e : Errors) out += "\n  " + e.Error();
  // The last text may itself end in white space; the whole text is trimmed.
  while (!out.empty() && std::isspace(static_cast<unsigned char>(out.back()))) out.pop_back();
  return out;
}

std::string ValidationContext::CurrentPath() const {
  std::string out;
  for (size_t i = 0; i < path.size(); i++) {
    // Segments items, [2] and label join to items[2].label: the index takes no dot, the name after
    // it does.
    if (i > 0 && !path[i].starts_with('[')) out += '.';
    out += path[i];
  }
  return out;
}

void ValidationContext::PushIndex(size_t index) { path.push_back(fmt::format("[{}]", index)); }

void ValidationContext::Reset() {
  path.clear();
  errors.clear();
  transformations.clear();
}

void ValidationContext::AddError(std::string message, Value value) {
  // The path is joined to text now, so the error keeps its place after the segments are popped.
  errors.push_back(FieldError{CurrentPath(), std::move(message), std::move(value)});
}

// False means that the caller must stop, not that an error was recorded: a permitted null also
// gives false. When both flags are set, required wins over nullable.
bool BaseSchema::CheckRequired(const Value& value, ValidationContext& ctx) const {
  if (!value.IsNull()) return true;
  if (required) {
    ctx.AddError("field is required", value);
  } else if (!nullable) {
    ctx.AddError("field cannot be null", value);
  }
  return false;
}

tarvo::Error RunError::AsError() const {
  if (Aborted) return *Aborted;
  return tarvo::Error(ErrValidation, Fields.Error());
}

std::expected<void, RunError> ValidateWithMode(const Value& value, const Schema& schema, ValidationMode mode) {
  ValidationContext ctx(mode);
  // When a schema ends the run, only its error is returned and the field errors recorded so far
  // are dropped.
  if (auto r = schema.Validate(value, ctx); !r) return std::unexpected(RunError{{}, r.error()});
  if (ctx.errors.empty()) return {};
  return std::unexpected(RunError{ValidationError{std::move(ctx.errors)}, std::nullopt});
}

bool ValidateValue(const Value& value, std::string_view schemaType, ValidationContext& ctx) {
  if (value.IsNull() || schemaType == "any") return true;
  const bool loose = ctx.mode == ValidationMode::Loose;
  auto fail = [&](std::string message) {
    ctx.AddError(std::move(message), value);
    return false;
  };
  if (schemaType == "string") {
    // This only tells whether the conversion would work; the value stays as it is, and a caller
    // that needs the text converts it itself.
    if (value.AsString() != nullptr || (loose && ConvertToString(value))) return true;
    return fail("expected string, got " + value.TypeName());
  }
  if (schemaType == "number") {
    if (value.IsNumber()) return true;
    if (loose && value.AsString() != nullptr && ConvertStringToNumber(*value.AsString())) return true;
    return fail("expected number, got " + value.TypeName());
  }
  if (schemaType == "boolean") {
    if (value.AsBool() != nullptr) return true;
    // Only these exact lower-case spellings count, so "True" and "1" are refused.
    if (loose && value.AsString() != nullptr && (*value.AsString() == "true" || *value.AsString() == "false")) {
      return true;
    }
    return fail("expected boolean, got " + value.TypeName());
  }
  if (schemaType == "object") {
    if (value.AsObject() != nullptr) return true;
    // A map whose keys are not strings gets its own message, since naming its type would not show
    // what is wrong.
    if (value.AsMap() != nullptr) return fail("expected object with string keys");
    return fail("expected object, got " + value.TypeName());
  }
  if (schemaType == "array") {
    if (value.AsArray() != nullptr) return true;
    return fail("expected array, got " + value.TypeName());
  }
  // A misspelt type name is reported as an error of the value. "composite" ends here too, so a
  // list of alternatives must not use this check.
  return fail(fmt::format("unknown schema type: {}", schemaType));
}

std::optional<std::string> ConvertToString(const Value& value) {
  if (const std::string* s = value.AsString()) return *s;
  if (const OtherValue* o = value.AsOther()) return o->Text();
  if (const bool* b = value.AsBool()) return *b ? "true" : "false";
  if (value.IsNumber()) return DefaultText(value);
  return std::nullopt;
}

// Scans the longest number first and only then converts it. For " +1.5e+x" it skips the blank,
// takes the sign and 1.5, finds no digits after "e+", steps back to the e and gives 1.5.
std::optional<double> ConvertStringToNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) i++;
  const size_t start = i;
  auto digits = [&] {
    const size_t from = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') i++;
    return i - from;
  };
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) i++;
  size_t n = digits();
  if (i < text.size() && text[i] == '.') {
    i++;
    // Digits on both sides of the point are counted together, so ".5" and "5." are numbers but "."
    // is not.
    n += digits();
  }
  if (n == 0) return std::nullopt;
  // An exponent counts only when digits follow it.
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    const size_t mark = i;
    i++;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) i++;
    if (digits() == 0) i = mark;
  }
  std::string_view num = text.substr(start, i - start);
  // std::from_chars accepts a leading minus but not a plus.
  if (num.starts_with('+')) num.remove_prefix(1);
  double d = 0;
  auto res = std::from_chars(num.data(), num.data() + num.size(), d);
  // An out-of-range number such as "1e999" sets the error code and gives none.
  if (res.ec != std::errc() || res.ptr != num.data() + num.size()) return std::nullopt;
  return d;
}

tarvo::Result<nlohmann::ordered_json> ParseStrictObject(std::string_view text, const Schema& schema) {
  auto parsed = ParseJSON(text);
  if (!parsed) return tarvo::Fail(tarvo::Wrap("invalid JSON", parsed.error()));
  // Lists and plain values are valid JSON but are refused here, before any schema check.
  if (!parsed->is_object()) {
    return tarvo::Fail(
        tarvo::Wrap("invalid JSON", tarvo::Errorf("cannot read {} into an object", parsed->type_name())));
  }
  auto value = FromJSON(*parsed);
  if (!value) return tarvo::Fail(tarvo::Wrap("invalid JSON", value.error()));
  if (auto r = ValidateWithMode(*value, schema, ValidationMode::Strict); !r) {
    return tarvo::Fail(tarvo::Wrap("schema validation failed", r.error().AsError()));
  }
  // Returns the parsed document, which keeps the key order of the text, not the value made from it
  // for validation.
  return std::move(*parsed);
}

}  // namespace validation
