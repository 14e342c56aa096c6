// The AFL++ driver: persistent mode with the test case in shared memory, so
// one process runs many inputs. Built only with afl-g++ (scripts/fuzz), which
// defines the __AFL_* macros; without them it runs stdin once.
#include <unistd.h>

#include <cstdint>
#include <string>

#include "fuzz_target.h"

#ifdef __AFL_FUZZ_TESTCASE_LEN
__AFL_FUZZ_INIT();

int main() {
    __AFL_INIT();
    const unsigned char* buffer = __AFL_FUZZ_TESTCASE_BUF;
    while (__AFL_LOOP(10000)) {
        const auto length = static_cast<std::size_t>(__AFL_FUZZ_TESTCASE_LEN);
        // A copy of exactly this length, so ASan sees reads past the end.
        const std::string input(reinterpret_cast<const char*>(buffer), length);
        zm_fuzz_one(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    }
    return 0;
}
#else
int main() {
    std::string input;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(0, chunk, sizeof chunk);
        if (got <= 0) break;
        input.append(chunk, static_cast<std::size_t>(got));
    }
    zm_fuzz_one(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    return 0;
}
#endif
