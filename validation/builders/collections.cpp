// Array, object and alternatives schemas.
#include <set>

#include <fmt/format.h>

#include "validation/builders/builders.hpp"
#include "validation/builders/builders_internal.hpp"

namespace validation::builders {

// --- array -----------------------------------------------------------------

std::shared_ptr<ArraySchema> ArraySchema::Elements(std::shared_ptr<Schema> s) {
  // The schema is shared, not copied, so a later change made through another pointer to it also
  // applies to the items. A null pointer leaves the items unchecked.
  elementSchema = std::move(s);
  return self();
}
std::shared_ptr<ArraySchema> ArraySchema::MinItems(i64 n) {
  minItems = n;
  return self();
}
std::shared_ptr<ArraySchema> ArraySchema::MaxItems(i64 n) {
  maxItems = n;
  return self();
}
std::shared_ptr<ArraySchema> ArraySchema::UniqueItems() {
  uniqueItems = true;
  return self();
}
std::shared_ptr<ArraySchema> ArraySchema::Validator(ValidatorFunc f) {
  validators.push_back(std::move(f));
  return self();
}
std::shared_ptr<ArraySchema> ArraySchema::AsyncValidator(AsyncValidatorFunc f) {
  asyncValidators.push_back(std::move(f));
  return self();
}

// Only a null or a value of the wrong kind ends the check early. After that the counts,
// uniqueness, items and custom validators all get their turn, so one run reports all their
// problems.
tarvo::Result<void> ArraySchema::Validate(const Value& value, ValidationContext& ctx) const {
  if (!CheckRequired(value, ctx)) return {};
  if (!ValidateValue(value, "array", ctx)) return {};
  // ValidateValue lets null pass, so CheckRequired has to come first; after both, AsArray cannot
  // be null here.
  const Value::Array& items = *value.AsArray();
  const auto n = static_cast<i64>(items.size());
  if (minItems && n < *minItems) ctx.AddError(fmt::format("must have at least {} items, got {}", *minItems, n), value);
  if (maxItems && n > *maxItems) ctx.AddError(fmt::format("must have at most {} items, got {}", *maxItems, n), value);
  if (uniqueItems && n > 1) {
    std::set<std::string> seen;
    for (const Value& item : items) {
      // Items are compared by their text, so values of different kinds can count as equal: 1 and
      // "1" are a repeat.
      if (!seen.insert(DefaultText(item)).second) {
        ctx.AddError("items must be unique", value);
        break;
      }
    }
  }
  if (elementSchema) {
    for (size_t i = 0; i < items.size(); i++) {
      auto r = ctx.WithIndex(i, [&] { return elementSchema->Validate(items[i], ctx); });
      // A failed result means that the item's schema ended the run. Ordinary problems are only
      // recorded in ctx, so the loop goes on past them.
      if (!r) return r;
    }
  }
  detail::RunValidators(validators, value, ctx);
  return {};
}

// --- object ----------------------------------------------------------------

std::shared_ptr<ObjectSchema> ObjectSchema::Field(std::string name, std::shared_ptr<Schema> s) {
  // The cast gives null for a schema that is not built on BaseSchema; such a field is taken as
  // optional.
  const auto* base = dynamic_cast<const BaseSchema*>(s.get());
  // Must run before the next line, which moves name away.
  if (base != nullptr && base->IsRequired()) requiredFields[name] = true;
  fields[std::move(name)] = std::move(s);
  return self();
}
std::shared_ptr<ObjectSchema> ObjectSchema::AllowAdditional(bool allow) {
  // Once set, either value overrides the mode; while unset, Validate lets the mode decide.
  allowAdditional = allow;
  return self();
}
std::shared_ptr<ObjectSchema> ObjectSchema::Validator(ValidatorFunc f) {
  validators.push_back(std::move(f));
  return self();
}
std::shared_ptr<ObjectSchema> ObjectSchema::AsyncValidator(AsyncValidatorFunc f) {
  asyncValidators.push_back(std::move(f));
  return self();
}

std::vector<std::string> ObjectSchema::FieldNames() const {
  std::vector<std::string> out;
  for (const auto& [name, s] : fields) out.push_back(name);
  return out;
}

std::vector<std::string> ObjectSchema::RequiredFieldNames() const {
  std::vector<std::string> out;
  for (const auto& [name, req] : requiredFields) {
    if (req) out.push_back(name);
  }
  return out;
}

std::string ObjectSchema::String() const {
  std::vector<std::string> parts;
  for (const auto& [name, s] : fields) parts.push_back(fmt::format("{}: {}", name, s->Type().String()));
  // Doubled braces print as literal ones and the inner pair is the placeholder, so no fields gives
  // "Object{}".
  return fmt::format("Object{{{}}}", fmt::join(parts, ", "));
}

// Errors come in a fixed order: absent fields known to be required, then problems of the declared
// fields, then undeclared keys, then custom validators.
tarvo::Result<void> ObjectSchema::Validate(const Value& value, ValidationContext& ctx) const {
  if (!CheckRequired(value, ctx)) return {};
  if (!ValidateValue(value, "object", ctx)) return {};
  for (const auto& [name, req] : requiredFields) {
    if (req && value.Find(name) == nullptr) ctx.WithPath(name, [&] { ctx.AddError("field is required", Value()); });
  }
  for (const auto& [name, schema] : fields) {
    const Value* v = value.Find(name);
    auto r = ctx.WithPath(name, [&]() -> tarvo::Result<void> {
      // A key that is present with null also goes to its schema, which decides whether null is
      // allowed.
      if (v != nullptr) return schema->Validate(*v, ctx);
      auto it = requiredFields.find(name);
      // The loop above has already reported this field; returning here avoids a second error for
      // it.
      if (it != requiredFields.end() && it->second) return {};
      const auto* base = dynamic_cast<const BaseSchema*>(schema.get());
      // Catches a schema that was made required after it was added, which requiredFields does not
      // know about.
      if (base != nullptr && base->IsRequired()) ctx.AddError("field is required", Value());
      return {};
    });
    if (!r) return r;
  }
  // An explicit true gives no rejection even in strict mode, and an explicit false rejects even in
  // loose mode.
  const bool reject = allowAdditional ? !*allowAdditional : ctx.mode == ValidationMode::Strict;
  if (reject) {
    for (const auto& [key, v] : *value.AsObject()) {
      if (!fields.contains(key)) ctx.WithPath(key, [&] { ctx.AddError("unexpected field", v); });
    }
  }
  detail::RunValidators(validators, value, ctx);
  return {};
}

// --- alternatives ----------------------------------------------------------

tarvo::Result<void> OrSchema::Validate(const Value& value, ValidationContext& ctx) const {
  if (!CheckRequired(value, ctx)) return {};
  if (schemas.empty()) return {};
  for (const auto& s : schemas) {
    // A fresh context for each alternative keeps the errors of a failed one out of the caller's
    // list, and passing on the mode keeps nested checks as strict as the outer run.
    ValidationContext alt(ctx.mode);
    // Both conditions are needed: a schema returns success even when it has recorded errors. An
    // alternative that returns an error just counts as not passing and does not end the run.
    if (auto r = s->Validate(value, alt); r && alt.errors.empty()) return {};
  }
  ctx.AddError("none of the validators passed", value);
  return {};
}

// --- constructors ----------------------------------------------------------

std::shared_ptr<ArraySchema> Array() { return std::make_shared<ArraySchema>(); }
std::shared_ptr<ObjectSchema> Object() { return std::make_shared<ObjectSchema>(); }
std::shared_ptr<OrSchema> Or(std::vector<std::shared_ptr<Schema>> alternatives) {
  auto s = std::make_shared<OrSchema>();
  s->schemas = std::move(alternatives);
  return s;
}

}  // namespace validation::builders
