#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

// One fuzz target: takes any bytes, returns 0, and aborts (a crash to the
// fuzzer) when a property of the code under test does not hold.
int zm_fuzz_one(const std::uint8_t* data, std::size_t size);

namespace zm_fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

[[noreturn]] inline void fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "fuzz property violated: %s (%s:%d)\n", what, file, line);
    std::abort();
}

}  // namespace zm_fuzz

// Checked in every build type: the fuzzer only sees an abort.
#define ZM_FUZZ_CHECK(condition, what)                               \
    do {                                                             \
        if (!(condition)) ::zm_fuzz::fail(what, __FILE__, __LINE__); \
    } while (0)
