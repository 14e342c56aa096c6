/*
 * Gives tests scratch directories and whole-file reads and writes. Each directory belongs to one
 * object, whose destructor deletes it, so paths taken from it are of use only while that object
 * lives.
 */
#pragma once

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace zm_test {

// A fresh directory under the system temporary directory, removed with its
// contents when the object goes away.
class TempDir {
  public:
    TempDir() {
        static std::atomic<int> counter{0};
        // The process id keeps parallel test processes apart and the counter keeps objects within
        // one process apart: process 4711 gets zm-test-4711-0, then zm-test-4711-1.
        path_ = std::filesystem::temp_directory_path() /
                ("zm-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        // Process ids are reused, so a directory left by a killed run may have the same name.
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload does not throw on a failed removal, which would end the process
        // from a destructor.
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& rest) const {
        return path_ / rest;
    }

  private:
    std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
    // Replaces existing content. The temporary stream is closed at the end of the statement, so
    // the bytes can be read back at once.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Writes a file, making its folder first.
inline void put_file(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    write_file(path, bytes);
}

}  // namespace zm_test
