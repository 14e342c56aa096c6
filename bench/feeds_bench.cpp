// The news read and the skin head, each beside a reference measured in the
// same run:
//   - reading a 2 MiB, 500-post news body into items, against the strict
//     JSON parse of the same body alone (target <= 2x);
//   - a skin head from a fresh cache through a real core against the test
//     peer, against one plain GET of the same PNG (target <= 1.5x).
//
//   zm_bench_feeds [--runs N]
//
// Runs alternate the two sides, and medians are compared: the machine's load
// moves both.

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <string_view>
#include <vector>

#include "content/news.h"
#include "core.h"
#include "zm_build/build_config.h"
#include "zm_json/reader.h"
#include "zm_paths/read.h"
#include "zm_rt/block_on.h"
#include "zm_rt/unique_function.h"
#include "zm_test/fixture_server.h"
#include "zm_test/png_maker.h"
#include "zm_test/temp_dir.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kApiHost = "launcher.zelmora.test";
constexpr const char* kSkinPath = "/texture/bench";

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes its own copy, so sorting leaves the caller's samples in the order they were measured. The
// list must not be empty. For 31 values it returns index 15, the true middle; for an even count
// such as 4 it returns index 2, the upper of the two middle values.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Ends the process with status 1 from any depth. Being noreturn, it lets callers use a result
// right after the check without another branch.
[[noreturn]] void fail(std::string_view what) {
    fmt::print(stderr, "zm_bench_feeds: {}\n", what);
    std::exit(1);
}

// 500 posts of about 4 KiB each: text with markdown, two pictures, a file.
std::string news_body() {
    std::string body = R"({"news":[)";
    for (int i = 0; i < 500; ++i) {
        if (i) body += ',';
        std::string text = fmt::format("Новость номер {}\\n", i);
        while (text.size() < 3700) text += "**Обновление** сервера: новые квесты и _ивенты_. ";
        // Doubled braces are how fmt writes a literal brace, and {0} is reused so that the id and
        // the attachment URLs of a post agree. Timestamps rise by 60000 from one post to the next,
        // so no two posts share one.
        body += fmt::format(
            R"({{"id":"{0}","content":"{1}","author":"Zelmora","authorAvatar":"https://cdn.test/a.png",)"
            R"("timestamp":{2},"channelId":"news","attachments":[)"
            R"({{"url":"https://cdn.test/{0}/a.png","filename":"a.png","size":1024,"contentType":"image/png","width":640,"height":360}},)"
            R"({{"url":"https://cdn.test/{0}/b.webp","filename":"b.webp","size":2048}},)"
            R"({{"url":"https://cdn.test/{0}/rules.pdf","filename":"rules.pdf","size":4096,"contentType":"application/pdf"}}],)"
            R"("videos":[]}})",
            i, text, 1766404800000 + i * 60000);
    }
    body += "]}";
    return body;
}

void bench_news(int runs) {
    const std::string body = news_body();
    std::vector<double> ours;
    std::vector<double> reference;
    for (int run = 0; run < runs; ++run) {
        // Both sides work on the same body within one pass, so the strict parse is a floor for
        // what the news read can cost. The checks come after each time is taken and are not part
        // of it.
        auto start = Clock::now();
        auto document = zm_json::parse_bytes(body);
        reference.push_back(ms_since(start));
        if (!document) fail("the reference parse failed: " + document.error().display());
        start = Clock::now();
        auto items = zm_core::content::read_news(body);
        ours.push_back(ms_since(start));
        // The count is checked as well as the result, so a reader that dropped posts could not
        // pass as a fast one.
        if (!items || items->size() != 500) fail("the news read failed");
    }
    const double a = median(ours);
    const double b = median(reference);
    fmt::print(
        "news read of {} KiB, 500 posts: {:8.2f} ms   strict parse alone: {:8.2f} ms   "
        "ratio {:.2f} (target <= 2)\n",
        body.size() >> 10, a, b, a / b);
}

