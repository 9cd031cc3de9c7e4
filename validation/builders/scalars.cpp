// Boolean, number and string schemas.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <re2/re2.h>

#include "base/assert.hpp"
#include "validation/builders/builders.hpp"
#include "validation/builders/builders_internal.hpp"

namespace validation::builders {

// --- boolean ---------------------------------------------------------------

std::shared_ptr<BoolSchema> BoolSchema::Validator(ValidatorFunc f) {
  validators.push_back(std::move(f));
  return self();
}

tarvo::Result<void> BoolSchema::Validate(const Value& value, ValidationContext& ctx) const {
  if (!CheckRequired(value, ctx)) return {};
  if (!ValidateValue(value, "boolean", ctx)) return {};
  // The validators get the value as it came in, so in loose mode this may be the string "true" or
  // "false".
  detail::RunValidators(validators, value, ctx);
  return {};
}

// --- number ----------------------------------------------------------------

std::shared_ptr<NumberSchema> NumberSchema::Min(double v) {
  min = v;
  return self();
}
std::shared_ptr<NumberSchema> NumberSchema::Max(double v) {
  max = v;
  return self();
}
std::shared_ptr<NumberSchema> NumberSchema::MultipleOf(double v) {
  multipleOf = v;
  return self();
}
std::shared_ptr<NumberSchema> NumberSchema::Validator(ValidatorFunc f) {
  validators.push_back(std::move(f));
  return self();
}

// The rule is added as a custom validator, so it runs after the bounds and in call order with the
// other validators.
std::shared_ptr<NumberSchema> NumberSchema::Integer() {
  isInteger = true;
  validators.push_back([](const Value& v) -> tarvo::Result<void> {
    // A value with no number becomes NaN and so fails the check below.
    const double d = v.AsDouble().value_or(NAN);
    if (std::isinf(d)) return {};
    if (std::isnan(d) || d != std::floor(d)) return tarvo::Fail(tarvo::Error("must be an integer"));
    return {};
  });
  return self();
}

tarvo::Result<void> NumberSchema::Validate(const Value& value, ValidationContext& ctx) const {
  if (!CheckRequired(value, ctx)) return {};
  std::optional<double> num = value.AsDouble();
  // Only strings are converted, so a boolean is refused in loose mode too.
  if (!num && ctx.mode == ValidationMode::Loose && value.AsString() != nullptr) {
    num = ConvertStringToNumber(*value.AsString());
  }
  if (!num) {
    ctx.AddError("expected number, got " + value.TypeName(), value);
    return {};
  }
  const double n = *num;
  // Errors and validators see this double and not the input: "0.5" reaches them as 0.5, and an
  // integer arrives as a double.
  const Value conv(n);
  // NaN compares false with both bounds and so passes these two checks.
  if (min && n < *min) ctx.AddError("must be >= " + FormatNumber(*min), conv);
  if (max && n > *max) ctx.AddError("must be <= " + FormatNumber(*max), conv);
  // Zero switches the check off; a remainder by zero is NaN, which would otherwise refuse every
  // number.
  if (multipleOf && *multipleOf != 0) {
    const double rem = std::fmod(n, *multipleOf);
    // The remainder is NaN when n is infinite or NaN, and that counts as a failure. For example,
    // 1.25 with 0.5 leaves 0.25 and fails, while 1.5 leaves 0.
    if (rem != 0 || std::isnan(rem)) ctx.AddError("must be a multiple of " + FormatNumber(*multipleOf), conv);
  }
  detail::RunValidators(validators, conv, ctx);
  return {};
}

// --- string ----------------------------------------------------------------

StringSchema::~StringSchema() = default;

std::shared_ptr<StringSchema> StringSchema::MinLength(i64 n) {
  minLength = n;
  return self();
}
std::shared_ptr<StringSchema> StringSchema::MaxLength(i64 n) {
  maxLength = n;
  return self();
}
// Replaces any earlier pattern, including one set by Format. The expression is compiled once here
// and only read by later runs.
std::shared_ptr<StringSchema> StringSchema::Pattern(std::string expr) {
  auto re = std::make_shared<const re2::RE2>(expr, re2::RE2::Quiet);
  // A pattern that compiles is a precondition: the expression belongs to the program, not to the
  // value being checked.
  TARVO_ASSERT_MSG(re->ok(), "string schema pattern does not compile");
  pattern = std::move(re);
  patternStr = std::move(expr);
  return self();
}
// A known form is enforced by installing its pattern, so it takes the place of an earlier one. Any
// other name is only stored and adds no check.
std::shared_ptr<StringSchema> StringSchema::Format(std::string_view form) {
  if (form == "uuid") {
    Pattern("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$");
  } else if (form == "email") {
    Pattern(R"(^[^@\s]+@[^@\s]+\.[^@\s]+$)");
  } else if (form == "url") {
    // Needs a scheme that begins with a letter, then "://", then at least one character that is
    // not a slash, question mark or hash, and no white space anywhere.
    Pattern(R"(^[a-zA-Z][a-zA-Z0-9+.-]*://[^\s/?#]+[^\s]*$)");
  }
  formatType = std::string(form);
  return self();
}
std::shared_ptr<StringSchema> StringSchema::Enum(std::vector<std::string> allowed) {
  enum_ = std::move(allowed);
  return self();
}
std::shared_ptr<StringSchema> StringSchema::Validator(ValidatorFunc f) {
  validators.push_back(std::move(f));
  return self();
}

bool StringSchema::PatternMatch(std::string_view text) const {
  // Finds the pattern anywhere in the text; a pattern that must cover all of it needs its own ^
  // and $.
  return pattern != nullptr && re2::RE2::PartialMatch(text, *pattern);
}

tarvo::Result<void> StringSchema::Validate(const Value& value, ValidationContext& ctx) const {
  if (!CheckRequired(value, ctx)) return {};
  std::string text;
  if (ctx.mode == ValidationMode::Loose) {
    auto s = ConvertToString(value);
    // Gives nothing for lists and objects. Null does not get this far, as CheckRequired has
    // stopped it.
    if (!s) {
      ctx.AddError("cannot convert " + value.TypeName() + " to string", value);
      return {};
    }
    text = std::move(*s);
  } else if (const std::string* s = value.AsString()) {
    text = *s;
  } else {
    ctx.AddError("expected string, got " + value.TypeName(), value);
    return {};
  }
  // From here on errors and validators see the text form, so a loose 12 is reported as "12".
  const Value v(text);
  // Counts bytes, not characters, so a two-byte letter adds 2.
  const auto len = static_cast<i64>(text.size());
  if (minLength && len < *minLength)
    ctx.AddError(fmt::format("length must be at least {}, got {}", *minLength, len), v);
  if (maxLength && len > *maxLength) ctx.AddError(fmt::format("length must be at most {}, got {}", *maxLength, len), v);
  // The test for a pattern is needed because PatternMatch is also false when none is set, which
  // would refuse every string.
  if (pattern && !PatternMatch(text)) {
    if (formatType == "uuid") {
      ctx.AddError("must be a valid UUID", v);
    } else if (formatType == "email") {
      ctx.AddError("must be a valid email address", v);
    } else if (formatType == "url") {
      ctx.AddError("must be a valid URL", v);
    } else {
      ctx.AddError("must match pattern " + patternStr, v);
    }
  }
  // The comparison is exact, including case, and an empty list allows every string.
  if (!enum_.empty() && std::find(enum_.begin(), enum_.end(), text) == enum_.end()) {
    ctx.AddError(fmt::format("must be one of: {}", fmt::join(enum_, ", ")), v);
  }
  detail::RunValidators(validators, v, ctx);
  return {};
}

std::shared_ptr<BoolSchema> Bool() { return std::make_shared<BoolSchema>(); }
std::shared_ptr<NumberSchema> Number() { return std::make_shared<NumberSchema>(); }
std::shared_ptr<StringSchema> String() { return std::make_shared<StringSchema>(); }

}  // namespace validation::builders
