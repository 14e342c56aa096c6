#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

// Runs a reference command through the shell and returns its wall time in
// seconds. A command that fails sets `failed`: a ratio against a reference that
// did nothing means nothing, so the benchmark must fail with it.
inline double time_reference(const std::string& command, bool& failed) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "reference command failed: %s\n", command.c_str());
        failed = true;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