// Builds a configuration for a core that lives in a temporary home and talks to the test server.
// It starts from the compiled deployment and replaces the fields that would tie it to real servers
// or certificates.
zm_core::CoreConfig core_config(const fs::path& home, std::string connect_to) {
    zm_core::CoreConfig config;
    // The lookup answers for HOME and reports every other variable as unset. Directory settings in
    // the caller's environment therefore can't lead the core to the user's real files or to a
    // cache that is already filled.
    config.dirs = zm_paths::app_dirs_from(
                      [&](const char* name) -> std::optional<std::string> {
                          if (std::string_view(name) == "HOME") return home.string();
                          return std::nullopt;
                      },
                      std::nullopt)
                      .value();
    config.deployment = zm_build::compiled_deployment();
    config.deployment.launcher_version = "2.0.0";
    config.deployment.development_build = true;
    config.deployment.api_base_url = std::string("https://") + kApiHost;
    config.deployment.root_certificates_pem =
        zm_paths::read_to_string(zm_test::test_ca_file()).value_or("");
    config.user_agent = "Zelmora-Launcher/2.0.0";
    // Redirects connections to the fixture server's address while the URLs keep their host names,
    // so the server can still choose files by host.
    config.connect_to = {std::move(connect_to)};
    return config;
}

// Blocks the calling thread until the future delivers its value. The executor given to then runs
// the callback in place, so no event loop is needed on this thread. The callback holds the promise
// by reference, which is valid because this function stays in get until the value has been set.
template <class T>
T wait(zm_core::Future<T> future) {
    std::promise<T> done;
    auto result = done.get_future();
    future.then([](zm_rt::UniqueFunction<void()> f) { f(); },
                [&done](T value) { done.set_value(std::move(value)); });
    return result.get();
}

void bench_skin(int runs) {
    zm_test::FixtureServer server;
    zm_test::TempDir home;
    // Uses a host from the compiled list of texture hosts, so the skin URL has a host name the
    // build knows. The file is registered under that same name, and both sides request it.
    const std::string host(zm_build::kTextureHosts[0]);
    // The largest coordinate is 63, so the red and green values reach 252 and fit a byte without
    // wrapping.
    const std::string png = zm_test::make_png(64, 64, [](std::uint32_t x, std::uint32_t y) {
        return zm_test::Rgba{static_cast<std::uint8_t>(x * 4), static_cast<std::uint8_t>(y * 4), 90,
                             255};
    });
    server.add_file(host, kSkinPath, png);
    auto core = zm_core::Core::start(core_config(home.path(), server.connect_to()));
    if (!core) fail("the core did not start: " + core.error());
    // This refers to the client inside the core's state, so the plain GET uses the same HTTP setup
    // as the skin fetch. It may be used only while the core exists.
    const auto& raw = (*core)->state()->http.raw;
    const auto url = [&](int run, const char* side) {
        // Another query each time: a fresh cache key, the same file.
        return fmt::format("https://{}{}?{}{}", host, kSkinPath, side, run);
    };
    std::vector<double> ours;
    std::vector<double> reference;
    for (int run = 0; run < runs; ++run) {
        auto start = Clock::now();
        // Reads the whole body and returns its length, so the reference covers the full transfer
        // and not just the headers. A failed request returns 0, which can't equal the size of the
        // PNG.
        auto got = zm_rt::block_on((*core)->executor(), [&]() -> zm_rt::Awaitable<std::size_t> {
            zm_net::http::Request request;
            request.url = url(run, "plain");
            auto response = co_await raw.send(std::move(request), std::chrono::seconds(10));
            if (!response || response->status() != 200) co_return 0;
            std::size_t size = 0;
            for (;;) {
                // An error and the normal end of the body both leave the loop. They are told apart
                // afterwards, when the total is compared with the PNG size: a transfer that broke
                // off comes out short.
                auto chunk = co_await response->next_chunk(std::chrono::seconds(10));
                if (!chunk || !*chunk) break;
                size += (*chunk)->size();
            }
            co_return size;
        });
        reference.push_back(ms_since(start));
        if (!got || *got != png.size()) fail("the plain GET failed");
        start = Clock::now();
        // Timed from the call until the value is back on this thread. The "head" prefix keeps
        // these URLs apart from the "plain" ones, so the GET just before can't have filled the
        // cache for this one.
        auto head = wait((*core)->fetch_skin("", url(run, "head")));
        ours.push_back(ms_since(start));
        if (!head) fail("the skin head failed");
    }
    (*core)->stop();
    const double a = median(ours);
    const double b = median(reference);
    fmt::print(
        "skin head from a fresh cache: {:8.2f} ms   plain GET of the PNG: {:8.2f} ms   "
        "ratio {:.2f} (target <= 1.5)\n",
        a, b, a / b);
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 31;
    for (int i = 1; i + 1 < argc; ++i) {
        // Text that is not a number becomes 0 in atoi and is raised to 1, because median needs at
        // least one sample. The loop stops before the last argument, so a final --runs without a
        // value is ignored.
        if (std::string_view(argv[i]) == "--runs") runs = std::max(1, std::atoi(argv[++i]));
    }
    bench_news(runs);
    bench_skin(runs);
    return 0;
}
