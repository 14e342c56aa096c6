/*
 * Each set() records a variable's present value before changing it, and the destructor undoes the
 * records in reverse, so a variable set twice ends with its value from before the first call.
 */
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zm_core::testing {

// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
  public:
    void set(const char* name, std::optional<std::string> value) {
        const char* old = std::getenv(name);
        // Only the name's pointer is kept, so it must outlive this object, as a literal does.
        saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) {
                ::setenv(it->first, it->second->c_str(), 1);
            } else {
                ::unsetenv(it->first);
            }
        }
    }

  private:
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

}  // namespace zm_core::testing
