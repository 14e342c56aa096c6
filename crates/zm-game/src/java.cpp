#include "zm_game/java.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <fcntl.h>
#include <pcre2.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <thread>

#include "zm_log/logger.h"
#include "zm_paths/text.h"
#include "zm_platform/child.h"
#include "zm_platform/local_socket.h"
#include "zm_platform/thread_name.h"

namespace zm_game::java {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

struct CodeDeleter {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};

// Compiled once per process and only read afterwards; null when it failed.
const pcre2_code* version_pattern() {
    static const std::unique_ptr<pcre2_code, CodeDeleter> code = [] {
        static constexpr char kPattern[] = R"((?i)(?:openjdk|java)\s+(\d+))";
        int error = 0;
        PCRE2_SIZE offset = 0;
        return std::unique_ptr<pcre2_code, CodeDeleter>(
            pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kPattern), PCRE2_ZERO_TERMINATED,
                          PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr));
    }();
    return code.get();
}

std::optional<std::string> env_value(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

bool exists_followed(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

bool is_file_followed(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// One PATH entry as the detection reads it: trimmed, one pair of quotes removed.
std::string clean_path_entry(std::string_view raw) {
    const std::string text = zm_paths::utf8_lossy(raw);
    std::string_view entry = zm_paths::trim_white_space(text);
    if (entry.size() >= 2 && entry.front() == '"' && entry.back() == '"') {
        entry = entry.substr(1, entry.size() - 2);
    }
    return std::string(entry);
}

// The java of the first PATH entry that holds one as a regular file.
std::optional<fs::path> first_java_on_path(std::string_view path) {
    for (;;) {
        const auto colon = path.find(':');
        const std::string entry = clean_path_entry(path.substr(0, colon));
        if (!entry.empty()) {
            fs::path java = fs::path(entry) / "java";
            if (is_file_followed(java)) return java;
        }
        if (colon == std::string_view::npos) return std::nullopt;
        path.remove_prefix(colon + 1);
    }
}

// Runs one version probe on a thread of its own; the owner joins it before it
// reads the answer (the destructor joins too, on every way out).
class BesideProbe {
  public:
    BesideProbe(fs::path java, std::chrono::milliseconds limit)
        : thread_([this, java = std::move(java), limit] {
              zm_platform::set_current_thread_name("zm-java-probe");
              version_ = probe_java_version(java, limit);
          }) {}
    ~BesideProbe() {
        if (thread_.joinable()) thread_.join();
    }
    BesideProbe(const BesideProbe&) = delete;
    BesideProbe& operator=(const BesideProbe&) = delete;

    std::optional<std::uint32_t> version() {
        thread_.join();
        return version_;
    }

  private:
    std::optional<std::uint32_t> version_;  // written by the thread, read after the join
    std::thread thread_;
};

std::vector<JavaCandidate> detect_candidates(const JavaLookup& lookup) {
    std::optional<fs::path> home_java;
    if (lookup.java_home && !lookup.java_home->empty()) {
        fs::path java = fs::path(*lookup.java_home) / "bin" / "java";
        if (exists_followed(java)) home_java = std::move(java);
    }
    std::optional<fs::path> path_java;
    if (lookup.path) path_java = first_java_on_path(*lookup.path);

    // Each probe starts a Java, the slow part of the detection; the two do not
    // depend on each other, so both run at once.
    std::optional<BesideProbe> home_probe;
    if (home_java) home_probe.emplace(*home_java, lookup.probe_limit);
    std::optional<std::uint32_t> path_version;
    if (path_java) path_version = probe_java_version(*path_java, lookup.probe_limit);

    std::vector<JavaCandidate> found;
    if (home_probe) found.push_back({*home_java, home_probe->version(), JavaSource::JavaHome});
    if (path_java) found.push_back({*path_java, path_version, JavaSource::Path});
    zm_log::info("[JavaDetect] System Java detection complete: {} candidate(s), PATH version: {}",
                 found.size(),
                 path_version ? fmt::format("Some({})", *path_version) : std::string("None"));
    return found;
}

// Reads what is there without blocking; false once the pipe has ended.
bool drain(int fd, std::string& into) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        return false;
    }
}

}  // namespace

const char* source_name(JavaSource source) {
    return source == JavaSource::JavaHome ? "JavaHome" : "Path";
}

JavaLookup JavaLookup::from_environment() {
    JavaLookup lookup;
    lookup.java_home = env_value("JAVA_HOME");
    lookup.path = env_value("PATH");
    return lookup;
}

