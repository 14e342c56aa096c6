#include "zm_platform/hw_id.h"

#include <openssl/evp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <memory>
#include <span>
#include <thread>
#include <vector>

#include "zm_paths/text.h"
#include "zm_platform/child.h"
#include "zm_platform/hw.h"

#ifdef __APPLE__
#include <sys/sysctl.h>
#else
#include "zm_paths/read.h"
#endif

namespace zm_platform::hw {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kPollInterval{20};
// Room for the longest host name of Linux (64) and macOS (MAXHOSTNAMELEN, 256).
constexpr std::size_t kHostNameBuffer = 257;
constexpr std::string_view kUuidKey = "\"IOPlatformUUID\"";

std::string_view skip_white_space(std::string_view text) {
    const std::string_view trimmed = zm_paths::trim_white_space(text);
    if (trimmed.empty()) return {};
    return text.substr(static_cast<std::size_t>(trimmed.data() - text.data()));
}

// Kills and reaps the child; it is given up on, so errors do not matter.
void abandon(pid_t pid) {
    (void)::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Runs ioreg and returns its standard output, or nothing when it could not be
// started, did not exit in time, or could not be waited for.
std::optional<std::string> run_ioreg(const ToolPaths& tools, std::chrono::milliseconds timeout) {
    auto pipe = make_cloexec_pipe();
    if (!pipe) return std::nullopt;
    const auto [read_fd, write_fd] = *pipe;
    ChildSpec spec;
    spec.program = tools.ioreg.string();
    spec.args = {"-rd1", "-c", "IOPlatformExpertDevice"};
    spec.stdout_fd = write_fd;
    auto pid = spawn_child(spec);
    ::close(write_fd);
    if (!pid) {
        ::close(read_fd);
        return std::nullopt;
    }

    // The reader owns the read end; after a kill it is left to finish when the pipe closes.
    auto output = std::make_shared<std::promise<std::string>>();
    auto text = output->get_future();
    std::thread([fd = read_fd, output] {
        output->set_value(read_all_fd(fd));
        ::close(fd);
    }).detach();

    const auto deadline = Clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(*pid, &status, WNOHANG);
        if (done == *pid) break;
        if ((done < 0 && errno != EINTR) || Clock::now() >= deadline) {
            abandon(*pid);
            return std::nullopt;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    // A process ioreg left behind may still hold the pipe open; never wait on it past
    // the time-out.
    if (text.wait_until(deadline) != std::future_status::ready) return std::nullopt;
    std::string bytes = text.get();
    if (!zm_paths::is_valid_utf8(bytes)) return std::string();
    return bytes;
}

std::string host_name() {
    std::vector<char> buffer(kHostNameBuffer + 1, '\0');
    if (::gethostname(buffer.data(), buffer.size() - 1) != 0) return {};
    std::string name(buffer.data(), ::strnlen(buffer.data(), buffer.size()));
    return zm_paths::is_valid_utf8(name) ? name : std::string();
}

std::string processor_brand() {
#ifdef __APPLE__
    std::size_t size = 0;
    if (sysctlbyname("machdep.cpu.brand_string", nullptr, &size, nullptr, 0) != 0 || size == 0) {
        return {};
    }
    std::string brand(size, '\0');
    if (sysctlbyname("machdep.cpu.brand_string", brand.data(), &size, nullptr, 0) != 0) return {};
    brand.resize(::strnlen(brand.data(), size));
    return zm_paths::utf8_lossy(brand);
#else
    // The first processor's "model name" line.
    auto info = zm_paths::read_bytes("/proc/cpuinfo");
    if (!info) return {};
    std::string_view rest = *info;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        if (zm_paths::trim_white_space(line.substr(0, colon)) != "model name") continue;
        return zm_paths::utf8_lossy(zm_paths::trim_white_space(line.substr(colon + 1)));
    }
    return {};
#endif
}

std::string sha256_hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
        return {};
    }
    return zm_paths::lower_hex(std::span(digest, length));
}

}  // namespace

std::optional<std::string> platform_uuid_in(std::string_view ioreg_output) {
    const std::size_t key = ioreg_output.find(kUuidKey);
    if (key == std::string_view::npos) return std::nullopt;
    std::string_view rest = skip_white_space(ioreg_output.substr(key + kUuidKey.size()));
    if (!rest.starts_with('=')) return std::nullopt;
    rest = skip_white_space(rest.substr(1));
    if (!rest.starts_with('"')) return std::nullopt;
    rest.remove_prefix(1);
    const std::size_t close = rest.find('"');
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view value = zm_paths::trim_white_space(rest.substr(0, close));
    if (value.empty() || is_placeholder_uuid(value)) return std::nullopt;
    return std::string(value);
}

std::optional<std::string> platform_uuid(const ToolPaths& tools,
                                         std::chrono::milliseconds timeout) {
    auto output = run_ioreg(tools, timeout);
    if (!output) return std::nullopt;
    return platform_uuid_in(*output);
}

std::string fallback_digest_input() {
    // "darwin" and "x64" are fixed so that the identifier keeps its historic form.
    return "no-mac|" + host_name() + "|" + processor_brand() + "|" +
           std::to_string(total_memory()) + "|darwin|x64";
}

std::string hardware_install_id(const ToolPaths& tools) {
    const auto uuid = platform_uuid(tools);
    return sha256_hex(uuid ? *uuid : fallback_digest_input()).substr(0, 32);
}

}  // namespace zm_platform::hw
