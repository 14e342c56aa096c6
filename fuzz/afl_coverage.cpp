// Edge coverage for AFL++ from g++'s -fsanitize-coverage=trace-pc: g++ calls
// this at every basic block; the block's address stands in for the random
// block id of AFL's own instrumentation, and consecutive blocks mark an edge
// in AFL++'s shared map. (AFL++'s g++ plugin would do the same, but refuses
// this g++ build; its assembler-level mode has no persistent mode.)
#include <cstdint>

extern "C" {
extern std::uint8_t* __afl_area_ptr;
}

namespace {
constexpr std::uintptr_t kMapMask = (1u << 16) - 1;  // AFL++'s default map: 64 KiB
thread_local std::uintptr_t previous_block = 0;
}  // namespace

extern "C" __attribute__((no_sanitize_coverage, no_sanitize_address)) void
__sanitizer_cov_trace_pc() {
    const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    const std::uintptr_t block = ((pc >> 4) ^ (pc << 8)) & kMapMask;
    ++__afl_area_ptr[block ^ previous_block];
    previous_block = block >> 1;
}
