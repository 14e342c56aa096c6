// The AFL++ driver, persistent mode: one process runs many inputs, each handed
// over in shared memory. Outside afl-fuzz it runs stdin once. The entry points
// are AFL++'s runtime (afl-compiler-rt.o); the two marker texts tell afl-fuzz
// that the binary is persistent and starts its fork server itself.
#include <unistd.h>

#include <cstdint>
#include <string>

#include "fuzz_target.h"

extern "C" {
int __afl_persistent_loop(unsigned int max_runs);
void __afl_manual_init();
extern unsigned char* __afl_fuzz_ptr;
extern unsigned int* __afl_fuzz_len;
// Read by the runtime: take test cases from shared memory, not stdin.
int __afl_sharedmem_fuzzing = 1;
}

namespace {

__attribute__((used)) volatile const char* const kPersistentMarker = "##SIG_AFL_PERSISTENT##";
__attribute__((used)) volatile const char* const kDeferredMarker = "##SIG_AFL_DEFER_FORKSRV##";

std::string read_stdin() {
    std::string input;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(0, chunk, sizeof chunk);
        if (got <= 0) return input;
        input.append(chunk, static_cast<std::size_t>(got));
    }
}

void run(const std::string& input) {
    zm_fuzz_one(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

}  // namespace

int main() {
    __afl_manual_init();
    while (__afl_persistent_loop(10000) != 0) {
        // A heap copy of exactly the input's length, so ASan sees reads past its end.
        if (__afl_fuzz_ptr == nullptr) {
            run(read_stdin());
        } else {
            run(std::string(reinterpret_cast<const char*>(__afl_fuzz_ptr), *__afl_fuzz_len));
        }
    }
    return 0;
}
