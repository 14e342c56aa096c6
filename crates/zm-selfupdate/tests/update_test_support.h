#pragma once

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "zm_platform/child.h"
#include "zm_platform/shell.h"
#include "zm_selfupdate/script.h"
#include "zm_selfupdate/types.h"
#include "zm_test/temp_dir.h"

namespace zm_selfupdate::testing {

namespace fs = std::filesystem;

// Far above any pid_max: `kill -0` on it fails at once, so the update job
// does not wait.
inline constexpr std::uint32_t kGonePid = 99999999;

inline void put(const fs::path& file, const std::string& bytes, fs::perms mode = fs::perms(0644)) {
    fs::create_directories(file.parent_path());
    zm_test::write_file(file, bytes);
    fs::permissions(file, mode);
}

// A disk image as far as the launcher can tell: its trailer "koly" 512 bytes
// before the end. `size` is at least 512.
inline std::string disk_image(std::size_t size, char fill = 'd') {
    std::string bytes(size - 512, fill);
    bytes += "koly";
    bytes += std::string(508, '\0');
    return bytes;
}

// Names in a directory, sorted; empty when it does not exist.
inline std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline bool wait_until(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// An installed launcher bundle whose executable holds `content`; gives the
// executable's path.
inline fs::path plant_bundle(const fs::path& bundle, const std::string& content) {
    const fs::path executable = bundle / "Contents" / "MacOS" / "zelmora-launcher";
    put(executable, content, fs::perms(0755));
    return executable;
}

inline std::string bundle_content(const fs::path& bundle) {
    return zm_test::read_file(bundle / "Contents" / "MacOS" / "zelmora-launcher");
}

// How the stand-ins of the macOS tools misbehave.
struct StubFaults {
    bool attach_fails = false;
    bool copy_fails = false;
    bool loses_new_copy = false;  // "xattr" deletes the copy it is given
    // "hdiutil attach" and "open" record whether this process is still alive.
    std::optional<std::uint32_t> watch_pid;
};

// Recording shell stand-ins for hdiutil, ditto, xattr and open in a directory
// whose name holds a space and an apostrophe. "hdiutil attach" fills the mount
// point from `image`, the disk image's content, and "hdiutil detach" empties
// it again; every call appends
// "<tool> <args>" to calls.log.
class StubTools {
  public:
    StubTools(const fs::path& dir, fs::path image, StubFaults faults = {})
        : dir_(dir / "tool's box"), image_(std::move(image)) {
        fs::create_directories(dir_);
        const std::string log = zm_platform::shell_quote(log_path());
        const std::string record = "echo \"$(basename \"$0\") $*\" >> " + log + "\n";
        auto watch = [&](const char* moment) -> std::string {
            if (!faults.watch_pid) return "";
            return "kill -0 " + std::to_string(*faults.watch_pid) +
                   " 2>/dev/null && echo 'launcher alive at " + moment + "' >> " + log + "\n";
        };
        write_stub("hdiutil", record + watch("attach") + "if [ \"$1\" = attach ]; then\n" +
                                  (faults.attach_fails ? "    exit 1\n" : "") +
                                  "    for last; do :; done\n"
                                  "    cp -R " +
                                  zm_platform::shell_quote(image_) +
                                  "/. \"$last\"/ || exit 1\n"
                                  "fi\n"
                                  // Unmounting leaves the mount point empty.
                                  "if [ \"$1\" = detach ]; then\n"
                                  "    rm -rf \"$2\" && mkdir \"$2\"\n"
                                  "fi\n");
        write_stub("ditto",
                   record + (faults.copy_fails ? "exit 1\n" : "cp -R \"$1\" \"$2\" || exit 1\n"));
        write_stub("xattr", record + (faults.loses_new_copy ? "rm -rf \"$2\"\n" : ""));
        write_stub("open", record + watch("open"));
    }

    UpdateTools tools() const {
        UpdateTools tools;
        tools.hdiutil = dir_ / "hdiutil";
        tools.ditto = dir_ / "ditto";
        tools.xattr = dir_ / "xattr";
        tools.open = dir_ / "open";
        return tools;
    }

    fs::path log_path() const { return dir_ / "calls.log"; }

    std::vector<std::string> calls() const {
        std::vector<std::string> lines;
        std::istringstream in(zm_test::read_file(log_path()));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    bool called(const std::string& prefix) const {
        for (const std::string& line : calls()) {
            if (line.starts_with(prefix)) return true;
        }
        return false;
    }

  private:
    void write_stub(const std::string& name, const std::string& body) {
        put(dir_ / name, "#!/bin/sh\n" + body + "exit 0\n", fs::perms(0755));
    }

    fs::path dir_;
    fs::path image_;
};

struct ScriptRun {
    int exit_code = -1;
    std::string output;
};

// Runs a script under /bin/bash and waits for it.
inline ScriptRun run_bash(const fs::path& script) {
    ScriptRun run;
    auto pipe = zm_platform::make_cloexec_pipe();
    if (!pipe) return run;
    zm_platform::ChildSpec spec;
    spec.program = "/bin/bash";
    spec.args = {script.string()};
    spec.stdout_fd = pipe->second;
    spec.stderr_fd = pipe->second;
    auto pid = zm_platform::spawn_child(spec);
    ::close(pipe->second);
    if (!pid) {
        ::close(pipe->first);
        return run;
    }
    run.output = zm_platform::read_all_fd(pipe->first);
    ::close(pipe->first);
    auto status = zm_platform::wait_child(*pid);
    if (status && WIFEXITED(*status)) run.exit_code = WEXITSTATUS(*status);
    return run;
}

}  // namespace zm_selfupdate::testing
