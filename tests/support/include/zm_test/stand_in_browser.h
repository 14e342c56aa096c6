#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "zm_test/fixture_server.h"
#include "zm_test/temp_dir.h"

namespace zm_test {

// A browser stand-in named by BROWSER for one test: it fetches the
// authorisation page from the fixture server, asks the loopback listener for
// /favicon.ico first (as browsers do), then follows the redirect, keeping
// what it got in files beside the script.
class StandInBrowser {
  public:
    StandInBrowser(const std::filesystem::path& dir, const FixtureServer& server)
        : base_(dir / "browser") {
        const auto script = dir / "browser.sh";
        const std::string curl = "curl -s --noproxy '*' --max-time 20 ";
        write_file(script,
                   "#!/bin/sh\n"
                   "out='" +
                       base_.string() +
                       "'\n"
                       "loc=$(" +
                       curl + "--cacert '" + test_ca_file().string() + "' --connect-to '" +
                       server.connect_to() +
                       "' -o /dev/null -w '%{redirect_url}' \"$1\")\n"
                       "printf '%s' \"$loc\" > \"$out.location\"\n"
                       "origin=$(printf '%s' \"$loc\" | sed -E 's#^(http://[^/]+).*#\\1#')\n" +
                       curl +
                       "-o \"$out.favicon\" -w '%{http_code}' \"$origin/favicon.ico\" > "
                       "\"$out.favicon-status\"\n" +
                       curl +
                       "-o \"$out.page\" \"$loc\"\n"
                       "touch \"$out.done\"\n");
        ::chmod(script.c_str(), 0755);
        const char* old = std::getenv("BROWSER");
        if (old != nullptr) old_ = old;
        ::setenv("BROWSER", script.c_str(), 1);
    }
    ~StandInBrowser() {
        if (old_) {
            ::setenv("BROWSER", old_->c_str(), 1);
        } else {
            ::unsetenv("BROWSER");
        }
    }

    // Waits (generously) until the stand-in has finished.
    bool wait_done() const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!std::filesystem::exists(file("done"))) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    std::string page() const { return read_file(file("page")); }
    std::string favicon() const {
        return read_file(file("favicon-status")) + " " + read_file(file("favicon"));
    }

  private:
    std::filesystem::path file(const char* suffix) const { return base_.string() + "." + suffix; }
    std::filesystem::path base_;
    std::optional<std::string> old_;
};

}  // namespace zm_test
