// Test helper: an environment variable set (or removed) for the life of the
// object, then put back as it was. Include only from tests; tests that use it
// must not run their cases on several threads at once.
//
//   EnvSet home("HOME", dir.Path());
//   EnvSet gone("NEXT_FILES", std::nullopt);
#pragma once

#include <optional>
#include <string>

#include <stdlib.h>

namespace tarvo::test {

class EnvSet {
 public:
  EnvSet(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* v = ::getenv(name)) old_ = v;
    put(value);
  }
  ~EnvSet() { put(old_); }
  EnvSet(const EnvSet&) = delete;
  EnvSet& operator=(const EnvSet&) = delete;

 private:
  void put(const std::optional<std::string>& value) const {
    if (value) {
      ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace tarvo::test
