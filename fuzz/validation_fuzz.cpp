// JSON documents checked against a schema that uses every kind of rule.
#include <nlohmann/json.hpp>

#include "fuzz/fuzz_target.hpp"
#include "validation/builders/builders.hpp"
#include "validation/validation.hpp"

// Feeds the fuzzer's bytes, as text, to the strict object parser under one schema mixing string,
// number, boolean, array, either-or and nested object rules; the result is discarded, so accepted
// and rejected input end the same way.
TARVO_FUZZ_TARGET(validation) {
  namespace b = validation::builders;
  // Static, so the schema is built once and reused for later inputs.
  static const auto schema = b::Object()
                                 ->Field("name", b::String()->MinLength(1)->Pattern("^[a-z]+[0-9]*$"))
                                 ->Field("size", b::Number()->Integer()->Min(0)->Max(100))
                                 ->Field("on", b::Bool())
                                 ->Field("list", b::Array()->MaxItems(8)->Elements(b::String()->Enum({"a", "b"})))
                                 ->Field("pick", b::Or({b::String(), b::Number()->Min(1)}))
                                 ->Field("inner", b::Object()->Field("x", b::Number()->Required()));
  (void)validation::ParseStrictObject(fuzz::AsText(data, size), *schema);
  return 0;
}