std::optional<std::uint32_t> parse_java_version(std::string_view text) {
    const pcre2_code* code = version_pattern();
    if (code == nullptr) return std::nullopt;
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> match(
        pcre2_match_data_create_from_pattern(code, nullptr), &pcre2_match_data_free);
    if (!match) return std::nullopt;
    const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0,
                               match.get(), nullptr);
    if (rc < 2) return std::nullopt;
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match.get());
    const std::string_view digits = text.substr(ovector[2], ovector[3] - ovector[2]);
    std::uint32_t major = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), major);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return major;
}

std::optional<std::uint32_t> probe_java_version(const fs::path& java,
                                                std::chrono::milliseconds limit) {
    auto out_pipe = zm_platform::make_cloexec_pipe();
    if (!out_pipe) return std::nullopt;
    zm_platform::UniqueFd out_read(out_pipe->first);
    zm_platform::UniqueFd out_write(out_pipe->second);
    auto err_pipe = zm_platform::make_cloexec_pipe();
    if (!err_pipe) return std::nullopt;
    zm_platform::UniqueFd err_read(err_pipe->first);
    zm_platform::UniqueFd err_write(err_pipe->second);

    zm_platform::ChildSpec spec;
    spec.program = java.string();
    spec.args = {"--version"};
    // Its own group, so that a kill also reaches whatever a wrapper script started.
    spec.new_process_group = true;
    spec.stdout_fd = out_write.get();
    spec.stderr_fd = err_write.get();
    auto spawned = zm_platform::spawn_child(spec);
    out_write = zm_platform::UniqueFd();
    err_write = zm_platform::UniqueFd();
    if (!spawned) return std::nullopt;
    const pid_t pid = *spawned;

    // One thread empties both pipes while it watches the process, so a Java that
    // writes much cannot stall on a full pipe.
    for (int fd : {out_read.get(), err_read.get()}) ::fcntl(fd, F_SETFL, O_NONBLOCK);
    std::string texts[2];
    zm_platform::UniqueFd* pipes[2] = {&out_read, &err_read};
    const auto deadline = Clock::now() + limit;
    std::optional<int> status;
    for (;;) {
        pollfd fds[2];
        nfds_t count = 0;
        int which[2] = {0, 0};
        for (int i = 0; i < 2; ++i) {
            if (pipes[i]->get() < 0) continue;
            fds[count] = pollfd{pipes[i]->get(), POLLIN, 0};
            which[count++] = i;
        }
        if (count > 0) {
            ::poll(fds, count, 25);
            for (nfds_t k = 0; k < count; ++k) {
                if (fds[k].revents == 0) continue;
                const int i = which[k];
                if (!drain(pipes[i]->get(), texts[i])) *pipes[i] = zm_platform::UniqueFd();
            }
        } else if (!status) {
            ::usleep(25000);
        }
        if (!status) {
            int raw = 0;
            const pid_t r = ::waitpid(pid, &raw, WNOHANG);
            if (r == pid) {
                status = raw;
            } else if (r < 0 && errno != EINTR) {
                ::kill(-pid, SIGKILL);
                ::kill(pid, SIGKILL);
                zm_platform::wait_child(pid);
                return std::nullopt;
            }
        }
        if (status && out_read.get() < 0 && err_read.get() < 0) break;
        if (Clock::now() >= deadline) {
            ::kill(-pid, SIGKILL);
            if (!status) {
                ::kill(pid, SIGKILL);
                zm_platform::wait_child(pid);
            }
            return std::nullopt;
        }
    }
    if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) return std::nullopt;
    for (auto& text : texts) {
        if (!zm_paths::is_valid_utf8(text)) text.clear();
    }
    return parse_java_version(texts[0] + "\n" + texts[1]);
}

std::optional<fs::path> detect_system_java(JavaCache& cache, const JavaLookup& lookup) {
    std::vector<JavaCandidate> candidates;
    {
        std::lock_guard lock(cache.mutex);
        bool fresh = !cache.candidates.has_value();
        if (!fresh) {
            for (const JavaCandidate& candidate : *cache.candidates) {
                if (!exists_followed(candidate.path)) {
                    zm_log::info("[JavaDetect] Cached Java path no longer exists — re-detecting");
                    fresh = true;
                    break;
                }
            }
        }
        if (fresh) cache.candidates = detect_candidates(lookup);
        candidates = *cache.candidates;
    }
    for (const JavaCandidate& candidate : candidates) {
        if (!candidate.version) continue;
        if (*candidate.version < kRequiredMajor) {
            zm_log::info("[JavaDetect] System Java ({}) version {} is less than required {}",
                         source_name(candidate.source), *candidate.version, kRequiredMajor);
            continue;
        }
        zm_log::info("[JavaDetect] Found system Java in {}: {} (version {})",
                     source_name(candidate.source), zm_paths::path_display(candidate.path),
                     *candidate.version);
        return candidate.path;
    }
    return std::nullopt;
}

}  // namespace zm_game::java
