// Helpers shared by the schema kinds; not for other packages.
#pragma once

#include <vector>

#include "validation/validation.hpp"

namespace validation::builders::detail {

// Runs each validator on v in order and records each error's text with v.
inline void RunValidators(const std::vector<ValidatorFunc>& validators, const Value& v, ValidationContext& ctx) {
  for (const ValidatorFunc& f : validators) {
    if (auto r = f(v); !r) ctx.AddError(r.error().Message(), v);
  }
}

}  // namespace validation::builders::detail
