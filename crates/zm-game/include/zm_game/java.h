#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zm_game::java {

// The oldest Java major version the game runs on.
inline constexpr std::uint32_t kRequiredMajor = 21;
// How long a Java may take to answer "--version" before it is killed.
inline constexpr std::chrono::milliseconds kProbeLimit{20000};

enum class JavaSource : std::uint8_t { JavaHome = 0, Path = 1 };
// "JavaHome" or "Path", as the log lines name them.
const char* source_name(JavaSource source);

// A Java executable that exists on disk, with the major version it reported.
struct JavaCandidate {
    std::filesystem::path path;  // as built from the variable: neither absolute nor resolved
    std::optional<std::uint32_t> version;
    JavaSource source = JavaSource::JavaHome;

    bool operator==(const JavaCandidate&) const = default;
};

// The detection's memory for the core's life: absent until the first detection,
// then the candidates it found (the JAVA_HOME one first). The mutex is held for
// a whole detection, so two detections never probe at the same time.
struct JavaCache {
    std::mutex mutex;
    std::optional<std::vector<JavaCandidate>> candidates;  // guarded by mutex
};

// What the detection reads from the process: the two variables and the probe's
// time limit. Tests pass their own.
struct JavaLookup {
    std::optional<std::string> java_home;
    std::optional<std::string> path;
    std::chrono::milliseconds probe_limit = kProbeLimit;

    static JavaLookup from_environment();
};

// The path of the first candidate of version 21 or later: the JAVA_HOME Java,
// else the first Java along PATH. Answers from the cache while every cached path
// still exists. Blocking: it may start Javas and wait for them.
std::optional<std::filesystem::path> detect_system_java(JavaCache& cache, const JavaLookup& lookup);

// Runs `java --version` and reads the major version from what it prints; nothing
// when it cannot start, fails, prints no version or does not end within `limit`
// (it is then killed together with its process group).
std::optional<std::uint32_t> probe_java_version(const std::filesystem::path& java,
                                                std::chrono::milliseconds limit = kProbeLimit);

// The major version in a "--version" text: the number after the first "openjdk"
// or "java" (any case) and white space.
std::optional<std::uint32_t> parse_java_version(std::string_view text);

}  // namespace zm_game::java
