// The strict reader on records that repeat a key, against the same amount of
// text whose records do not (the reference, measured in the same run).
//
//   zm_bench_json [--kib N]

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>

#include "zm_json/reader.h"

using Clock = std::chrono::steady_clock;

namespace {

// "[{...},{...},...]" of about `bytes` bytes, each record `record`.
std::string records(std::string_view record, std::size_t bytes) {
    std::string text = "[";
    while (text.size() < bytes) {
        if (text.size() > 1) text += ',';
        text += record;
    }
    text += ']';
    return text;
}

// Best of a few parses, in milliseconds.
double parse_ms(const std::string& text) {
    double best = 1e300;
    for (int run = 0; run < 5; ++run) {
        const auto start = Clock::now();
        auto document = zm_json::parse_text(text);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (!document) {
            fmt::print(stderr, "parse failed: {}\n", document.error().display());
            std::exit(1);
        }
        if (ms < best) best = ms;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t kib = 560;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string_view(argv[i]) == "--kib") kib = std::strtoull(argv[++i], nullptr, 10);
    }
    // Same length per record, so both texts hold the same number of records.
    const std::string repeated = records(R"({"a":0,"a":0})", kib << 10);
    const std::string distinct = records(R"({"a":0,"b":0})", kib << 10);
    const double ours = parse_ms(repeated);
    const double reference = parse_ms(distinct);
    fmt::print(
        "parse {} KiB of records with a repeated key: {:8.1f} ms   without: {:8.1f} ms   ratio "
        "{:.2f} (target <= 1.5)\n",
        repeated.size() >> 10, ours, reference, ours / reference);
    return 0;
}
