// An environment variable set (or removed) for the length of a scope.
#pragma once

#include <stdlib.h>

#include <ctime>
#include <optional>
#include <string>

namespace qd::test {

// Sets (or, with nullopt, removes) an environment variable until the end of the scope.
// The time zone is read again each time, as TZ may be the variable.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    Apply(value);
  }
  ~ScopedEnv() { Apply(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void Apply(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
    ::tzset();
  }
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace qd::test
