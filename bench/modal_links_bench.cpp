// The changelog's modal-link pass over 1 MiB of "[" with no "]", and with one
// "]" at the very end (where a search per "[" would be quadratic), against
// 1 MiB of plain text (the reference, measured in the same run); fails beyond
// three times the reference.
//
//   zm_bench_modal_links [--kib N]   (default 1024)

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>

#include "zm_logic/modal_links.h"

using Clock = std::chrono::steady_clock;

namespace {

// Best of a few passes, in milliseconds; exits when the output is wrong.
double pass_ms(const std::string& html, const char* what) {
    double best = 1e300;
    for (int run = 0; run < 7; ++run) {
        const auto start = Clock::now();
        const std::string out = zm_logic::modal_links::rewrite_modal_links(html);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (out != html) {
            fmt::print(stderr, "{}: the text changed\n", what);
            std::exit(1);
        }
        if (ms < best) best = ms;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t kib = 1024;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string_view(argv[i]) == "--kib") kib = std::strtoul(argv[i + 1], nullptr, 10);
    }
    const std::size_t bytes = kib * 1024;
    const std::string brackets(bytes, '[');
    std::string plain;
    while (plain.size() < bytes) plain += "Исправлен вход через Microsoft. Меньше памяти. ";
    plain.resize(bytes);

    // Every "[" shares one "]" at the very end (and one look after it).
    const std::string closed = std::string(bytes - 1, '[') + "]";

    const double reference = pass_ms(plain, "plain text");
    const double open_ms = pass_ms(brackets, "brackets");
    const double closed_ms = pass_ms(closed, "brackets closed at the end");
    fmt::print(
        "modal-link pass, {} KiB: plain text {:.2f} ms (reference), all \"[\" {:.2f} ms "
        "({:.2f}x), \"[\" closed at the end {:.2f} ms ({:.2f}x)\n",
        kib, reference, open_ms, open_ms / reference, closed_ms, closed_ms / reference);
    // A floor keeps timer noise on a tiny reference from failing the run.
    const double limit = std::max(3.0 * reference, 1.0);
    if (open_ms > limit || closed_ms > limit) {
        fmt::print(stderr, "too slow: over {:.2f} ms\n", limit);
        return 1;
    }
    return 0;
}
